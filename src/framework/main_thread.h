#pragma once
// Which thread is the main thread, for code that has no backend at hand (join handles). The
// backend names it when it is attached and forgets it when it goes; before that, and in programs
// without a backend, no thread is the main thread.

#include <thread>

namespace framework::detail {

// The calling thread becomes the main thread, on behalf of `owner`.
void set_main_thread(const void* owner);
// Forgets the main thread, when `owner` is the one that named it.
void clear_main_thread(const void* owner);
bool on_main_thread();

}  // namespace framework::detail
