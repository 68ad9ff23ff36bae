// The sync loop: one background loop for the life of the program.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vantu::lib {
class AppHandle;
class Clock;
}  // namespace vantu::lib

namespace vantu::sync_loop {

// How the loop gets the signed-in account's id token (none: signed out).
using IdTokenSource = std::function<std::optional<std::string>(const lib::AppHandle&)>;

// The loop's body: runs until `stop`. Not built yet: returns at once.
void run_loop(const lib::AppHandle& app, const IdTokenSource& id_token, std::stop_token stop, lib::Clock& clock);

// Starts run_loop as one of the program's background loops, with a copy of
// `app`; it ends when the event loop ends.
void spawn_sync_loop(const lib::AppHandle& app, IdTokenSource id_token);

}  // namespace vantu::sync_loop
