/*
 * Polls SQLite's data version and calls back when it moves. The loop knows neither store nor
 * windows: it gets a reader and a callback, which run_external_write_watcher binds to the shared
 * connection and the event.
 */
#include "app/shell/store_watcher.h"

#include "app/base/clock.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/store/store.h"

namespace vantu::lib {

std::expected<std::int64_t, std::string> read_data_version(store::Store& store) {
  auto statement = store.prepare_cached("PRAGMA data_version");
  if (!statement) return std::unexpected(statement.error().message);
  auto row = statement->step();
  if (!row) return std::unexpected(row.error().message);
  if (!*row) return std::unexpected(std::string("PRAGMA data_version returned no row"));
  return statement->row().int64(0);
}

void watch_external_writes(const DataVersionRead& read, const std::function<void()>& changed, std::stop_token stop,
                           Clock& clock) {
  // After a failed first read the baseline is 0, so a later good read of 7 counts as a change.
  std::int64_t last = read().value_or(0);
  bool warned = false;
  while (clock.wait_for(stop, kExternalWritePoll)) {
    auto version = read();
    if (!version) {
      if (!warned) {
        logging::logger(logging::kLibTarget)
            ->warn(
                "external-write watcher: cannot read data_version ({}) - changes made by the MCP will not refresh "
                "the app until this clears",
                version.error());
        warned = true;
      }
      // `last` keeps the last good version, so a commit made while reads were failing is still
      // noticed on recovery: 7, failure, 8 fires once.
      continue;
    }
    if (*version == last) continue;
    last = *version;
    changed();
  }
}

void run_external_write_watcher(const AppHandle& app, std::stop_token stop, Clock& clock) {
  AppState& state = app.state();
  watch_external_writes([&state] { return state.store.with([](store::Store& s) { return read_data_version(s); }); },
                        [&app] { (void)app.emit("store-changed", json::Value::object()); }, std::move(stop), clock);
}

}  // namespace vantu::lib
