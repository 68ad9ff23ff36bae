#include "app/capture/commands/live_answers.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/control.h"
#include "app/capture/run/keep_failed.h"
#include "app/base/handle.h"
#include "app/base/logging.h"

namespace vantu::lib {

std::optional<std::string> park_waiting_capture(AppState& state, std::uint64_t current_generation,
                                                std::uint64_t run_generation, bool keep,
                                                std::optional<capture_recovery::Pending> payload) {
  if (current_generation != run_generation) return std::nullopt;
  state.capture_busy.store(false);
  if (!payload || !keep) return std::nullopt;
  std::string id = payload->capture_id;
  auto parked = std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{std::move(*payload)});
  // What waited before goes after the lock is released.
  auto replaced = state.awaiting.with([&](std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return std::exchange(slot, std::move(parked));
  });
  return id;
}

bool park_after_failed_run(const AppHandle& app, capture_recovery::Pending copy, const std::string& error) {
  AppState& state = app.state();
  std::uint64_t current = state.capture_generation.load();
  bool keep = auth_coordinator::check_same_account(process_auth(), copy.account).has_value();
  std::uint64_t run_generation = copy.gen;
  if (auto parked = park_waiting_capture(state, current, run_generation, keep, std::move(copy))) {
    pipeline::emit_widget_state(app, "error",
                                json::Value{{"message", error}, {"recovery_id", *parked}, {"can_retry", true}});
  }
  return current == run_generation;
}

PairedAnswers pair_answers(const std::vector<prompt::Clarification>& clarifications,
                           const std::vector<store::AnswerPair>& answers) {
  PairedAnswers out;
  for (const auto& answer : answers) {
    auto found = std::find_if(clarifications.begin(), clarifications.end(),
                              [&](const prompt::Clarification& c) { return c.id == answer.id; });
    if (found == clarifications.end()) {
      out.unknown_ids.push_back(answer.id);
    } else {
      out.pairs.emplace_back(found->question, answer.answer);
    }
  }
  return out;
}

std::expected<void, std::string> clarification_round(const AppHandle& app, capture_recovery::Pending payload) {
  AppState& state = app.state();
  if (auto saved = capture_recovery::update_payload(app, payload); !saved) {
    return std::unexpected(capture_recovery::keep_failed_capture(app, std::move(payload), saved.error()));
  }
  if (state.capture_generation.load() != payload.gen) return {};
  if (auto same = auth_coordinator::check_same_account(process_auth(), payload.account); !same) return same;
  if (payload.answers.size() > kMaxClarificationAnswers) {
    state.capture_busy.store(false);
    pipeline::emit_widget_state(app, "error", json::Value{{"message", kTooManyRounds}});
    return {};
  }
  auto copy = capture_recovery::clone_pending(payload);
  show_capture_widget(app);
  pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "organizing"}});
  auto outcome = pipeline::run_organizer(std::move(payload), app);
  if (outcome) return {};
  (void)park_after_failed_run(app, std::move(copy), outcome.error());
  return outcome;
}

std::expected<void, std::string> answer_clarifications(const AppHandle& app,
                                                       const std::vector<store::AnswerPair>& answers) {
  if (answers.empty()) return std::unexpected(std::string(kNoAnswers));
  AppState& state = app.state();
  capture_recovery::Pending payload;
  std::optional<capture_recovery::InFlightMark> mark;
  {
    // The store lock first: cancelling moves the generation under it, so the
    // take-out and the in-flight mark are one step to a cancel.
    auto db = state.store.lock();
    auto slot = state.awaiting.lock();
    auto waiting = std::exchange(*slot, nullptr);
    if (!waiting) return std::unexpected(std::string(kNoPendingCapture));
    auto paired = pair_answers(waiting->payload.clarifications, answers);
    for (const auto& id : paired.unknown_ids) {
      logging::logger(logging::kLibTarget)
          ->warn("answer_clarifications: dropping answer for unknown id {} - it belongs to a different capture",
                 json::dump(json::Value(id)));
    }
    if (paired.pairs.empty() && !waiting->payload.clarifications.empty()) {
      *slot = std::move(waiting);
      return std::unexpected(std::string(kEarlierRequest));
    }
    // Another holder of the slot's pointer may still read it: copy.
    payload = capture_recovery::clone_pending(waiting->payload);
    for (auto& pair : paired.pairs) payload.answers.push_back(std::move(pair));
    mark.emplace(capture_recovery::mark_capture_in_flight(state, payload.capture_id, payload.gen));
  }
  return clarification_round(app, std::move(payload));
}

}  // namespace vantu::lib
