/*
 * Takes one prompt through JSON mode until there is a parsed response or a reason to stop. The
 * first request runs under one of three timing rules, and on an own-key route a time-out moves it
 * once to another provider. A first answer that is cut off or missing earns one more request, and
 * text that does not parse is sent back once with the parse error, except in a recovery retry.
 * Every exchange reports through one observer that remembers the provider named last. The caller's
 * checkpoint must agree before the first request, before an answer is used and before the re-ask.
 */
#include "app/model/chat_json.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/model/redact.h"
#include "app/model/request_route.h"
#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"
#include "core/prompt/answer.h"
#include "core/prompt/system.h"
#include "shared/base/unicode.h"
#include "shared/inference.h"
#include "shared/reissue.h"

namespace vantu::llm {

namespace {

constexpr std::string_view kLlmTarget = "vantu_lib::llm";
// Also the value `widen_token_ceiling` assumes when a body has no readable `max_tokens`.
constexpr std::uint64_t kBaseMaxTokens = 3000;
constexpr std::uint64_t kWidenedFloor = 6000;
constexpr std::uint64_t kTokenCeiling = 16384;
// The placeholder receives the parser's error, so the model is told what was wrong with its reply.
constexpr std::string_view kReaskText =
    "Your reply was not the required bare JSON object ({}). Reply again with ONLY the JSON object.";

auto llm_log() { return logging::logger(kLlmTarget); }

// Milliseconds as a timer limit; a value past any clock's range stays far
// enough off never to run out.
std::chrono::milliseconds deadline_limit(std::uint64_t ms) {
  // Half the signed maximum keeps the cast below from going negative. It also lies far above the
  // limit from which `post_chat_within` starts no timer, so such a value means waiting without
  // one.
  constexpr auto kFarOff = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, kFarOff)));
}

std::uint64_t saturating_service_limit(std::uint64_t d) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Tested before the arithmetic, which would otherwise wrap round to a short limit. In the normal
  // case 45000 becomes 100000; a saturated result is brought back into range by `deadline_limit`.
  if (d > (kMax - 10'000) / 2) return kMax;
  return 2 * d + 10'000;
}

// Each top-level member of `options` replaces the body's of that name in
// place, or is appended.
void merge_options(json::Value& body, const json::Value& options) {
  if (!options.is_object()) return;
  // Replaces whole values, without merging nested objects: an option named "provider" displaces
  // the body's entire "provider". Options merged after the defaults therefore win over them,
  // `max_tokens` and `temperature` included.
  for (const auto& [key, value] : options.items()) body[key] = value;
}

json::Value message(std::string_view role, json::Value content) {
  json::Value out = json::Value::object();
  out["role"] = role;
  out["content"] = std::move(content);
  return out;
}

// Joins prefix and data into a data URL as they are; the prefix has to name the real image format,
// since the data is not inspected.
json::Value image_part(std::string_view prefix, std::string_view base64) {
  json::Value url = json::Value::object();
  url["url"] = std::string(prefix) + std::string(base64);
  json::Value part = json::Value::object();
  part["type"] = "image_url";
  part["image_url"] = std::move(url);
  return part;
}

json::Value user_parts(const prompt::PromptInput& input) {
  json::Value text = json::Value::object();
  text["type"] = "text";
  // Redaction is applied to the finished text, after rendering, so it sees the context exactly as
  // it would be sent.
  text["text"] = redact::redact_secrets(prompt::render_context(input));
  json::Value parts = json::Value::array();
  parts.push_back(std::move(text));
  // The text part comes first, then the clipboard image as PNG, then the screenshot as JPEG; an
  // absent image adds no part.
  if (input.clipboard_image) parts.push_back(image_part("data:image/png;base64,", *input.clipboard_image));
  if (input.screenshot) parts.push_back(image_part("data:image/jpeg;base64,", *input.screenshot));
  return parts;
}

// model, messages and response_format; callers add the rest in their order.
json::Value json_mode_start(std::string_view model, json::Value messages) {
  json::Value format = json::Value::object();
  format["type"] = "json_object";
  json::Value body = json::Value::object();
  body["model"] = model;
  body["messages"] = std::move(messages);
  body["response_format"] = std::move(format);
  return body;
}

// Temperature and `max_tokens` are starting values here; `chat_json` merges the model's options
// over them afterwards.
json::Value json_mode_body(std::string_view model, json::Value messages, double temperature) {
  json::Value body = json_mode_start(model, std::move(messages));
  body["temperature"] = temperature;
  body["max_tokens"] = kBaseMaxTokens;
  return body;
}

json::Value system_message() { return message("system", std::string(prompt::organizer_system_prompt())); }

}  // namespace

