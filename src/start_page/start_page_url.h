#pragma once
// The local start page every app window opens on, served under the scheme "quelmor-start".

#include <string_view>

#include "support/url.h"

namespace quelmor_desktop {

inline constexpr std::string_view START_PAGE_SCHEME = "quelmor-start";
inline constexpr std::string_view START_PAGE_BASE = "quelmor-start://localhost/";

// "quelmor-start://localhost/?to=" and the form-encoded target.
support::Url start_page_url(std::string_view target);

}  // namespace quelmor_desktop
