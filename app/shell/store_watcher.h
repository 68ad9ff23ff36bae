// The external-write watcher: tells the pages when another process (the MCP
// server) has committed to vantu.db, so they reload what they show.
//
// SQLite's data version of a connection moves only when another connection
// commits. The watcher reads it on the program's one shared connection, the
// one every own write goes through, so the program's own writes never fire
// it: those send "store-changed" from the command that made them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>

namespace vantu::store {
class Store;
}

namespace vantu::lib {

class AppHandle;
class Clock;

inline constexpr std::chrono::seconds kExternalWritePoll{2};

// "PRAGMA data_version" on `store`'s connection, or SQLite's error text.
std::expected<std::int64_t, std::string> read_data_version(store::Store& store);

using DataVersionRead = std::function<std::expected<std::int64_t, std::string>()>;

// The watcher's loop over any reader: one read at once (a failure counts as
// version 0, silently), then a read every 2 s until `stop`; `changed` runs
// each time a read differs from the last good one. The first failure inside
// the loop logs one warning for the whole run; later failures log nothing.
void watch_external_writes(const DataVersionRead& read, const std::function<void()>& changed, std::stop_token stop,
                           Clock& clock);

// The program's watcher: reads under the store lock, held for the one
// statement, and emits "store-changed" {} to every window after releasing it.
void run_external_write_watcher(const AppHandle& app, std::stop_token stop, Clock& clock);

}  // namespace vantu::lib
