// A plan that would delete things waits for the user: confirming carries the
// held answer through the organizer with its deletions, declining carries an
// answer that changes nothing. Neither writes to the store itself: the
// organizer run re-saves the payload, marks it in flight and commits.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kNoPlanWaiting = "No plan is waiting to be confirmed";
inline constexpr std::string_view kRerunQuery = "SELECT transcript, actions_json, undone_at FROM captures WHERE id = ?1";

// Applies the waiting plan, deletions included. Fails only when no plan
// waits (a waiting question stays as it was); a failed run is shown in the
// widget and, while the capture is current and its account signed in, the
// plan waits again, already confirmed.
std::expected<void, std::string> confirm_plan(const AppHandle& app);

// Declines the waiting plan: the capture ends on a "done" card that names
// what was kept. With no plan waiting the card says "Nothing changed." and
// a waiting question stays. Never fails; a failed run is shown in the widget.
void cancel_plan(const AppHandle& app);

// The stored capture a re-run starts from.
struct RerunRow {
  std::string transcript;
  std::optional<std::string> actions_json;
  std::optional<std::string> undone_at;
};

// Reads the first row of `statement` (kRerunQuery) for `capture_id`, bound
// as its only parameter: the store's parameter-count error for any other
// statement, its "no rows" error when the capture is not stored.
store::DbResult<RerunRow> query_capture_for_rerun(store::Statement& statement, std::string_view capture_id);

}  // namespace vantu::lib
