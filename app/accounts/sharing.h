// How the sharing commands talk to the sync service: one request per command,
// outside the sync loop, on the program's shared HTTP client, with the
// signed-in account's id token as the bearer credential.
//
// This module decides where a request goes and with which token (or the one
// reason sharing cannot work right now), sends it, and turns every failure
// into one sentence for the user. It writes nothing and keeps no state; the
// token names the account, so nothing here checks the account itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shared/base/json.h"

namespace vantu {
struct AuthCoordinator;
}
namespace vantu::lib {
class AppHandle;
}
namespace vantu::net {
class HttpClient;
}

namespace vantu::sharing {

inline constexpr std::string_view kLogTarget = "vantu_lib::sharing";
inline constexpr std::chrono::seconds kTokenWait{10};
inline constexpr std::chrono::seconds kRequestTimeout{10};
// No sharing answer or invitation record comes near this; a bigger one is
// broken or hostile, and reading it whole would only exhaust memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{4} << 20;
inline constexpr std::string_view kUnreadablePrefix = "unreadable answer from the service: ";

// Why there is no endpoint; each reason has one fixed sentence.
enum class SharingUnavailable { no_service, signed_out, sign_in_timed_out };

// The reason's sentence, as a command returns it.
std::string_view unavailable_text(SharingUnavailable reason);

// Where one command's request goes and the token it sends; lives for one
// command and is never stored.
struct SharingEndpoint {
  std::string base;  // as lib::sync_service_url gave it; may end in "/"
  std::string id_token;
};

// The sync service's address for the `sync_url` setting and a fresh id token
// of the signed-in account. The token is fetched on the blocking pool; when
// it has not come after `wait` the answer is sign_in_timed_out, and a refresh
// still running finishes on its own and keeps its session. No address: a
// warning is logged and no token is asked for.
std::expected<SharingEndpoint, SharingUnavailable> service_endpoint(
    const lib::AppHandle& app, AuthCoordinator& auth, const std::optional<std::string>& sync_url,
    std::chrono::milliseconds wait = kTokenWait);

// The same on the calling thread, without a time limit: never
// sign_in_timed_out. For callers that are not command tasks.
std::expected<SharingEndpoint, SharingUnavailable> service_endpoint_blocking(
    AuthCoordinator& auth, const std::optional<std::string>& sync_url);

// The `sync_url` setting, copied out under the settings lock.
std::optional<std::string> sync_url_setting(const lib::AppHandle& app);

// base (its trailing "/" removed) + path + "?project_id=" + the encoded id +
// suffix unchanged (empty, or beginning "&").
std::string project_url(std::string_view base, std::string_view path, std::string_view project_id,
                        std::string_view suffix);
// project_url for "/invite/status", then "&token=" and the encoded token.
std::string invite_status_url(std::string_view base, std::string_view project_id, std::string_view token);

// The sentence for not reaching the service or not reading its answer; on
// "/invite" it warns that the invitation may exist already.
std::string request_error_prefix(std::string_view path, std::string_view error);
// The sentence for a refusal with `status` and the answer's `body`.
std::string service_error_message(std::string_view path, int status, std::string_view body);

// A query value of an invitation link with its %XX escapes decoded ("+"
// stays "+"); none for a broken escape or a result that is not UTF-8. Like
// an ordinary integer parse, an escape may be "+" and one hex digit.
std::optional<std::string> percent_decode(std::string_view text);

// One request a command hands to send_service_request.
struct ServiceRequest {
  std::string method = "POST";
  std::string path{};  // "/invite", "/accept" ...
  std::string project_id{};
  std::string suffix{};  // appended after the encoded project id
  std::optional<json::Value> body{};
  // Replaces the URL built from the parts above (the delivery query).
  std::optional<std::string> url{};
  // A 404 answers at once with no body, whatever came after its head.
  bool not_found_unread = false;
};

// What came back: the status and the whole body as text.
struct ServiceAnswer {
  int status = 0;
  std::string body;
};

// Sends the request (10 s, Bearer token, "x-vantu-sync-version: 4", the body
// as JSON) and reads the whole answer up to kMaxAnswerBytes. A transport or
// reading failure is request_error_prefix's sentence; any status answers.
std::expected<ServiceAnswer, std::string> exchange(const net::HttpClient& http, const SharingEndpoint& endpoint,
                                                   const ServiceRequest& request);

// The one request step: exchange, then a 2xx body read by `read` (text ->
// expected<T, reader's text>, failing as "unreadable answer from the
// service: ..."), any other status service_error_message's sentence.
template <class Read>
auto send_service_request(const net::HttpClient& http, const SharingEndpoint& endpoint,
                          const ServiceRequest& request, Read&& read)
    -> std::expected<typename std::invoke_result_t<Read&, std::string_view>::value_type, std::string> {
  auto answer = exchange(http, endpoint, request);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(service_error_message(request.path, answer->status, answer->body));
  }
  auto value = read(std::string_view(answer->body));
  if (!value) return std::unexpected(std::string(kUnreadablePrefix) + value.error());
  return std::move(*value);
}

// Any JSON value filling the text, for the answers passed on or dropped as
// they came.
std::expected<json::Value, std::string> read_any_json(std::string_view text);

}  // namespace vantu::sharing
