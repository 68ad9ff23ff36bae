// The sync service's word on today's plan and a transcript-history body as
// the plan conversation takes it in: any text reads as one of the three
// plan states, a made plan always names a capture that is not blank, and an
// exchange taken from a body always has words on the user's side.
#include <optional>
#include <string>

#include "app/capture/checks/plan_text.h"
#include "app/tasks/daily_plan.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::as_text(data, size));
  const server_plan::Answer answer = server_plan::read_answer(text);
  fuzz::require(!server_plan::describe(answer).empty());
  if (answer.state == server_plan::Answer::State::Made) {
    fuzz::require(!unicode::trim(answer.capture_id).empty());
  } else {
    fuzz::require(answer.capture_id.empty());
  }
  if (auto body = json::parse(text)) {
    if (auto exchange = plan::capture_exchange(*body)) fuzz::require(!unicode::trim(exchange->first).empty());
  }
  return 0;
}
