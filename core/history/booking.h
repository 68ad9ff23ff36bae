// Booking captures and held-back answers: small checks the capture pipeline
// runs on the organizer's answer.
//
// A booking (a table, a flight, a hotel room) is recognised by a fixed word
// test on the transcript and on task titles. An answer that asks the user a
// question must not save anything yet: its actions, rule proposals and
// research request are taken out and a note says what was held back.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/store/actions.h"

namespace vantu::capture_history {

// True when the text holds a booking verb ("book", "reserve", "rsvp", ...)
// and a booking noun ("table", "flight", "hotel", ...), anywhere in it.
bool is_booking_text(std::string_view text);

// True for a booking transcript whose answer made exactly one task, and that
// one (or some create_task) with a due date.
bool booking_with_one_task(std::string_view text, std::span<const store::Action> actions);

// The created task a booking capture refers to, once the actions were applied:
// the first created task with a booking title, else the only created task,
// else the created task due first. None when no create_task was applied.
std::optional<std::string> find_booking_task(std::span<const store::Action> actions);

// The number of create_task actions titled exactly `title`.
std::size_t count_matching_actions(std::span<const store::Action> actions, std::string_view title);

// What take_held_back took out of an answer.
template <class Research>
struct HeldBack {
  std::optional<Research> research;
  std::size_t actions = 0;
  std::size_t rule_proposals = 0;
};

// Takes the actions, rule proposals and research request out of an answer
// that asks clarifications, so that nothing is saved before the user answers.
// None, with the answer untouched, when there are no clarifications or
// nothing to hold back. Works on any answer record with the members
// `actions`, `rule_proposals`, `clarifications` and an optional `research`.
template <class Answer>
auto take_held_back(Answer& answer) -> std::optional<HeldBack<typename decltype(Answer::research)::value_type>> {
  using Held = HeldBack<typename decltype(Answer::research)::value_type>;
  if (answer.clarifications.empty()) return std::nullopt;
  if (answer.actions.empty() && answer.rule_proposals.empty() && !answer.research) return std::nullopt;
  Held held;
  held.actions = answer.actions.size();
  held.rule_proposals = answer.rule_proposals.size();
  held.research = std::move(answer.research);
  answer.research.reset();
  answer.actions.clear();
  answer.rule_proposals.clear();
  return held;
}

// "Held back 2 actions and 1 rule proposal and a research request until you
// answer - a question means nothing has been saved yet."
std::string held_back_note(std::size_t actions, std::size_t rule_proposals, bool research);

template <class Research>
std::string held_back_note(const HeldBack<Research>& held) {
  return held_back_note(held.actions, held.rule_proposals, held.research.has_value());
}

}  // namespace vantu::capture_history
