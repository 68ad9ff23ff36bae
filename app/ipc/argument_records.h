// The records that capture commands take as arguments: answers to the open
// clarification questions, and a spoken request to plan again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/records/records.h"
#include "core/compose/capture_commit.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// What the widget sends back to plan again with the agents' tasks included:
// the words and the answers of the capture it came from. Read by the
// capture records' own reader, so the command takes what the done card
// offers and the answers in either record form.
using SpokenReplan = pipeline::SpokenReplan;
using pipeline::read_spoken_replan;

// "invalid type: {describe(node)}, expected {expected}", as every value
// reader words a mismatch.
json::Error type_mismatch(const json::Node& node, std::string_view expected);

// A list of {"id", "answer"} objects (unknown keys skipped), in order.
json::Result<std::vector<store::AnswerPair>> read_answer_pairs(const json::Node& node);

// {"transcript", "answers": [{"id", "answer"} or [id, answer], ...],
// "input_kind"}, every key required; null is none.
json::Result<std::optional<SpokenReplan>> read_opt_spoken_replan(const json::Node& node);

}  // namespace vantu::ipc
