/*
 * Sends the two key requests to the sync service and turns each outcome into a value or a sentence
 * for the user. Minting and revoking share key_request, which obtains the address and token, sends
 * the request and accepts only a 2xx status; minting then goes on to read the body. Nothing is
 * kept between calls, and no error text quotes the body of an answer.
 */
#include "app/integrations/mcp_keys.h"

#include <memory>
#include <utility>

#include "app/net/http_client.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/accounts/service_client.h"

namespace vantu::mcp_keys {

namespace {

constexpr json::RecordShape kAnswerShape{"struct Answer", "struct Answer with 1 element"};

// Built on the first call and then shared; C++ makes the initialisation of a local static safe
// when several threads arrive at once.
const std::vector<json::Field<Answer>>& answer_fields() {
  static const std::vector<json::Field<Answer>> fields = {json::field("key", &Answer::key, json::read_string)};
  return fields;
}

// The answer's head of a key request with the account's token; the body is
// read only for a mint.
std::expected<net::HttpResponse, std::string> key_request(const lib::AppHandle& app, AuthCoordinator& auth,
                                                          std::chrono::milliseconds token_wait, bool mint) {
  // Comes first because it yields both the address and the token; when it fails, no request is
  // sent.
  auto endpoint = sharing::service_endpoint(app, auth, sharing::sync_url_setting(app), token_wait);
  if (!endpoint) return std::unexpected(std::string(sharing::unavailable_text(endpoint.error())));
  net::HttpRequest request;
  request.method = mint ? "POST" : "DELETE";
  request.url = std::string(sync_loop::trim_base(endpoint->base)) + "/mcp/key";
  request.headers = {{"Authorization", "Bearer " + endpoint->id_token}};
  if (mint) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = "{}";
  }
  request.timeout = kRequestTimeout;
  request.max_body_bytes = sharing::kMaxAnswerBytes;
  // A damaged body then arrives as an answer with body_fault set, so the status can still be
  // judged. Revoking ignores the fault, while minting reports it.
  request.answer_broken_bodies = true;
  // The copied pointer keeps the client alive for the whole request; without a shared client, one
  // is made for this call.
  std::shared_ptr<net::HttpClient> http = app.state().http;
  if (!http) http = std::make_shared<net::HttpClient>();
  auto answer = http->send(request);
  if (!answer) return std::unexpected("Could not reach the service: " + answer.error());
  // Redirects such as 304 count as refusals too. Only the status goes into the text, because the
  // body may hold anything, even a key.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected("The service refused (" + sync_loop::status_text(answer->status) + ").");
  }
  return std::move(*answer);
}

}  // namespace

std::expected<Answer, std::string> read_answer(std::string_view text) {
  return json::read_record_text<Answer>(text, answer_fields(), kAnswerShape);
}

std::string endpoint_address(const std::optional<std::string>& sync_url) {
  auto base = lib::sync_service_url(sync_url);
  // The view points into base, which therefore has to outlive the expression. Without a service
  // the view is empty and "/mcp" remains.
  return std::string(sync_loop::trim_base(base ? std::string_view(*base) : std::string_view())) + "/mcp";
}

std::expected<std::string, std::string> mint_key(const lib::AppHandle& app, AuthCoordinator& auth,
                                                 std::chrono::milliseconds token_wait) {
  auto answer = key_request(app, auth, token_wait, true);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Has to precede the parsing, since a damaged body may be cut short and would otherwise be
  // reported as a JSON error.
  if (answer->body_fault) return std::unexpected("Unreadable answer: " + *answer->body_fault);
  // The reader's errors quote positions and expectations, never the text.
  auto read = read_answer(answer->body);
  if (!read) return std::unexpected("Unreadable answer: " + read.error());
  return std::move(read->key);
}

std::expected<void, std::string> revoke_keys(const lib::AppHandle& app, AuthCoordinator& auth,
                                             std::chrono::milliseconds token_wait) {
  auto answer = key_request(app, auth, token_wait, false);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

}  // namespace vantu::mcp_keys
