// The reminder loop: one background loop for the life of the program.
#pragma once

#include <stop_token>

namespace vantu::lib {
class AppHandle;
class Clock;
}  // namespace vantu::lib

namespace vantu::reminder_loop {

// The loop's body: runs until `stop`. Not built yet: returns at once.
void run_loop(const lib::AppHandle& app, std::stop_token stop, lib::Clock& clock);

// Starts run_loop on a thread of its own with a copy of `app`, as one of the
// program's background loops: it ends when the event loop ends. A thread
// that cannot be started stops the program with "failed to spawn thread".
void spawn_reminder_loop(const lib::AppHandle& app);

}  // namespace vantu::reminder_loop
