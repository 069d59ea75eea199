/*
 * Checks environment_without, which returns a null-terminated list of the entries whose names are
 * not given, keeping the original pointers. Names match whole: GDK_GLX and GDK_GL_EXTRA survive
 * the removal of GDK_GL.
 */
#include "support/child_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {
namespace {

TEST(EnvironmentWithoutTest, DropsExactlyTheNamedVariables) {
  std::string entries[] = {"PATH=/usr/bin",  "GDK_GL=disable", "GDK_GLX=x",
                           "GDK_GL_EXTRA=1", "EMPTY=",         "WEBKIT_DISABLE_DMABUF_RENDERER=1",
                           "HOME=/root"};
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);

  const std::vector<char*> kept =
      environment_without(environment.data(), {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"});
  std::vector<std::string> texts;
  for (char* entry : kept) texts.emplace_back(entry != nullptr ? entry : "<end>");
  EXPECT_EQ(texts, (std::vector<std::string>{"PATH=/usr/bin", "GDK_GLX=x", "GDK_GL_EXTRA=1",
                                             "EMPTY=", "HOME=/root", "<end>"}));
  EXPECT_EQ(kept.front(), environment.front());  // the same texts, not copies

  // An empty name list keeps every entry plus the terminator, and a null environment yields just
  // the terminator.
  EXPECT_EQ(environment_without(environment.data(), {}).size(), environment.size());
  EXPECT_EQ(environment_without(nullptr, {"PATH"}), std::vector<char*>{nullptr});
}

}  // namespace
}  // namespace support
