// The previous turn: a short record of the last answered capture (what the
// user said, what the program replied, the tasks it named), so that the
// next capture can say "move it to Friday". Kept in AppState::follow_up,
// handed to one capture only.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/actions.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::pipeline {

// An (id, title) pair of a task an exchange named.
using NamedTaskPair = std::pair<std::string, std::string>;

struct PreviousTurn {
  std::string said;     // at most 280 characters (+ "…")
  std::string replied;  // the answer's summary, clipped the same way; may be empty
  std::vector<NamedTaskPair> named_tasks;  // at most 5, ids unique, never blank
  bool operator==(const PreviousTurn&) const = default;
};

inline constexpr std::size_t kSaidChars = 280;
inline constexpr std::size_t kTitleChars = 120;
inline constexpr std::size_t kMaxNamedTasks = 5;
// How long a turn is offered to the next capture by itself.
inline constexpr std::chrono::seconds kFollowUpWindow{60};

// The tasks an exchange named, in order, repeats kept: the tasks it created,
// then the shown tasks its deletions, completions, estimates and updates
// touched, then the shown tasks the answer's `task_ids` name that are not
// yet in the list; when the ids name none, the shown tasks `reply` asks to
// edit by their title instead. Tasks the prompt did not show are passed over.
std::vector<NamedTaskPair> named_tasks_for_previous_turn(std::span<const store::Action> actions,
                                                         std::span<const NamedTaskPair> shown,
                                                         std::string_view reply,
                                                         std::span<const std::string> task_ids);

// The turn: both texts clipped, at most five tasks with trimmed, non-blank,
// unique ids and clipped titles.
PreviousTurn build_previous_turn(std::string_view said, std::string_view replied,
                                 std::span<const NamedTaskPair> tasks);

// Stores the turn with the time (the old one goes, its offer stays); a turn
// with neither words nor a reply clears the slot instead.
void remember_previous_turn(lib::AppState& state, const PreviousTurn& turn);

// A copy of the stored turn for the capture that reads it, only when the
// capture's start offered it (lib::refresh_follow_up, follow_up_now). Every
// read spends the offer; one that hands the turn out marks it used.
std::optional<PreviousTurn> read_previous_turn(lib::AppState& state);

}  // namespace vantu::pipeline
