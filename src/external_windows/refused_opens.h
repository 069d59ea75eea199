#pragma once
// The record of what a window's pages asked for past a bound, as a browser's popup blocker
// refuses: URLs the opener refused because their window had too many waiting, and blank windows
// refused because their window had too many popups. A page that asks for hundreds in one go must
// not write hundreds of records (a flood of its own, and one that pushes other records out of the
// log's queue), so a window's refusals of each kind are recorded once per run: the first writes a
// WARN facade message, and the run lasts until a request of that kind from the window is
// answered otherwise.

#include "framework/app.h"
#include "framework/error.h"
#include "framework/ids.h"

namespace quelmor_desktop::external_windows {

// Main thread, where the opener answers: takes note of the answer to an open for `window`. A
// refusal (ErrorKind::limit_reached) starts a run with "external_browser_open_refused".
void note_open_answer(const framework::App& app, framework::WindowId window,
                      const framework::Result<void>& opened);

// Main thread, in the new-window hook: takes note of a blank-window request of `window`, refused
// for its popup bound or not. A refusal starts a run with "external_popup_refused".
void note_popup_request(const framework::App& app, framework::WindowId window, bool refused);

}  // namespace quelmor_desktop::external_windows
