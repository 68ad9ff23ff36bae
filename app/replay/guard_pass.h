// The first-stage checks the desktop program runs on an organizer answer,
// replayed over one round's answer with a "guard-fired" line on standard
// error for each that acts; and the seed of the second round that --answer
// asks for.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/capture/run/task_order.h"
#include "core/language/llm_response.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::replay {

// What round two starts from: the first answer as reported, its questions
// joined by single spaces, and the spoken answer to all of them.
struct RoundTwoSeed {
  json::Value first_round;
  std::string questions;
  std::string spoken_answer;
};

struct GuardPassOutcome {
  std::optional<std::string> unresolved_place;
  std::optional<RoundTwoSeed> round_two;
};

// One round's inputs; the answer and the held-back research slot are
// changed in place.
struct GuardPassInput {
  prompt::LlmResponse& answer;
  std::string_view transcript;
  std::span<const pipeline::AnswerPair> answers;
  std::span<const store::Task> tasks;   // the prompt's rows
  std::span<const store::Task> window;  // the rows the model was shown
  std::span<const std::string> previous_ids;
  const std::optional<std::string>& spoken_answer;
  bool guards = false;
  std::optional<prompt::ResearchRequest>& held_research;
};

// Without `guards` only the round-two seed is made; with it the checks run
// in the desktop program's order and the first question guard that fires
// wins. Prints only to `err`; never fails.
GuardPassOutcome guard_pass(const GuardPassInput& in, std::FILE* err);

}  // namespace vantu::replay
