// The day's plan conversation as this computer keeps it: the messages of
// each local day (`plan_messages`) and the history captures already taken
// into a day (`plan_adopted`). Both tables are local and never synced.
//
// A day reads in created_at order, then in the order rows were stored, so a
// burst of turns within one second keeps its order. Clearing a day keeps
// its adopted captures, so a cleared conversation is not filled again from
// history. The store functions take the store with AppState's lock held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::plan {

struct StoredMessage {
  std::string id;
  std::string day;
  std::string role;
  std::string body;
  std::string created_at;
  bool operator==(const StoredMessage&) const = default;
};

// Stores one chat turn under a new ULID, its body with invisible characters
// made visible (line breaks kept); created_at is the database's now.
store::DbResult<std::string> append_message(store::Store& store, std::string_view day, std::string_view role,
                                            std::string_view body);

// The day's messages in conversation order.
store::DbResult<std::vector<StoredMessage>> day_messages(store::Store& store, std::string_view day);

// Deletes the day's messages; the number deleted.
store::DbResult<int> delete_day_messages(store::Store& store, std::string_view day);

// Stores a message under a fixed id unless that id is there; `time` as
// SQLite normalises it, or now when it cannot read it.
store::DbResult<void> insert_message_if_absent(store::Store& store, std::string_view id, std::string_view day,
                                               std::string_view role, std::string_view body, std::string_view time);

// Takes `owner`'s history captures of `today` (in `zone`) that carry an
// exchange into the day, each once, oldest first; the number taken. The
// first failing statement ends it, keeping what was written before.
store::DbResult<std::uint64_t> adopt_todays_captures(store::Store& store, std::string_view owner,
                                                     std::string_view today, std::optional<std::string_view> zone);

// {role, body, created_at} of a stored message, as the page reads it.
json::Value to_json(const StoredMessage& message);

}  // namespace vantu::plan

namespace vantu::lib {

// Today's conversation, after taking in today's history captures when
// someone is signed in (a failure to take them in is logged, never answered).
std::expected<json::Value, std::string> plan_messages(const AppHandle& app);

// Deletes today's messages and emits "store-changed"; the number deleted.
std::expected<int, std::string> plan_clear(const AppHandle& app);

// Today in the `timezone` setting, copied under the settings lock.
std::string plan_today(const AppHandle& app);

}  // namespace vantu::lib
