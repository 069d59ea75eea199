#pragma once
// The per-window hooks a web-view window is built with. All run on the main thread.

#include <functional>

#include "framework/new_window.h"
#include "framework/page_load.h"
#include "framework/webview_window.h"
#include "support/url.h"

namespace framework {

// Asked before each top-frame navigation; true lets it go on. Without a hook every navigation
// goes on.
using NavigationHook = std::function<bool(const support::Url& url)>;

// Without a hook every new-window request is denied.
using NewWindowHook =
    std::function<NewWindowResponse(const support::Url& url, const NewWindowFeatures& features)>;

using PageLoadHook = std::function<void(const WebviewWindow& window, const PageLoadPayload& load)>;

}  // namespace framework