std::optional<std::uint64_t> capture_deadline_ms() {
  // The name is copied into a string because `getenv` needs a terminating null, which a string
  // view does not promise.
  const char* raw = std::getenv(std::string(kDeadlineVariable).c_str());
  std::optional<std::string_view> text;
  // A value that is not valid UTF-8 is passed on as absent, just like an unset variable.
  if (raw != nullptr && unicode::is_valid_utf8(raw)) text = raw;
  return inference::parse_deadline_ms(text, kDefaultDeadlineMs);
}

// Gives the body for the one retry after an unusable first answer, or none when a wider ceiling is
// not possible. Only a cut-off changes the copy; for other failures the same request goes out
// again.
std::optional<json::Value> widen_token_ceiling(const json::Value& body, std::string_view failure) {
  json::Value copy = body;
  if (failure == kCutOffText) {
    const std::uint64_t held = net::count_field(body, "max_tokens").value_or(kBaseMaxTokens);
    // Compares with half the ceiling before doubling, so a huge held value cannot overflow.
    const std::uint64_t doubled = held > kTokenCeiling / 2 ? kTokenCeiling : 2 * held;
    // Doubled, but at least 6000 and at most 16384: 1000 and 3000 both give 6000, 5000 gives
    // 10000, and 9000 gives 16384.
    const std::uint64_t widened = std::min(std::max(doubled, kWidenedFloor), kTokenCeiling);
    // True once the body holds 16384 or more. Sending it again would allow no more tokens than the
    // answer that was just cut off.
    if (widened <= held) {
      llm_log()->warn("llm: {} - already at the ceiling ({}), not retrying", failure, held);
      return std::nullopt;
    }
    copy["max_tokens"] = widened;
    llm_log()->warn("llm: {} - retrying once with a wider ceiling", failure);
    return copy;
  }
  llm_log()->warn("llm: {} - retrying once", failure);
  return copy;
}

std::optional<std::string> first_provider(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  auto provider = body.find("provider");
  if (provider == body.end() || !provider->is_object()) return std::nullopt;
  auto order = provider->find("order");
  // The emptiness test has to come before the element is read; `||` stops at the first condition
  // that holds.
  if (order == provider->end() || !order->is_array() || order->empty() || !(*order)[0].is_string()) {
    return std::nullopt;
  }
  return (*order)[0].get<std::string>();
}

// Builds the same request for another provider, starting from the first entry of the body's
// provider order. Each error text is a clause that `chat_json` places after "no answer in ... ms
// and", so it starts in lower case and has no full stop.
std::expected<Reissue, std::string> reissue_body(const json::Value& body) {
  auto first = first_provider(body);
  if (!first) return std::unexpected(std::string("the request asked for no provider order, so there is no second one"));
  auto next = inference::provider_alias(*first);
  if (!next) return std::unexpected(std::string("there is no provider after the one we asked for"));
  // The rewriting works on JSON text, so the body is dumped for it and parsed again below to
  // become a request.
  auto text = reissue::reissue_to_next_provider(json::dump(body), *next);
  if (!text) return std::unexpected(std::string("the body could not be re-issued"));
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected(std::string("the re-issue was not valid JSON"));
  return Reissue{std::move(*parsed), std::move(*next)};
}

