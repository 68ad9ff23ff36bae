/*
 * Gathers the tasks an exchange touched or mentioned, builds a bounded record of that exchange,
 * and keeps the record in one slot of the app state. The gathering step may return repeats and any
 * number of tasks; building the turn is what removes repeats, drops blanks and applies the limits.
 * Storing and reading both go through `follow_up.with`, and a stored turn is handed out only while
 * its slot carries an offer.
 */
#include "app/capture/records/previous_turn.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/model/clip_chars.h"
#include "app/base/state.h"
#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {
namespace {

// The view points into `shown`, so callers copy it before that list goes away. If an id is listed
// twice, the first title wins.
std::optional<std::string_view> shown_title(std::span<const NamedTaskPair> shown, std::string_view id) {
  for (const auto& [task_id, title] : shown)
    if (task_id == id) return title;
  return std::nullopt;
}

bool has_id(std::span<const NamedTaskPair> list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const NamedTaskPair& p) { return p.first == id; });
}

}  // namespace

std::vector<NamedTaskPair> named_tasks_for_previous_turn(std::span<const store::Action> actions,
                                                         std::span<const NamedTaskPair> shown,
                                                         std::string_view reply,
                                                         std::span<const std::string> task_ids) {
  std::vector<NamedTaskPair> out;
  for (const auto& action : actions) {
    // A created task takes its title from the action, not from `shown`. One without a created id
    // is skipped, since a follow-up could not refer to it.
    if (const auto* create = std::get_if<store::Action::CreateTask>(&action.value); create && create->created_id) {
      out.emplace_back(*create->created_id, create->title);
    }
  }
  for (const auto& action : actions) {
    // An action holds one alternative, so at most one of these four checks sets `id`; other kinds
    // leave it null and are passed over.
    const std::string* id = nullptr;
    if (const auto* a = std::get_if<store::Action::DeleteTask>(&action.value)) id = &a->task_id;
    if (const auto* a = std::get_if<store::Action::CompleteTask>(&action.value)) id = &a->task_id;
    if (const auto* a = std::get_if<store::Action::SetEstimate>(&action.value)) id = &a->task_id;
    if (const auto* a = std::get_if<store::Action::UpdateTask>(&action.value)) id = &a->task_id;
    if (!id) continue;
    if (auto title = shown_title(shown, *id)) out.emplace_back(*id, std::string(*title));
  }
  // Kept apart from `out` so that the reply is consulted only when no id matched a shown task,
  // even if the actions already named some.
  std::vector<NamedTaskPair> answered;
  for (const auto& id : task_ids) {
    if (auto title = shown_title(shown, id)) answered.emplace_back(id, std::string(*title));
  }
  // Without ids the reply itself may name a task ("Moved the dentist call to
  // Friday"), which a follow-up then calls "it".
  if (answered.empty() && !unicode::trim(reply).empty()) {
    for (const auto& [id, title] : shown) {
      if (!capture_words::word_keys(title).empty() && capture_words::asks_to_edit_task(reply, title)) {
        answered.emplace_back(id, title);
      }
    }
  }
  for (auto& pair : answered) {
    // `out` grows as this runs, so an id repeated in `task_ids` is added once.
    if (!has_id(out, pair.first)) out.push_back(std::move(pair));
  }
  return out;
}

PreviousTurn build_previous_turn(std::string_view said, std::string_view replied,
                                 std::span<const NamedTaskPair> tasks) {
  PreviousTurn turn;
  for (const auto& [id, title] : tasks) {
    // Counts accepted tasks, so skipped entries use up no place: ids a, a, b, c, d, e still yield
    // all five.
    if (turn.named_tasks.size() >= kMaxNamedTasks) break;
    auto trimmed_id = unicode::trim(id);
    std::string clipped = clip_chars(title, kTitleChars);
    if (trimmed_id.empty() || clipped.empty() || has_id(turn.named_tasks, trimmed_id)) continue;
    turn.named_tasks.emplace_back(std::string(trimmed_id), std::move(clipped));
  }
  turn.said = clip_chars(said, kSaidChars);
  turn.replied = clip_chars(replied, kSaidChars);
  return turn;
}

void remember_previous_turn(lib::AppState& state, const PreviousTurn& turn) {
  auto wall = std::chrono::system_clock::now();
  auto mono = std::chrono::steady_clock::now();
  state.follow_up.with([&](std::optional<lib::StoredTurn>& slot) {
    if (turn.said.empty() && turn.replied.empty()) {
      // This drops the offer too, so the next stored turn starts with none.
      slot.reset();
      return;
    }
    // A new turn leaves the offer as the capture's start decided it.
    auto offer = slot ? slot->offer : lib::FollowUpOffer::none;
    slot = lib::StoredTurn{std::make_shared<const PreviousTurn>(turn), wall, mono, false, offer};
  });
}

std::optional<PreviousTurn> read_previous_turn(lib::AppState& state) {
  return state.follow_up.with([&](std::optional<lib::StoredTurn>& slot) -> std::optional<PreviousTurn> {
    if (!slot) return std::nullopt;
    // Whatever this read finds, the offer is spent.
    auto offer = std::exchange(slot->offer, lib::FollowUpOffer::none);
    // The exchange above has already cleared the offer, so a second read returns nothing although
    // the turn is still stored.
    if (offer == lib::FollowUpOffer::none || !slot->turn) return std::nullopt;
    slot->used = true;
    return *slot->turn;
  });
}

}  // namespace vantu::pipeline
