#pragma once
// The record of URLs the opener refused because their window had too many waiting, as a
// browser's popup blocker refuses. A page that asks for hundreds of URLs in one go must not write
// hundreds of records (a flood of its own, and one that pushes other records out of the log's
// queue), so a window's refusals are recorded once per run: the first writes the WARN facade
// message "external_browser_open_refused", and the run lasts until an open of that window is
// answered otherwise.

#include "framework/app.h"
#include "framework/error.h"
#include "framework/ids.h"

namespace quelmor_desktop::external_windows {

// Main thread, where the opener answers: takes note of the answer to an open for `window`.
void note_open_answer(const framework::App& app, framework::WindowId window,
                      const framework::Result<void>& opened);

}  // namespace quelmor_desktop::external_windows
