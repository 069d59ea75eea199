// The window frame view on backend_testing's native views: the web view's inset, the
// installation behind the web view, the class registered once per backend, and the press and
// release rules of the strips.

#include "macos_frame/window_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "backend_testing/captured_log.h"
#include "backend_testing/native_views.h"

namespace quelmor_desktop::macos_frame {
namespace {

namespace native = framework::native;
using framework::backend_testing::captured_log;
using framework::backend_testing::CapturedLog;
using framework::backend_testing::TestNativeViews;

struct LayoutCase {
  const char* name;
  native::Size superview;
  bool fullscreen;
  native::Rect expected;
};

TEST(WindowFrameLayout, InsetsRightTopAndBottomAndNeverGoesNegative) {
  const LayoutCase cases[] = {
      {"outside full screen", {1000, 700}, false, {{0, 6}, {994, 688}}},
      {"in full screen", {1000, 700}, true, {{0, 0}, {1000, 700}}},
      {"narrower than the inset, lower than two", {5, 10}, false, {{0, 6}, {0, 0}}},
      {"exactly the insets", {6, 12}, false, {{0, 6}, {0, 0}}},
      {"too small but full screen", {5, 10}, true, {{0, 0}, {5, 10}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestNativeViews views;
    const auto objects = views.make_window(c.superview);
    layout_webview_in_frame(objects.webview, c.fullscreen);
    EXPECT_EQ(views.view(objects.webview).frame, c.expected);
  }
}

TEST(WindowFrameLayout, IgnoresTheSuperviewsOwnOrigin) {
  EXPECT_EQ(webview_frame_in({{40, 30}, {1000, 700}}, false), (native::Rect{{0, 6}, {994, 688}}));
}

class WindowFrame : public ::testing::Test {
 protected:
  void SetUp() override { captured_log().take(); }

  // A window with its frame installed; returns the frame view.
  native::View framed(const native::WebviewObjects& objects) {
    install_window_frame(objects);
    const auto subviews = views.subviews(*objects.webview.superview());
    EXPECT_EQ(subviews.size(), 2u);
    return subviews.front();
  }

  TestNativeViews views;
};

TEST_F(WindowFrame, LiesDirectlyBehindTheWebViewAndFillsItsSuperview) {
  const auto objects = views.make_window({1000, 700});
  const native::View content = *objects.webview.superview();
  const native::View frame = framed(objects);
  EXPECT_EQ(views.subviews(content), (std::vector<native::View>{frame, objects.webview}));
  EXPECT_EQ(views.class_name(frame), "quelmor_desktop::macos_frame::QuelmorWindowFrame0.1.4");
  EXPECT_EQ(views.view(frame).frame, (native::Rect{{0, 0}, {1000, 700}}));
  EXPECT_EQ(views.view(objects.webview).frame, (native::Rect{{0, 6}, {994, 688}}));
  EXPECT_TRUE(views.accepts_first_mouse(frame, {}));
  EXPECT_TRUE(captured_log().take().empty());
}

TEST_F(WindowFrame, AWebViewWithoutSuperviewGetsNoFrameAndKeepsItsOwn) {
  const auto objects = views.make_window({1000, 700});
  views.remove_from_superview(objects.webview);
  install_window_frame(objects);
  EXPECT_EQ(captured_log().take(),
            (std::vector<CapturedLog::Entry>{{support::log::Level::error, std::string(LOG_TARGET),
                                              "window_frame_parent_unavailable"}}));
  EXPECT_FALSE(views.find_view_class(window_frame_class_name()));
  layout_webview_in_frame(objects.webview, true);
  EXPECT_EQ(views.view(objects.webview).frame, (native::Rect{{0, 0}, {1000, 700}}));
}

TEST_F(WindowFrame, TheClassIsRegisteredOnceAndReusedByLaterWindows) {
  const native::View first = framed(views.make_window({800, 600}));
  const native::View second = framed(views.make_window({800, 600}));
  ASSERT_TRUE(views.view(first).class_id);
  EXPECT_EQ(views.view(first).class_id, views.view(second).class_id);
  EXPECT_EQ(register_window_frame_class(views).id(), *views.view(first).class_id);
  // Registering the name again is refused by the backend: nothing registered it twice. (That
  // backend_gtk refuses it too is tested in tests/unit/backend_gtk/native_views_test.cpp.)
  EXPECT_EQ(
      views.register_view_class({.name = window_frame_class_name(), .handlers = {}}).error().kind(),
      framework::ErrorKind::already_exists);
}

TEST_F(WindowFrame, AClassOfTheSameNameAlreadyThereIsUsedUnchanged) {
  const auto existing = views.register_view_class(
      {.name = window_frame_class_name(), .handlers = {}, .state_size = 24, .state_alignment = 8});
  ASSERT_TRUE(existing);
  const auto objects = views.make_window({800, 600});
  const native::View frame = framed(objects);
  EXPECT_EQ(views.view(frame).class_id, existing->id());
  // Its own (empty) handlers answer: the shell's press handling is not grafted onto it.
  views.mouse_down(frame, {.click_count = 1, .location_in_window = {}});
  EXPECT_TRUE(views.window(objects.window).drags.empty());
  EXPECT_FALSE(views.accepts_first_mouse(frame, {}));
}

TEST_F(WindowFrame, AClassOfTheSameNameWithoutStateStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestNativeViews own;
        static_cast<void>(
            own.register_view_class({.name = window_frame_class_name(), .handlers = {}}));
        install_window_frame(own.make_window({800, 600}));
      },
      ::testing::ExitedWithCode(101), "has no ivars");
}

// One press or release of the strip, as the platform's event dispatch delivers it.
struct Step {
  enum Kind { down, up } kind;
  std::int64_t clicks;
  native::Point at;
};

struct PressCase {
  const char* name;
  std::vector<Step> steps;
  std::size_t drags;
  int zooms;
};

TEST_F(WindowFrame, PressesMoveTheWindowAndADoubleClickReleasedInPlaceZoomsIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const native::Point p{400, 3};
  const native::Point q{400, 4};
  const PressCase cases[] = {
      {"a press moves the window", {{Step::down, 1, p}, {Step::up, 1, p}}, 1, 0},
      {"a double click at one point zooms",
       {{Step::down, 1, p}, {Step::up, 1, p}, {Step::down, 2, p}, {Step::up, 2, p}},
       1,
       1},
      {"a double click whose release moved does nothing",
       {{Step::down, 1, p}, {Step::up, 1, p}, {Step::down, 2, p}, {Step::up, 2, q}},
       1,
       0},
      {"a triple click moves the window again",
       {{Step::down, 1, p},
        {Step::up, 1, p},
        {Step::down, 2, p},
        {Step::up, 2, p},
        {Step::down, 3, p},
        {Step::up, 3, p}},
       2,
       1},
      {"a double release without a double press does nothing", {{Step::up, 2, p}}, 0, 0},
      {"the next press forgets the pending double click",
       {{Step::down, 2, p}, {Step::down, 1, p}, {Step::up, 2, p}},
       1,
       0},
      {"a single release leaves the pending double click",
       {{Step::down, 2, p}, {Step::up, 1, p}, {Step::up, 2, p}},
       0,
       1},
      {"a double release zooms once only",
       {{Step::down, 2, p}, {Step::up, 2, p}, {Step::up, 2, p}},
       0,
       1},
      {"NaN never matches", {{Step::down, 2, {nan, 3}}, {Step::up, 2, {nan, 3}}}, 0, 0},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto objects = views.make_window({800, 600});
    const native::View frame = framed(objects);
    for (const Step& step : c.steps) {
      const native::MouseEvent event{.click_count = step.clicks, .location_in_window = step.at};
      if (step.kind == Step::down) {
        views.mouse_down(frame, event);
      } else {
        views.mouse_up(frame, event);
      }
    }
    const auto& window = views.window(objects.window);
    EXPECT_EQ(window.drags.size(), c.drags);
    EXPECT_EQ(window.zooms, c.zooms);
  }
}

TEST_F(WindowFrame, TheMoveCarriesThePressItself) {
  const auto objects = views.make_window({800, 600});
  const native::View frame = framed(objects);
  views.mouse_down(frame, {.click_count = 1, .location_in_window = {10, 3}, .token = 42});
  ASSERT_EQ(views.window(objects.window).drags.size(), 1u);
  EXPECT_EQ(views.window(objects.window).drags[0].token, 42u);
}

}  // namespace
}  // namespace quelmor_desktop::macos_frame
