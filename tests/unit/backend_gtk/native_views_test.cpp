// backend_gtk's view classes: GObject types registered once per process, whose instances
// carry the class's zero-filled, aligned state block. Widgets are made only on a display, so the
// program starts a virtual one of its own, as the end-to-end harness does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

#include "backend_gtk/internal.h"

namespace framework::backend_gtk {
namespace {

// Xvfb on a free display, ended with this program; DISPLAY names it.
class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::close(pipe_fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(pipe_fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    // No accessibility bridge: it would look for a bus this program does not have.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
};

[[maybe_unused]] const auto* const virtual_display =
    ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

TEST(GtkNativeViews, ANameIsRegisteredOnceInTheWholeProcess) {
  Backend backend({});
  auto registered = backend.native_views().register_view_class({"Frame", {}, 24, 8});
  ASSERT_TRUE(registered.has_value());
  EXPECT_EQ(backend.native_views().register_view_class({"Frame", {}, 24, 8}).error().kind(),
            ErrorKind::already_exists);
  // Another backend of the same process shares the classes.
  Backend other({});
  EXPECT_EQ(other.native_views().register_view_class({"Frame", {}, 8, 8}).error().kind(),
            ErrorKind::already_exists);
  EXPECT_EQ(other.native_views().find_view_class("Frame")->id(), registered->id());
}

TEST(GtkNativeViews, ANameWhoseTypeWasMadeElsewhereIsRefused) {
  const GType made_elsewhere = g_type_register_static_simple(
      GTK_TYPE_EVENT_BOX, "FrameworkView_Elsewhere", sizeof(GtkEventBoxClass), nullptr,
      sizeof(GtkEventBox), nullptr, static_cast<GTypeFlags>(0));
  ASSERT_NE(made_elsewhere, 0u);
  Backend backend({});
  EXPECT_EQ(backend.native_views().register_view_class({"Elsewhere", {}, 24, 8}).error().kind(),
            ErrorKind::already_exists);
  // It is found as it is, without a state block.
  const auto found = backend.native_views().find_view_class("Elsewhere");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id(), made_elsewhere);
  EXPECT_EQ(found->state_size(), 0u);
}

TEST(GtkNativeViews, InstancesGetAnAlignedZeroedBlock) {
  Backend backend({});
  NativeViews& views = backend.native_views();
  // Wider than any allocator aligns by itself.
  auto registered = views.register_view_class({"Block", {}, 200, 128});
  ASSERT_TRUE(registered.has_value());
  // The blocks of views that went are dirtied first, so a block made from their memory again
  // shows whether it was cleared.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto view = views.create_view(*registered, {{0, 0}, {10, 10}});
    ASSERT_TRUE(view.has_value());
    const auto block = view->state_block();
    ASSERT_EQ(block.size(), 200u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 128, 0u);
    EXPECT_TRUE(
        std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; }));
    std::fill(block.begin(), block.end(), std::byte{0xa5});
    gtk_widget_destroy(views.widget_of(view->id()));
  }
}

}  // namespace
}  // namespace framework::backend_gtk
