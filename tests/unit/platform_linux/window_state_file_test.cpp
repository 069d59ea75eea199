/*
 * Tests the window state file: a round trip that leaves mode 0600 and no temporary, a missing file
 * reading as empty, members dropped one by one for wrong types or out-of-int values, oversized or
 * broken files refused, a failed write keeping the previous file, and the folder chosen from
 * XDG_CONFIG_HOME or HOME. Each test works in a fresh mkdtemp folder removed in TearDown, and the
 * state file sits in a subfolder that write_window_states creates itself.
 */
#include "platform_linux/window_state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace framework::platform_linux {
namespace {

class WindowStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the buffer must be writable and afterwards holds
    // the created name.
    char pattern[] = "/tmp/window-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    file = folder / "app.id" / ".window-state.json";
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Writes raw text without write_window_states, to feed the reader malformed or hand-made
  // content.
  void write(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  std::filesystem::path folder;
  std::filesystem::path file;
};

TEST_F(WindowStateFileTest, StatesComeBackAsTheyWereWritten) {
  SavedWindowStates states;
  // The second state sets only one field, so a round trip must keep the others absent rather than
  // defaulting them.
  states["main"] = {1440, 960, 40, -20, false, true, true, true};
  states["window-1"] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        true,         std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(write_window_states(file, states).has_value());
  const auto read = read_window_states(file);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, states);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(WindowStateFileTest, AMissingFileHoldsNoStates) {
  file = folder / "none" / ".window-state.json";
  const auto read = read_window_states(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->empty());
}

TEST_F(WindowStateFileTest, MembersOfTheWrongTypeAreLeftOutAndBrokenFilesRefused) {
  // Wrong-typed members drop one at a time: the string width, fractional x and integer maximized
  // vanish while height stays; "odd" is not an object and is left out entirely.
  write(R"({"main": {"width": "wide", "height": 600, "x": 1.5, "maximized": 1}, "odd": 3})");
  const auto read = read_window_states(file);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  const SavedWindowState& main = read->at("main");
  EXPECT_FALSE(main.width.has_value());
  EXPECT_EQ(main.height, 600);
  EXPECT_FALSE(main.x.has_value());
  EXPECT_FALSE(main.maximized.has_value());

  // Truncated JSON and a top-level array are refused as a whole instead of reading as empty.
  write("{\"main\": ");
  EXPECT_FALSE(read_window_states(file).has_value());
  write("[1, 2]");
  EXPECT_FALSE(read_window_states(file).has_value());
}

TEST_F(WindowStateFileTest, CoordinatesBeyondIntAreAbsentAndAnOversizedFileIsRefused) {
  // x is 2^32 + 40 and y is -2^32, both outside int, so both read as absent.
  write(R"({"main": {"x": 4294967336, "y": -4294967296, "width": 1e300, "height": 640}})");
  const auto read = read_window_states(file);
  ASSERT_TRUE(read.has_value());
  const SavedWindowState& main = read->at("main");
  EXPECT_FALSE(main.x.has_value());
  EXPECT_FALSE(main.y.has_value());
  EXPECT_EQ(main.width, 1e300);  // sizes are limited where they are used, to the screen

  // Valid JSON, but far beyond what any set of windows needs: not parsed at all.
  write(R"({"main": {"width": 800}, "padding": ")" + std::string(MAX_WINDOW_STATE_FILE_BYTES, 'x') +
        R"("})");
  // The padding alone is MAX_WINDOW_STATE_FILE_BYTES long, so the file exceeds the limit whatever
  // the rest holds.
  const auto oversized = read_window_states(file);
  ASSERT_FALSE(oversized.has_value());
  EXPECT_NE(oversized.error().message().find("larger than"), std::string::npos);
}

TEST_F(WindowStateFileTest, AWriteThatFailsPartWayLeavesThePreviousFile) {
  SavedWindowStates states;
  states["main"] = {1000, 700, 10, 10, false, false, true, true};
  ASSERT_TRUE(write_window_states(file, states).has_value());
  // What a crash between writing the new text and renaming it leaves behind: a stray temporary.
  std::ofstream(file.string() + ".tmp") << "{\"main\": {\"wid";
  // The reader ignores the stray temporary and returns the last completed write.
  EXPECT_EQ(read_window_states(file).value(), states);
  // A new text that cannot be written at all (its temporary is a folder) changes nothing.
  std::filesystem::remove(file.string() + ".tmp");
  std::filesystem::create_directory(file.string() + ".tmp");
  SavedWindowStates other = states;
  other["main"].width = 500;
  EXPECT_FALSE(write_window_states(file, other).has_value());
  EXPECT_EQ(read_window_states(file).value(), states);
}

TEST_F(WindowStateFileTest, TheFolderFollowsXdgConfigHomeElseHome) {
  // A relative or empty XDG_CONFIG_HOME counts as unset and falls back to HOME/.config.
  struct Case {
    const char* config;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/app.id"},
      {nullptr, "/home/u", "/home/u/.config/app.id"},
      {"relative/cfg", "/home/u", "/home/u/.config/app.id"},
      {"", "/home/u", "/home/u/.config/app.id"},
  };
  // The caller's values are restored at the end; a variable that was empty before stays unset.
  const std::string old_config =
      std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    if (c.config != nullptr) {
      setenv("XDG_CONFIG_HOME", c.config, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", c.home, 1);
    const auto folder_found = window_state_directory("app.id");
    ASSERT_TRUE(folder_found.has_value());
    EXPECT_EQ(folder_found->string(), c.expected) << (c.config ? c.config : "(unset)");
  }
  // With neither variable set, no folder can be derived.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(window_state_directory("app.id").has_value());
  if (!old_config.empty()) setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
  if (!old_home.empty()) setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace framework::platform_linux
