// One chat-completion exchange with the model gateway, and the helpers that
// read its answer. `post_chat` makes exactly one attempt: it sends the body
// its caller built, reads the whole answer (within the shared client's byte
// cap), hands the exchange's record to the caller's observer and gives the
// answer text or one line of failure text. It logs nothing and retries
// nothing; deadlines, re-issues and re-asks belong to its caller.
//
// A record is made for every exchange whose answer was read whole, except a
// success status whose body is not JSON; an exchange that is abandoned (the
// caller's stop token, a timer) makes none and calls no observer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct AiRoute;
}  // namespace vantu::net

namespace vantu::net {

// What one exchange asked for and what answered it.
struct CompletionRecord {
  std::optional<std::string> requested_model;
  std::optional<std::string> actual_model;
  std::optional<std::string> served_by;
  std::optional<std::string> finish_reason;
  std::optional<std::uint64_t> requested_max_tokens;
  std::optional<std::uint64_t> effective_max_tokens;
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> reasoning_tokens;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint16_t> http_status;
  bool operator==(const CompletionRecord&) const = default;
};

// The member `key` of an object when it is a non-negative integer that fits
// 64 bits, written without fraction or exponent; else none.
std::optional<std::uint64_t> count_field(const json::Value& value, std::string_view key);

// The eleven members, named as the fields and in their order, null for the
// absent ones.
json::Value to_json(const CompletionRecord& record);

// The record of an exchange from its request body and parsed answer (null
// when there is none); members of the wrong type read as absent, and counts
// only as non-negative integers. Never fails.
CompletionRecord completion_record(const json::Value& request, const json::Value& answer, std::uint64_t elapsed_ms,
                                   std::optional<std::uint64_t> effective_max_tokens,
                                   std::optional<std::uint16_t> status);

}  // namespace vantu::net

namespace vantu::llm {

// The body of one chat completion, members in the order the caller added.
using ChatRequest = json::Value;

struct ChatAnswer {
  std::string text;  // exactly as the model wrote it
  std::optional<std::string> finish_reason;
  bool operator==(const ChatAnswer&) const = default;
};

using ChatResult = std::expected<ChatAnswer, std::string>;

// Receives the record of each exchange, on the exchange's thread, before the
// result is given; an empty function observes nothing.
using AttemptObserver = std::function<void(const net::CompletionRecord&)>;

// The two answer failures the JSON-mode call recognises by exact comparison.
inline constexpr std::string_view kCutOffText =
    "The AI answer was cut off before it finished. Retry, or ask for a smaller piece.";
inline constexpr std::string_view kNoAnswerText = "The AI returned no answer.";
// What an exchange ends with when the program's end stopped it (the pools'
// and background loops' stop, see lib::ScopedStopToken) before its answer.
inline constexpr std::string_view kClosingText = "Vantu was closing before the AI answered.";

// The gateway's effective token ceiling from `x-vantu-max-tokens`: decimal
// digits with at most one leading "+", fitting 64 bits; anything else none.
std::optional<std::uint64_t> parse_token_ceiling(std::optional<std::string_view> header);

// The first choice's content and finish reason; kCutOffText when the finish
// reason is exactly "length", kNoAnswerText when the content is not a text.
ChatResult answer_text(const json::Value& answer);

// The gateway's own "error" sentence (trimmed, clipped to 299 characters)
// when the body is a JSON object with non-blank string "error" and "why";
// else "The AI service could not finish this request (HTTP {status}).".
std::string service_error_text(std::uint16_t status, std::string_view body);

// What an answer read whole comes to: the record (none for a success status
// whose body is not JSON) and the result. `started` is the call's start on
// the monotonic clock. Pure: no network, no observer.
struct EnvelopeReading {
  std::optional<net::CompletionRecord> record;
  ChatResult result;
};
EnvelopeReading read_chat_envelope(const ChatRequest& request, std::uint16_t status,
                                   std::optional<std::uint64_t> effective_max_tokens, std::string_view body,
                                   std::chrono::steady_clock::time_point started);

// One exchange: POST "/chat/completions" on the route, the body as compact
// JSON. Fails with "llm request: ..." before the head, "llm body: ..." while
// reading the body (also for an answer over the client's cap), the service's
// text for a failure status, "llm envelope parse: ..." for a success whose
// body is not JSON, or one of the two answer failures. When `stop` fires the
// exchange is abandoned: no record, no observer; when the program's end does,
// it fails with kClosingText.
ChatResult post_chat(const net::HttpClient& client, const net::AiRoute& route, const ChatRequest& request,
                     const AttemptObserver& observer, std::stop_token stop = {});

// The same exchange raced against `limit` from now: none when the timer won
// (the exchange is abandoned, no record); an exchange that had finished when
// the timer ran out counts as finished. An end that stopped it is no time-out:
// kClosingText.
std::optional<ChatResult> post_chat_within(std::chrono::milliseconds limit, const net::HttpClient& client,
                                           const net::AiRoute& route, ChatRequest request,
                                           const AttemptObserver& observer, std::stop_token stop = {});

// The provider that answered last, as the JSON-mode call keeps it between
// its exchanges.
class ServedProviderSlot {
 public:
  void note(const std::string& provider);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> provider_;
};

// An observer that notes each record's `served_by` in `slot` (a record
// without one leaves it) and, when `outer` is not empty, passes the record
// on. Both must outlive the observer.
AttemptObserver note_served_provider(ServedProviderSlot& slot, const AttemptObserver& outer = {});

// The failure of a recovery retry whose answer was unusable: the too-long
// sentence when any finish reason is "length" in any letter case, else the
// general retry sentence.
std::string retry_failure_text(std::span<const std::string> finish_reasons);

}  // namespace vantu::llm