json::Value plan_request_options(std::string_view model, json::Value messages, bool own_key) {
  json::Value body = json_mode_start(model, std::move(messages));
  // Set before the merge so that the plan options can replace it. No temperature is set here; one
  // is sent only if the options bring it.
  body["max_tokens"] = kBaseMaxTokens;
  merge_options(body, inference::plan_request_options(own_key));
  return body;
}

std::vector<store::Action> clone_plan_actions(std::span<const store::Action> actions) {
  std::vector<store::Action> kept;
  for (const auto& action : actions) {
    auto kind = action.kind();
    // These three kinds are left out of the copy; the other actions keep their order and the input
    // is untouched. A list of nothing but deletions gives an empty result.
    if (kind == store::ActionKind::DeleteTask || kind == store::ActionKind::DeleteFolder ||
        kind == store::ActionKind::TodoDeleteList) {
      continue;
    }
    kept.push_back(action);
  }
  return kept;
}

std::expected<JsonChatOutcome, std::string> chat_json(const net::HttpClient& client, const net::AiRoute& route,
                                                      std::string_view model, const prompt::PromptInput& input,
                                                      bool recovery_retry, std::optional<std::uint64_t> deadline_ms,
                                                      const CaptureCheck& checkpoint, const AttemptObserver& observer,
                                                      std::stop_token stop) {
  const auto started = std::chrono::steady_clock::now();
  const bool own_key = route.own_key();
  // Declared before `noting`, which keeps a reference to it.
  ServedProviderSlot slot;
  const AttemptObserver noting = note_served_provider(slot, observer);
  // Once the caller has let go, or the program is ending, nothing more is
  // logged or sent.
  const std::stop_token ending = lib::thread_stop_token();
  const auto abandoned = [&stop, &ending] { return stop.stop_requested() || ending.stop_requested(); };

  // Kept whole because the re-ask sends the same user content again; `message` gets a copy each
  // time.
  const json::Value parts = user_parts(input);
  json::Value messages = json::Value::array();
  messages.push_back(system_message());
  messages.push_back(message("user", parts));
  json::Value body = json_mode_body(model, std::move(messages), 0.2);
  merge_options(body, recovery_retry ? inference::recovery_request_options(model, own_key)
                                     : inference::capture_request_options(model, own_key, false));

  // A refusal here ends the call before anything has been sent.
  if (auto refused = checkpoint(); !refused) return std::unexpected(refused.error());

  // Stays empty until an answer is accepted. The second-provider branch fills it directly and so
  // skips the retry step below.
  std::optional<ChatAnswer> answer;
  AnswerSource source = AnswerSource::FirstRequest;
  // A placeholder that is never read: each branch below assigns `first`, fills `answer` or
  // returns.
  ChatResult first = std::unexpected(std::string());
  if (!deadline_ms) {
    first = post_chat(client, route, body, noting, stop);
  } else if (!own_key) {
    // Without an own key the limit covers two deadlines plus ten seconds, and a time-out ends the
    // call with no re-issue from here.
    const std::uint64_t limit = saturating_service_limit(*deadline_ms);
    auto raced = post_chat_within(deadline_limit(limit), client, route, body, noting, stop);
    if (!raced) {
      return std::unexpected(fmt::format(
          "llm: no answer from the Vantu service in {} ms - longer than it takes to try both providers", limit));
    }
    first = std::move(*raced);
  } else {
    const std::uint64_t d = *deadline_ms;
    auto raced = post_chat_within(deadline_limit(d), client, route, body, noting, stop);
    if (raced) {
      first = std::move(*raced);
    } else {
      // Reached only by a time-out. A failure that arrives within the deadline comes back in
      // `raced` and is not re-issued.
      auto reissued = reissue_body(body);
      if (!reissued) {
        std::string text = fmt::format("llm: no answer in {} ms and {}", d, reissued.error());
        llm_log()->error("{}", text);
        return std::unexpected(std::move(text));
      }
      llm_log()->warn("llm: no answer in {} ms - re-issuing once to {}", d, reissued->provider);
      // The second provider gets the full deadline afresh, so with d = 45000 the two waits can add
      // up to 90 seconds. Only the body is moved out; `provider` is still needed for the message
      // below.
      auto second = post_chat_within(deadline_limit(d), client, route, std::move(reissued->body), noting, stop);
      if (!second) {
        std::string text = fmt::format("llm: no answer from {} in {} ms, nor from {} in {} ms",
                                       first_provider(body).value_or(""), d, reissued->provider, d);
        llm_log()->error("{}", text);
        return std::unexpected(std::move(text));
      }
      // A cut-off or missing answer from the second provider is final too: it returns here, before
      // the widening step.
      if (!*second) {
        if (!abandoned()) llm_log()->error("{}", second->error());
        return std::unexpected(second->error());
      }
      answer = std::move(**second);
      source = AnswerSource::SecondProvider;
    }
  }

  if (!answer) {
    if (first) {
      answer = std::move(*first);
    } else if (abandoned() || (first.error() != kCutOffText && first.error() != kNoAnswerText)) {
      return std::unexpected(first.error());
    } else {
      auto widened = widen_token_ceiling(body, first.error());
      if (!widened) return std::unexpected(first.error());
      // Sent without a timer: `deadline_ms` does not bound this retry, but `stop` still ends it.
      auto retry = post_chat(client, route, *widened, noting, stop);
      if (!retry) {
        if (!abandoned()) llm_log()->error("llm: the retry failed too: {}", retry.error());
        return std::unexpected(retry.error());
      }
      answer = std::move(*retry);
      source = AnswerSource::CeilingRetry;
    }
  }

  // Asked again because the exchanges may have taken long enough for the caller's situation to
  // change.
  if (auto refused = checkpoint(); !refused) return std::unexpected(refused.error());

  JsonChatOutcome outcome;
  outcome.answer_source = source;
  outcome.answers.push_back(answer->text);
  if (answer->finish_reason) outcome.finish_reasons.push_back(*answer->finish_reason);
  auto parsed = prompt::parse_llm_response(answer->text);
  if (!parsed) {
    // A recovery retry does not re-ask. The finish reason collected above decides which of the two
    // sentences is returned.
    if (recovery_retry) return std::unexpected(retry_failure_text(outcome.finish_reasons));
    json::Value reask_messages = json::Value::array();
    reask_messages.push_back(system_message());
    reask_messages.push_back(message("user", parts));
    // The unusable reply goes back as the assistant's own turn, so the correction that follows has
    // something to refer to.
    reask_messages.push_back(message("assistant", answer->text));
    reask_messages.push_back(message("user", fmt::format(fmt::runtime(kReaskText), parsed.error())));
    // Built afresh from the base values, so neither a widened ceiling nor a switch to the second
    // provider carries over from `body`.
    json::Value reask = json_mode_body(model, std::move(reask_messages), 0.0);
    if (auto refused = checkpoint(); !refused) return std::unexpected(refused.error());
    merge_options(reask, inference::capture_request_options(model, own_key, true));
    // Set again after the merge, so the options cannot raise the temperature of the re-ask.
    reask["temperature"] = 0.0;
    auto second = post_chat(client, route, reask, noting, stop);
    // No widening here: a re-ask that is cut off or has no content fails with that text.
    if (!second) return std::unexpected(second.error());
    outcome.answers.push_back(second->text);
    if (second->finish_reason) outcome.finish_reasons.push_back(*second->finish_reason);
    parsed = prompt::parse_llm_response(second->text);
    // The error quoted is the one from the second parse; the first was already passed to the
    // model.
    if (!parsed) return std::unexpected("llm returned unusable JSON twice: " + parsed.error());
  }
  outcome.response = std::move(*parsed);
  // Counts from the start of the call, so it covers all exchanges, waits and checkpoints, unlike
  // the `elapsed_ms` of a single record.
  outcome.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // The provider of the latest record that named one, which may be an earlier exchange than the
  // one that gave the final answer.
  outcome.served_provider = slot.take();
  return outcome;
}

}  // namespace vantu::llm
