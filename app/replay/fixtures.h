// Fixtures of the replay tool that make a replay repeatable: a fresh database
// with the current schema, the rules of a fixed owner instead of whoever is
// signed in, and a frozen clock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/rules/snapshot.h"
#include "core/store/store.h"

namespace vantu::replay::fixtures {

// Creates the database at `path`, which must not exist yet: an existing file
// is never opened, emptied or replaced. The file then holds the current
// schema. The error is the message the tool prints.
std::expected<void, std::string> init_db(std::string_view path);

// What the tool prints on success, ending in a line feed: the line
// "Initialized <path>", or with `as_json` the object {"initialized":"<path>"}.
std::string init_db_report(std::string_view path, bool as_json);

// The rules of "local" or "user:eval" as they stand in the database, refused
// unless the snapshot is ready for a capture. No other owner is accepted: the
// replay never looks for a signed-in account.
std::expected<rules::RuleSnapshot, std::string> rules_snapshot(store::Store& store, std::string_view owner);

// The clock of a replay.
struct FrozenClock {
  std::string today;  // "2026-09-08 (Tuesday) 10:00", as the prompt shows it
  std::string now;    // the same moment as ISO 8601 text
  bool operator==(const FrozenClock&) const = default;
};

// With a value (--now), that civil date and time, which carries no offset;
// without one, the current local time and the current instant in UTC.
std::expected<FrozenClock, std::string> frozen_now(std::optional<std::string_view> value);

}  // namespace vantu::replay::fixtures
