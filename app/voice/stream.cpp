/*
 * Obtains a speech URL in three stages: settle on a relay route, post the text as JSON, then vet
 * the answer before the URL is handed on. speak_stream drives the stages and turns a failure in
 * any of them into one sentence. voice_stream_url does the vetting and takes the time as an
 * argument, so its expiry check can be run against a fixed clock. Its refusals carry a flag back
 * to speak_stream, which words a rejected text differently from other failures.
 */
#include "app/voice/stream.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "app/accounts/coordinator.h"
#include "app/model/request_route.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "shared/base/json.h"
#include "shared/base/unicode.h"

namespace vantu::tts {

namespace {

// The member as a signed 64-bit integer, or none for any other kind or an
// integer beyond that range.
std::optional<std::int64_t> i64_member(const json::Value& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Unsigned numbers pass the integer test above too, so they are range-checked before the cast.
  // Without this, 18446744073709551615 would turn into -1 and, as "plays", read as none left.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return found->get<std::int64_t>();
}

// Milliseconds since the Unix epoch, the scale on which "expires_at_ms" is compared. A clock set
// before 1970 gives 0 rather than a negative time.
std::int64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, since_epoch.count());
}

StreamRefusal refusal(std::string text) { return StreamRefusal{std::move(text), false}; }

}  // namespace

std::optional<net::AiRoute> voice_stream_route(lib::AppState& state, AuthCoordinator& auth) {
  // With an own key set, the function returns before any route is resolved.
  if (state.api_key.copy()) return std::nullopt;
  auto route = net::resolve_ai_route_fresh(state, auth);
  // The key lock is not held between the look above and the resolving, so the route itself is
  // asked as well whether it uses the user's own key.
  if (!route || route->own_key()) return std::nullopt;
  return std::move(*route);
}

std::expected<std::string, StreamRefusal> voice_stream_url(std::uint16_t status, std::string_view body,
                                                           std::int64_t now_ms) {
  // The status is judged before the body is parsed, so an error answer need not be JSON. These two
  // codes set the flag that blames the text.
  if (status == 400 || status == 413) {
    return std::unexpected(
        StreamRefusal{fmt::format("the voice stream would not take this text ({})", status), true});
  }
  if (status < 200 || status > 299) {
    return std::unexpected(refusal(fmt::format("the voice stream was refused ({})", status)));
  }
  auto answer = json::parse(body);
  if (!answer) return std::unexpected(refusal("the voice stream answered something unreadable"));
  // The prefix is the built-in address even when the user chose another
  // service: a URL elsewhere is no stream this program asked for.
  auto gateway = net::ai_gateway_base_url();
  // Stays null when the answer is no object or "url" is missing or no string; those cases share
  // one refusal below.
  const json::Value* url = nullptr;
  if (answer->is_object()) {
    auto found = answer->find("url");
    if (found != answer->end() && found->is_string()) url = &*found;
  }
  // The closing slash ends the prefix at a path boundary, so a path that merely begins with the
  // same letters does not match.
  const std::string prefix = gateway ? *gateway + std::string(kSpeechPath) + "/" : std::string();
  // The size test refuses a URL that is the bare prefix with nothing after it.
  if (!gateway || url == nullptr || url->get_ref<const std::string&>().size() <= prefix.size() ||
      !url->get_ref<const std::string&>().starts_with(prefix)) {
    return std::unexpected(refusal("the voice stream gave no playable url"));
  }
  // An absent or non-integer count does not block the URL: 1.5 passes, while 0 and -3 are refused.
  if (auto plays = i64_member(*answer, "plays"); plays && *plays <= 0) {
    return std::unexpected(refusal("the voice stream url had no plays left"));
  }
  // The expiry moment itself counts as expired: with both at 1700000000000 the URL is refused, one
  // millisecond more and it passes.
  if (auto expires = i64_member(*answer, "expires_at_ms"); expires && now_ms >= *expires) {
    return std::unexpected(refusal("the voice stream url had already expired"));
  }
  return url->get<std::string>();
}

}  // namespace vantu::tts

namespace vantu::lib {

std::expected<std::string, std::string> speak_stream(const AppHandle& app, std::string_view text,
                                                     AuthCoordinator& auth) {
  AppState& state = app.state();
  auto route = tts::voice_stream_route(state, auth);
  if (!route) {
    // A missing route does not say why it is missing, so the key is looked at again to choose the
    // sentence.
    return std::unexpected(std::string(state.api_key.copy() ? "not offered: this computer uses its own OpenRouter key"
                                                            : "not offered: no streamed voice for this account"));
  }
  auto request = net::build_ai_request(*route, tts::kSpeechPath);
  if (!request) return std::unexpected("the voice stream could not be reached: " + request.error());
  if (!state.http) return std::unexpected(std::string("the voice stream could not be reached: no HTTP client"));
  request->timeout = tts::kVoiceStreamTimeout;
  // A body cut short reads as empty and the status decides.
  request->answer_broken_bodies = true;
  request->headers.emplace_back("Content-Type", "application/json");
  json::Value body;
  // The limit counts characters, not bytes, so 500 two-byte characters are sent as 1000 bytes of
  // text.
  body["text"] = unicode::truncate_chars(text, tts::kMaxStreamChars);
  request->body = json::dump(body);

  auto response = state.http->exchange(*request);
  if (!response) return std::unexpected("the voice stream could not be reached: " + response.error().text);
  // Clamping comes before the narrowing, which would otherwise wrap: 65736 would become 200 and
  // pass for a success.
  const auto status = static_cast<std::uint16_t>(std::clamp<long>(response->status, 0, 65535));
  // The clock is read after the exchange, so the wait for the answer counts against the expiry.
  auto url = tts::voice_stream_url(status, response->body, tts::wall_clock_ms());
  if (url) return std::move(*url);
  if (url.error().refused_text) return std::unexpected("this reply: " + url.error().text);
  return std::unexpected(std::move(url.error().text));
}

std::expected<std::string, std::string> speak_stream(const AppHandle& app, std::string_view text) {
  return speak_stream(app, text, process_auth());
}

}  // namespace vantu::lib
