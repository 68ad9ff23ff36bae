/*
 * Turns one chat request into one HTTP exchange, and the reply into answer text or one line of
 * failure text. Both entry points build the request and then share `run_exchange`, which sends it,
 * has `read_chat_envelope` judge the reply and shows the record to the observer before the result
 * goes back. An empty optional from `run_exchange` means the exchange was abandoned. `post_chat`
 * turns that into an error, while `post_chat_within` first rules out the caller's stop and the
 * program's end, and reports what is left as its time-out. The JSON readers treat missing and
 * wrongly typed members alike, as absent.
 */
#include "app/model/chat.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <thread>
#include <utility>

#include "app/model/clip_chars.h"
#include "app/model/request_route.h"
#include "app/base/scoped_stop_token.h"
#include "app/net/http_client.h"
#include "shared/base/unicode.h"

namespace vantu::net {

namespace {

// The pointer looks into `value` and is good only while that value lives unchanged. A member that
// is present but null still gives a non-null pointer, so callers test the type themselves.
const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The first element of "choices", when that is a non-empty array.
const json::Value* first_choice(const json::Value& answer) {
  const json::Value* choices = member(answer, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

// Tests whether the optional is filled, not what it holds: a count of 0 is written as 0, and only
// an absent one as null.
json::Value optional_value(const auto& value) { return value ? json::Value(*value) : json::Value(nullptr); }

}  // namespace

std::optional<std::uint64_t> count_field(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  if (found == nullptr) return std::nullopt;
  // The unsigned read comes first because a count above the signed 64-bit maximum would not
  // survive the signed read below. The signed branch then takes numbers stored as signed: 3000
  // gives 3000, while -1 and 2.5 give none.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

json::Value to_json(const CompletionRecord& r) {
  json::Value out = json::Value::object();
  out["requested_model"] = optional_value(r.requested_model);
  out["actual_model"] = optional_value(r.actual_model);
  out["served_by"] = optional_value(r.served_by);
  out["finish_reason"] = optional_value(r.finish_reason);
  out["requested_max_tokens"] = optional_value(r.requested_max_tokens);
  out["effective_max_tokens"] = optional_value(r.effective_max_tokens);
  out["prompt_tokens"] = optional_value(r.prompt_tokens);
  out["completion_tokens"] = optional_value(r.completion_tokens);
  out["reasoning_tokens"] = optional_value(r.reasoning_tokens);
  out["elapsed_ms"] = r.elapsed_ms;
  out["http_status"] = optional_value(r.http_status);
  return out;
}

CompletionRecord completion_record(const json::Value& request, const json::Value& answer, std::uint64_t elapsed_ms,
                                   std::optional<std::uint64_t> effective_max_tokens,
                                   std::optional<std::uint16_t> status) {
  CompletionRecord record;
  record.requested_model = string_member(request, "model");
  record.actual_model = string_member(answer, "model");
  record.served_by = string_member(answer, "provider");
  // A choice that is not an object simply leaves the finish reason empty, since `member` answers
  // null for it.
  if (const json::Value* choice = first_choice(answer)) record.finish_reason = string_member(*choice, "finish_reason");
  record.requested_max_tokens = count_field(request, "max_tokens");
  // `max_tokens` wins when the request has both names. A `max_tokens` of the wrong type, such as
  // the text "3000", counts as absent and lets the second name be read.
  if (!record.requested_max_tokens) record.requested_max_tokens = count_field(request, "max_completion_tokens");
  record.effective_max_tokens = effective_max_tokens;
  if (const json::Value* usage = member(answer, "usage")) {
    record.prompt_tokens = count_field(*usage, "prompt_tokens");
    record.completion_tokens = count_field(*usage, "completion_tokens");
    if (const json::Value* details = member(*usage, "completion_tokens_details")) {
      record.reasoning_tokens = count_field(*details, "reasoning_tokens");
    }
  }
  record.elapsed_ms = elapsed_ms;
  record.http_status = status;
  return record;
}

}  // namespace vantu::net

namespace vantu::llm {

namespace {

constexpr std::string_view kTokenCeilingHeader = "x-vantu-max-tokens";
constexpr std::string_view kChatPath = "/chat/completions";
constexpr std::string_view kAbandonedText = "llm request: the exchange was abandoned";
// A limit this far off never runs out (and would overflow the clock).
constexpr std::chrono::milliseconds kNeverMs = std::chrono::hours(24 * 365 * 100);

// The program's end has stopped the calling thread's exchanges.
bool closing() { return lib::thread_stop_token().stop_requested(); }

// Whole milliseconds, rounded down: 1999 microseconds give 1. `started` has to be an earlier
// reading of the same steady clock, or the cast would turn a negative span into a huge number.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point started) {
  auto elapsed = std::chrono::steady_clock::now() - started;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// A status outside 16 bits becomes 0 instead of being cut to its low bits, which could look like a
// success: 65736 would wrap to 200. `read_chat_envelope` treats 0 as a failure.
std::uint16_t status_code(long status) {
  if (status < 0 || status > std::numeric_limits<std::uint16_t>::max()) return 0;
  return static_cast<std::uint16_t>(status);
}

// Runs `fire` once `limit` has passed, unless dropped first.
class DeadlineTimer {
 public:
  // The thread starts waiting as soon as the timer is built, and `fire` runs on that thread.
  // Whatever `fire` refers to must therefore outlive the timer.
  template <class F>
  DeadlineTimer(std::chrono::milliseconds limit, F fire)
      : thread_([limit, fire = std::move(fire)](std::stop_token stop) mutable {
          // Guards no shared data; the condition variable needs a lock to wait on.
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          // The predicate is constantly false, so a spurious wake-up goes back to waiting. Only
          // the time limit or a stop request ends the wait, and the next line tells the two apart.
          wake.wait_for(lock, stop, limit, [] { return false; });
          if (!stop.stop_requested()) fire();
        }) {}

 private:
  // Its destructor requests a stop and joins. Dropping the timer early thus ends the wait at once,
  // and after the drop `fire` can no longer be running.
  std::jthread thread_;
};

// One exchange on an already built request. None when it was abandoned:
// `http_stop` ended it, or `caller_stop` fired before the answer was used.
std::optional<ChatResult> run_exchange(const net::HttpClient& client, const net::HttpRequest& http_request,
                                       const ChatRequest& request, const AttemptObserver& observer,
                                       std::chrono::steady_clock::time_point started, std::stop_token http_stop,
                                       const std::stop_token& caller_stop) {
  auto response = client.exchange(http_request, std::move(http_stop));
  if (!response) {
    // Checked before a failure text is made, so that a stopped exchange comes out as an empty
    // optional and not as a network error.
    if (response.error().abandoned) return std::nullopt;
    return std::unexpected((response.error().answered ? "llm body: " : "llm request: ") + response.error().text);
  }
  // The caller may have let go while the last bytes arrived; the finished answer is then dropped
  // unobserved. Only the caller's token is asked here, not `http_stop`, so an answer that was
  // complete when the timer fired is still used.
  if (caller_stop.stop_requested()) return std::nullopt;
  auto ceiling = parse_token_ceiling(response->header(kTokenCeilingHeader));
  EnvelopeReading reading =
      read_chat_envelope(request, status_code(response->status), ceiling, response->body, started);
  if (reading.record && observer) {
    // What the observer does with the record is its own affair.
    try {
      // An exception from the observer is swallowed, so it cannot cost the caller an answer that
      // has already arrived.
      observer(*reading.record);
    } catch (...) {
    }
  }
  // A failure is returned inside a filled optional too; empty is kept for abandoned exchanges.
  return std::move(reading.result);
}

// The request of one exchange, or the failure that it could not be built.
std::expected<net::HttpRequest, std::string> chat_http_request(const net::AiRoute& route, const ChatRequest& request) {
  auto built = net::build_ai_request(route, kChatPath);
  if (!built) return std::unexpected("llm request: " + built.error());
  built->headers.emplace_back("Content-Type", "application/json");
  built->body = json::dump(request);
  return built;
}

}  // namespace

std::optional<std::uint64_t> parse_token_ceiling(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view digits = *header;
  // Removes one sign at most: "+42" gives 42, "++42" fails on the second sign, and a lone "+" is
  // caught by the empty test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying, because unsigned arithmetic would wrap silently. With
    // the value at 1844674407370955161, a next digit of 5 just reaches the 64-bit maximum and
    // passes, while 6 lowers the bound by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

ChatResult answer_text(const json::Value& answer) {
  const json::Value* choice = net::first_choice(answer);
  std::optional<std::string> finish_reason;
  if (choice != nullptr && choice->is_object()) {
    auto it = choice->find("finish_reason");
    if (it != choice->end() && it->is_string()) finish_reason = it->get<std::string>();
  }
  // Decided before the content is looked at, so a partial text is never handed on as an answer.
  // The match is exact: "LENGTH" or a missing reason goes on to the content.
  if (finish_reason == "length") return std::unexpected(std::string(kCutOffText));
  if (choice != nullptr && choice->is_object()) {
    auto message = choice->find("message");
    if (message != choice->end() && message->is_object()) {
      auto content = message->find("content");
      if (content != message->end() && content->is_string()) {
        // An empty string is still a text and counts as an answer here; only missing or non-string
        // content falls through to `kNoAnswerText`.
        return ChatAnswer{content->get<std::string>(), std::move(finish_reason)};
      }
    }
  }
  return std::unexpected(std::string(kNoAnswerText));
}

std::string service_error_text(std::uint16_t status, std::string_view body) {
  std::string general = "The AI service could not finish this request (HTTP " + std::to_string(status) + ").";
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return general;
  auto error = parsed->find("error");
  auto why = parsed->find("why");
  if (error == parsed->end() || why == parsed->end() || !error->is_string() || !why->is_string()) return general;
  // `error_text` is a view and relies on `parsed` staying alive until the clipped copy is
  // returned.
  std::string_view error_text = unicode::trim(error->get_ref<const std::string&>());
  // "why" only has to be present and non-blank; its wording is not shown. A body of
  // {"error":"Busy"} alone therefore yields the general sentence.
  if (error_text.empty() || unicode::trim(why->get_ref<const std::string&>()).empty()) return general;
  return pipeline::clip_chars(error_text, 299);
}

EnvelopeReading read_chat_envelope(const ChatRequest& request, std::uint16_t status,
                                   std::optional<std::uint64_t> effective_max_tokens, std::string_view body,
                                   std::chrono::steady_clock::time_point started) {
  // For a failure status the body serves only the error text. The record is made from a null
  // answer, so its model, provider, finish reason and token counts stay empty, while the request's
  // own fields, the time and the status are filled.
  if (status < 200 || status > 299) {
    auto record =
        net::completion_record(request, json::Value(nullptr), elapsed_ms_since(started), effective_max_tokens, status);
    return {std::move(record), std::unexpected(service_error_text(status, body))};
  }
  auto answer = json::parse(body);
  // Without a record `run_exchange` skips the observer, so this failure reaches the caller through
  // the result alone.
  if (!answer) return {std::nullopt, std::unexpected("llm envelope parse: " + answer.error().text(body))};
  // The record is made whatever `answer_text` decides, so a cut-off answer still reports its token
  // counts and provider.
  auto record = net::completion_record(request, *answer, elapsed_ms_since(started), effective_max_tokens, status);
  return {std::move(record), answer_text(*answer)};
}

ChatResult post_chat(const net::HttpClient& client, const net::AiRoute& route, const ChatRequest& request,
                     const AttemptObserver& observer, std::stop_token stop) {
  // Taken before the request is built, so the record's `elapsed_ms` includes that work.
  const auto started = std::chrono::steady_clock::now();
  auto http_request = chat_http_request(route, request);
  if (!http_request) return std::unexpected(http_request.error());
  // The same token serves twice: it lets the client break off, and it is asked again once an
  // answer is there.
  auto result = run_exchange(client, *http_request, request, observer, started, stop, stop);
  // The caller's own stop takes precedence: the closing text is given only when the program is
  // ending and `stop` has not fired.
  if (!result) return std::unexpected(std::string(closing() && !stop.stop_requested() ? kClosingText : kAbandonedText));
  return std::move(*result);
}

std::optional<ChatResult> post_chat_within(std::chrono::milliseconds limit, const net::HttpClient& client,
                                           const net::AiRoute& route, ChatRequest request,
                                           const AttemptObserver& observer, std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  auto http_request = chat_http_request(route, request);
  if (!http_request) return std::unexpected(http_request.error());
  // The timer and the caller's token both end the exchange through one
  // source; which of them fired is told apart afterwards.
  std::stop_source exchange_stop;
  // If `stop` has already fired, the callback runs right here and the exchange begins with a
  // stopped token. `forward` and `timer` both refer to `exchange_stop`, so they are declared after
  // it and destroyed before it.
  std::stop_callback forward(stop, [&exchange_stop] { exchange_stop.request_stop(); });
  std::optional<DeadlineTimer> timer;
  // From `kNeverMs` upwards no timer thread is started, and the exchange waits without a limit of
  // its own.
  if (limit < kNeverMs) timer.emplace(limit, [&exchange_stop] { exchange_stop.request_stop(); });
  auto result = run_exchange(client, *http_request, request, observer, started, exchange_stop.get_token(), stop);
  // Joins the timer thread, so nothing can request a stop any more while the outcome is being
  // judged.
  timer.reset();
  // A finished exchange wins even if the timer fired meanwhile. The reasons below are asked only
  // when there is no result, the caller's stop first.
  if (result) return result;
  if (stop.stop_requested()) return std::unexpected(std::string(kAbandonedText));
  // The client also gives up when the program ends: that is no time-out, and
  // nothing may be re-sent for it.
  if (closing()) return std::unexpected(std::string(kClosingText));
  return std::nullopt;
}

void ServedProviderSlot::note(const std::string& provider) {
  // Copied before the lock is taken, so the allocation happens outside it and only a move is
  // guarded.
  std::string copy = provider;
  std::lock_guard lock(mutex_);
  provider_ = std::move(copy);
}

std::optional<std::string> ServedProviderSlot::take() {
  std::lock_guard lock(mutex_);
  // Empties the slot as it reads, so a second call gives none until another provider is noted.
  return std::exchange(provider_, std::nullopt);
}

AttemptObserver note_served_provider(ServedProviderSlot& slot, const AttemptObserver& outer) {
  // `slot` is held by reference and `outer` by copy. The provider is noted first, so an exception
  // from `outer` cannot lose it.
  return [&slot, outer](const net::CompletionRecord& record) {
    if (record.served_by) slot.note(*record.served_by);
    if (outer) outer(record);
  };
}

std::string retry_failure_text(std::span<const std::string> finish_reasons) {
  for (const auto& reason : finish_reasons) {
    // Ignores letter case, unlike the exact test in `answer_text`: an answer that ended with
    // "LENGTH" passes there as text and is recognised as too long here. An empty list gets the
    // general sentence.
    if (unicode::ascii_iequals(reason, "length")) {
      return "The answer was too long to file; try shorter. Your words remain saved.";
    }
  }
  return "The retry did not return a complete usable answer. Your words remain saved; you can copy them or try again.";
}

}  // namespace vantu::llm
