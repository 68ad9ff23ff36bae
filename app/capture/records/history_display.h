// The transcript history as the dashboard lists it: the account's synced
// history rows and this device's captures merged into one list, newest
// first, each row with its sync state and the actions it still allows; and
// the readers of a history body's outcome lines that the daily plan uses.
//
// Every row has the same 30 keys whichever side it comes from; a transcript
// that is both a local capture and a history row is listed once, as the
// local capture. Nothing is cached: every call reads the store afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/records/previous_turn.h"
#include "core/history/meta.h"
#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::capture_history {

// One entry of the list, as the page receives it: a JSON object of 30 keys.
using HistoryRow = json::Value;

// The list for the signed-in account of the stamp: the stamp is checked
// before anything is read and again after the rows are built, so a list read
// for one account never reaches the page after the account changed. Runs
// under the store lock; takes no other lock.
std::expected<std::vector<HistoryRow>, std::string> list_for_display(AuthCoordinator& auth, store::Store& store,
                                                                     const AccountStamp& stamp, std::uint64_t limit);

// The work of list_for_display without the account checks: at most `limit`
// history rows of `owner` and `limit` local captures (the owner's and the
// unowned ones), merged by id, sorted stably newest first and cut to
// `limit`. An unreadable body, meta row or store read fails the whole list.
std::expected<std::vector<HistoryRow>, std::string> display_rows(store::Store& store,
                                                                 const std::optional<std::string>& owner,
                                                                 std::uint64_t limit);

// The lines that stand for a transcript's outcome: the plan lines when its
// actions proposed a plan, else the texts of its result lines. Never fails.
std::vector<std::string> read_result_lines(const json::Value& body);

// The non-blank lines of the first plan action among the body's applied
// actions (not trimmed); none when there is no readable plan action.
std::vector<std::string> read_plan_lines(const json::Value& body);

// The exchange a follow-up capture sees after the daily plan was shown:
// "Plan my day." answered by the trimmed summary and the lines.
pipeline::PreviousTurn plan_previous_turn(std::string_view summary, const std::vector<std::string>& lines);

// The compact JSON answer of the status commands: {"pending","errors",
// "local_only","cursor"}.
std::expected<std::string, std::string> serialize_sync_status(const HistorySyncStatus& status);

}  // namespace vantu::capture_history
