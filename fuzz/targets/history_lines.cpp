// A transcript-history body from the sync service as the daily plan and the
// follow-up capture read its outcome: whatever the JSON, the plan lines are
// never blank, the result lines are the plan lines whenever there are any,
// and the turn made of them always says what the user asked.
#include "app/capture/records/history_display.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = json::parse(fuzz::as_text(data, size));
  if (!body) return 0;
  const auto plan = capture_history::read_plan_lines(*body);
  for (const auto& line : plan) fuzz::require(!unicode::trim(line).empty());
  const auto result = capture_history::read_result_lines(*body);
  if (!plan.empty()) fuzz::require(result == plan);
  std::string summary;
  if (body->is_object()) {
    if (auto found = body->find("summary"); found != body->end() && found->is_string()) summary = found->get<std::string>();
  }
  const auto turn = capture_history::plan_previous_turn(summary, result);
  fuzz::require(!turn.said.empty());
  return 0;
}
