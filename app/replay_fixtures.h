// Fixtures of the replay tool that make a replay repeatable. For now the one
// that creates a fresh database with the current schema.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::replay::fixtures {

// Creates the database at `path`, which must not exist yet: an existing file
// is never opened, emptied or replaced. The file then holds the current
// schema. The error is the message the tool prints.
std::expected<void, std::string> init_db(std::string_view path);

// What the tool prints on success, ending in a line feed: the line
// "Initialized <path>", or with `as_json` the object {"initialized":"<path>"}.
std::string init_db_report(std::string_view path, bool as_json);

}  // namespace vantu::replay::fixtures
