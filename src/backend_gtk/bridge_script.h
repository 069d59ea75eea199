#pragma once
// The page side of the command bridge as script text (see page_api.h for what pages see).

#include <string>
#include <string_view>

namespace framework::backend_gtk {

// Script message handlers the bridge script posts to. A popup made for a page shares the user
// content manager of its opener's web view (WebKit relates the two), so the opener and its popups
// post to the same manager; the script of a document opened by another window posts to the popup
// handler, which is how the native side tells the two apart.
inline constexpr std::string_view BRIDGE_HANDLER = "frameworkBridge";
inline constexpr std::string_view BRIDGE_POPUP_HANDLER = "frameworkBridgePopup";

// The bridge script for one run. `key` goes into the script's closure only, never into a global.
std::string bridge_script(std::string_view key);

}  // namespace framework::backend_gtk
