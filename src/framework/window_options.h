#pragma once
// The options a web-view window is built with, as a plain value the backend receives. Options a
// caller does not set keep the defaults below.

#include <optional>
#include <string>
#include <utility>

#include "framework/geometry.h"
#include "framework/ids.h"
#include "support/url.h"

namespace framework {

// Where a new web view starts: a page of the network or one served by a custom URL scheme that
// the application registered. Both load the same way; the kind documents the intent.
class WebviewUrl {
 public:
  enum class Kind { external, custom };

  static WebviewUrl external(support::Url url) {
    return WebviewUrl(Kind::external, std::move(url));
  }
  static WebviewUrl custom(support::Url url) { return WebviewUrl(Kind::custom, std::move(url)); }

  Kind kind() const { return kind_; }
  const support::Url& url() const { return url_; }

 private:
  WebviewUrl(Kind kind, support::Url url) : kind_(kind), url_(std::move(url)) {}

  Kind kind_;
  support::Url url_;
};

// Overlay: the title bar is transparent and the content extends under it (the window keeps its
// controls). Transparent: the bar is transparent but the content starts below it.
enum class TitleBarStyle { visible, transparent, overlay };

struct WindowOptions {
  std::string title;  // empty: the backend shows the product name
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool devtools = false;
  // On: the framework takes drags and drops over the web view (DragDrop window events). Off: they
  // go to the page.
  bool drag_drop_handler = true;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  std::optional<LogicalPosition> traffic_light_position;
  bool visible = true;
  bool focused = true;  // the window and its web view take focus when shown
  // The window whose new-window request this window answers (set from the request's features).
  // The backend builds the new web view related to the opener's, which the web engine requires
  // for the page's handle on the popup to work, and leaves loading the first page to the engine.
  std::optional<WindowId> opener;
};

}  // namespace framework
