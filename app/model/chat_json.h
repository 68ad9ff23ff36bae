// The organiser's JSON-mode model call. Given a capture's prompt input it
// asks for the one JSON object the organiser's system prompt demands and
// gives it parsed, with how it was obtained. Every deadline, retry and
// re-ask decision of the call is made here and nowhere else: a deadline on
// the first exchange; on the user's own key, one re-issue of a stalled
// request to the next provider; one retry with a wider token ceiling after a
// cut-off or empty answer; one re-ask at temperature 0 after an unusable one
// (a recovery retry fails at once instead). At most three exchanges start.
//
// The capture's check runs at exactly three points: before the first
// request, after each answer before it is parsed (not after the re-ask's),
// and before the re-ask is sent. A refusal ends the call with its sentence.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/chat.h"
#include "core/store/actions.h"
#include "core/prompt/context.h"
#include "core/language/llm_response.h"

namespace vantu::llm {

inline constexpr std::uint64_t kDefaultDeadlineMs = 20'000;
inline constexpr std::string_view kDeadlineVariable = "CAPTURE_DEADLINE_MS";

// Says whether the capture may go on: nothing, or the sentence that ends the
// call. Called on the call's own thread, never while a lock of the call's is
// held.
using CaptureCheck = std::function<std::expected<void, std::string>()>;

// Which exchange gave the first usable answer; a re-ask does not change it.
enum class AnswerSource { FirstRequest, SecondProvider, CeilingRetry };

struct JsonChatOutcome {
  std::uint64_t elapsed_ms = 0;
  prompt::LlmResponse response;
  std::vector<std::string> answers;         // the parsed answer texts, one or two
  std::vector<std::string> finish_reasons;  // of those answers that had one
  std::optional<std::string> served_provider;
  AnswerSource answer_source = AnswerSource::FirstRequest;
};

// The deadline from CAPTURE_DEADLINE_MS (unset or not UTF-8: absent) through
// inference::parse_deadline_ms with 20,000: none when it is disabled ("0").
std::optional<std::uint64_t> capture_deadline_ms();

// The call. `deadline_ms` (none: no deadline, no re-issue) bounds the first
// exchange: d on the own key, 2 × d + 10,000 through the service. The
// context is rendered and redacted once; the images go unchanged. `observer`
// receives every exchange's record; `stop` abandons whatever is in flight.
std::expected<JsonChatOutcome, std::string> chat_json(const net::HttpClient& client, const net::AiRoute& route,
                                                      std::string_view model, const prompt::PromptInput& input,
                                                      bool recovery_retry, std::optional<std::uint64_t> deadline_ms,
                                                      const CaptureCheck& checkpoint,
                                                      const AttemptObserver& observer = {},
                                                      std::stop_token stop = {});

// The body to send once more after `failure`, or none: a cut-off answer gets
// max_tokens of max(2 × h, 6000) capped at 16,384 (h the body's, else 3000),
// none when that is not above h; any other failure the same body. Logs the
// decision.
std::optional<json::Value> widen_token_ceiling(const json::Value& body, std::string_view failure);

// A stalled body re-issued to the provider after its first one.
struct Reissue {
  json::Value body;
  std::string provider;
};
// The body with `provider` pinned to the next provider and reasoning off, or
// the reason there is no second provider.
std::expected<Reissue, std::string> reissue_body(const json::Value& body);

// The first entry of the body's provider order, when it is a text.
std::optional<std::string> first_provider(const json::Value& body);

// The plan chat's JSON-mode body: model, messages, response_format,
// max_tokens 3000, then inference::plan_request_options merged in.
json::Value plan_request_options(std::string_view model, json::Value messages, bool own_key);

// Copies of the actions a plan reply proposes, without deletions of tasks,
// folders and to-do lists.
std::vector<store::Action> clone_plan_actions(std::span<const store::Action> actions);

}  // namespace vantu::llm
