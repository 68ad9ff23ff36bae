// The records that capture commands take as arguments: answers to the open
// clarification questions, and a spoken request to plan again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/actions/capture_commit.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// What the widget sends back to plan again with the agents' tasks included:
// the words and the (question, answer) pairs of the capture it came from.
struct SpokenReplan {
  std::string transcript;
  std::vector<std::pair<std::string, std::string>> answers;
  std::string input_kind;
  bool operator==(const SpokenReplan&) const = default;
};

// "invalid type: {describe(node)}, expected {expected}", as every value
// reader words a mismatch.
json::Error type_mismatch(const json::Node& node, std::string_view expected);

// A list of {"id", "answer"} objects (unknown keys skipped), in order.
json::Result<std::vector<store::AnswerPair>> read_answer_pairs(const json::Node& node);

// {"transcript", "answers": [[question, answer], ...], "input_kind"}, every
// key required; null is none.
json::Result<SpokenReplan> read_spoken_replan(const json::Node& node);
json::Result<std::optional<SpokenReplan>> read_opt_spoken_replan(const json::Node& node);

}  // namespace vantu::ipc
