#pragma once
// The fixed texts of sign-in popups: their labels, the marker a closing page navigates to, the
// script every popup gets, and what a popup shows when the default browser cannot be opened.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/joined_text.h"

namespace quelmor_desktop::external_windows {

inline constexpr std::string_view LOG_TARGET = "quelmor_desktop::external_windows";

inline constexpr std::string_view POPUP_LABEL_PREFIX = "external-popup-";

// Where the popup script sends a page that closes its still-blank popup; the popup's navigation
// hook destroys the popup on seeing it.
inline constexpr std::string_view CLOSE_MARKER = "about:blank#quelmor-close-popup";

// The marker stands inside a quoted string of the popup script.
static_assert(CLOSE_MARKER.find_first_of("'\\\n") == std::string_view::npos);

namespace detail {
inline constexpr std::string_view POPUP_SCRIPT_HEAD =
    "if (window === window.top && location.href === 'about:blank') { window.close = () => "
    "location.replace('";
inline constexpr std::string_view POPUP_SCRIPT_TAIL = "'); }";
}  // namespace detail

// Acts only in the popup's top frame while it is blank: there, closing the window becomes a
// navigation to the close marker.
inline constexpr std::string_view POPUP_SCRIPT =
    support::joined_text<detail::POPUP_SCRIPT_HEAD, CLOSE_MARKER, detail::POPUP_SCRIPT_TAIL>;

inline constexpr std::string_view POPUP_TITLE = "Open in browser";

inline constexpr std::string_view FAILURE_TEXT =
    "The default browser could not be opened. Close this window and try opening the sign-in "
    "page again.";

// "external-popup-{parent}-{number}".
std::string popup_label(std::string_view parent, std::uint64_t number);
// What every popup label of `parent` begins with: "external-popup-{parent}-". The final "-"
// keeps window-12's popups out of window-1's.
std::string popup_label_prefix(std::string_view parent);

// Replaces the popup's whole body with the failure text.
std::string failure_script();

}  // namespace quelmor_desktop::external_windows
