/*
 * Carries one feedback request from the account check to a JSON value or a Failure. request()
 * stamps the account, refuses bad input locally and hands the rest to send() under a deadline;
 * send() fetches the token, makes the HTTP exchange and lets read_answer() sort the result. The
 * stamp is compared again after each step that may take long, so an answer is not given to a page
 * whose account has changed. restore_session() uses the same deadline helper to renew a stored
 * sign-in.
 */
#include "app/feedback/channel.h"

#include <memory>
#include <new>
#include <stop_token>
#include <utility>

#include "app/accounts/entry.h"
#include "app/feedback/deadline.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/app_context.h"
#include "app/base/config.h"

namespace vantu::feedback {

namespace {

using Outcome = std::expected<json::Value, Failure>;

Outcome account_changed() { return std::unexpected(Failure::local(kAccountChanged)); }

// The resource's address; none when the base is not an absolute URL.
std::optional<std::string> feedback_url(std::string_view base, const std::optional<std::string>& request_id) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // Trailing slashes are gone by now, so a base ending in "///" still gives a single slash before
  // "feedback".
  if (!shell::url_origin(base)) return std::nullopt;
  std::string url = std::string(base) + "/feedback";
  if (request_id) url += "?request_id=" + *request_id;  // 0-9 a-f: nothing to escape
  return url;
}

// Steps that wait on the network: the token, the request, the answer.
Outcome send(AuthCoordinator& auth, const AccountStamp& stamp, const Exchange& exchange, const std::string& body,
             const net::HttpClient& client, std::stop_token stop) {
  auto token = firebase_auth::id_token_blocking(auth);
  // Fetching the token may wait on the network. The account is compared before the token is looked
  // at, so a sign-out in the meantime is reported as a changed account and not as a failed token.
  if (!check_account(auth, stamp)) return account_changed();
  if (!token) return std::unexpected(Failure::from_service(401, nullptr));

  auto url = feedback_url(exchange.base_url, exchange.request_id);
  if (!url) {
    return std::unexpected(Failure::from_service(503, json::Value{{"error", {{"code", "feedback_not_configured"}}}}));
  }
  net::HttpRequest request;
  request.method = exchange.method == Method::Post ? "POST" : "GET";
  request.url = std::move(*url);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (exchange.body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
  }
  request.timeout = kDeadline;
  request.max_body_bytes = kMaxBytes;
  // Lets an answer with a broken body come back as an answer with body_fault set, so that too
  // large and interrupted can be told apart from no answer.
  request.answer_broken_bodies = true;
  request.binary_body = true;

  auto answer = client.exchange(request, std::move(stop));
  // Without an answer it is unknown whether the service acted on the request, hence "not
  // confirmed" and not a refusal.
  if (!answer) return std::unexpected(Failure::local(kNotConfirmed));
  if (answer->body_fault) return std::unexpected(Failure::local(answer->body_too_large ? kTooLarge : kInterrupted));
  // The account may have changed while the service was answering; its data must not reach the next
  // one.
  if (!check_account(auth, stamp)) return account_changed();
  return read_answer(answer->status, exchange.request_id.has_value(), answer->body);
}

}  // namespace

std::optional<AccountStamp> stamp_account(AuthCoordinator& auth) {
  AccountLock account(auth);
  AccountStamp stamp = auth_coordinator::take_stamp(auth);
  if (!stamp.owner_uid) return std::nullopt;
  return stamp;
}

bool check_account(AuthCoordinator& auth, const AccountStamp& stamp) {
  AccountLock account(auth);
  // A stamp without an owner matches nothing, not even a signed-out session.
  return stamp.owner_uid && auth_coordinator::check_same_account(auth, stamp).has_value();
}

bool valid_request_id(std::string_view id) {
  // feedback_url() puts the id into the query unescaped and relies on this check. Upper-case hex
  // is refused as well.
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<json::Value, Failure> read_answer(long status, bool lookup, std::string_view body) {
  // Decided before the body is parsed, so its content does not matter. A list answered 404 goes on
  // to the refusal below.
  if (status == 404 && lookup) return json::Value(nullptr);
  auto parsed = json::parse(body);
  // Text that does not parse becomes null, so garbage and a literal null are treated alike.
  json::Value value = parsed ? std::move(*parsed) : json::Value(nullptr);
  if (status >= 200 && status <= 299) {
    if (value.is_null()) return std::unexpected(Failure::local(kUnreadable));
    return value;
  }
  // A status outside 16 bits, such as 70000, becomes 0 instead of wrapping to another code.
  auto code = status >= 0 && status <= 0xFFFF ? static_cast<std::uint16_t>(status) : std::uint16_t{0};
  return std::unexpected(Failure::from_service(code, value));
}

std::expected<json::Value, Failure> request(AuthCoordinator& auth, Exchange exchange,
                                            std::chrono::milliseconds deadline) {
  auto stamp = stamp_account(auth);
  // stamp_account() returns a stamp only with an owner, which makes the double dereference valid.
  if (!stamp || *stamp->owner_uid != exchange.owner_uid) return account_changed();

  // Shared, because an exchange abandoned at the deadline still uses the client after this
  // function has returned.
  std::shared_ptr<net::HttpClient> client;
  try {
    net::HttpClientOptions options;
    options.timeout = kDeadline;
    options.max_body_bytes = kMaxBytes;
    options.follow_redirects = false;
    client = std::make_shared<net::HttpClient>(std::move(options));
  } catch (const std::exception&) {
    return std::unexpected(Failure::local(kCouldNotConnect));
  }
  if (!check_account(auth, *stamp)) return account_changed();

  // Refused here with the status the service would use for it, before a token is fetched.
  if (exchange.request_id && !valid_request_id(*exchange.request_id)) {
    return std::unexpected(Failure::from_service(400, nullptr));
  }
  std::string body;
  if (exchange.body) {
    body = json::dump(*exchange.body);
    // A body of exactly kMaxBytes passes.
    if (body.size() > kMaxBytes) return std::unexpected(Failure::from_service(413, nullptr));
  }

  // The stamp, exchange and body are moved or copied into the task, since it may outlive this
  // call's locals.
  auto outcome = within<Outcome>(
      deadline, [&auth, stamp = *stamp, exchange = std::move(exchange), body = std::move(body),
                 client](std::stop_token stop) { return send(auth, stamp, exchange, body, *client, std::move(stop)); });
  // An empty outer value means the deadline passed; the inner one holds the exchange's own result.
  if (!outcome) return std::unexpected(Failure::local(kTimedOut));
  return std::move(*outcome);
}

void restore_session(AuthCoordinator& auth, std::chrono::milliseconds deadline) {
  if (firebase_auth::session_uid(auth)) return;
  if (!net::keychain_get(net::firebase_refresh_entry())) return;
  auto key = lib::read_config_var(firebase_auth::kApiKeyVariable);
  if (!key) return;
  (void)within<bool>(deadline, [&auth, key = std::move(*key)](std::stop_token) {
    // The key is owned by the task for the same reason as in request(): the wait may end first.
    return firebase_auth::id_token(auth, key).has_value();
  });
}

}  // namespace vantu::feedback
