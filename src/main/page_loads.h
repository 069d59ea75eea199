#pragma once
// What app windows may navigate to, and the record of every top-frame page load.

#include <string_view>

#include "framework/page_load.h"
#include "framework/webview_window.h"
#include "support/url.h"

namespace quelmor_desktop {

enum class PageSurface { hosted, start, external };

std::string_view page_surface_name(PageSurface surface);

// http, https, blob and about go on; of the rest only the start page does.
bool allow_main_navigation(const support::Url& url);

PageSurface page_surface(const support::Url& url);

// Records "page_load_started" / "page_load_finished" with the surface and the window label.
void handle_page_load(const framework::WebviewWindow& window,
                      const framework::PageLoadPayload& load);

}  // namespace quelmor_desktop
