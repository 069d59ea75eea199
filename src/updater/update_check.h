#pragma once
// Entry point of the update flow, called at start-up (manual = false) and from the menu; one
// check runs at a time.

#include <atomic>
#include <memory>

#include "framework/app.h"
#include "framework/join_handle.h"
#include "framework/task.h"

namespace quelmor_desktop::updater {

// Main thread. Returns before the check runs; a request while a check runs is ignored.
void start_update_check(const framework::App& app, bool manual);

// Runs the flow, puts the item back, clears `running`, and reports a failure to the user and the
// log.
framework::Task<void> update_check_task(framework::App app,
                                        std::shared_ptr<std::atomic<bool>> running, bool manual);

framework::JoinHandle<void> spawn_update_check_task(framework::Task<void> task);

}  // namespace quelmor_desktop::updater
