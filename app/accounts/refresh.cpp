#include "app/accounts/refresh.h"

#include <array>
#include <cassert>

#include "app/accounts/tokens.h"
#include "app/net/forms.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/logging.h"
#include "shared/base/json.h"

namespace vantu::auth_coordinator {

namespace {

constexpr std::string_view kLogTarget = "vantu_lib::firebase_auth::auth_coordinator";

constexpr std::array<std::string_view, 5> kSessionEndingCodes = {
    "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN", "MISSING_REFRESH_TOKEN"};

enum class Outcome { Failed, Ended, NewSession };

struct Classified {
  Outcome outcome = Outcome::Failed;
  AuthSession session;
  std::string refresh_token;
};

Classified classify(AuthCoordinator& auth, const std::expected<net::HttpResponse, std::string>& answer) {
  if (!answer) return {};
  const auto& body = answer->body;
  if (answer->status < 200 || answer->status > 299) {
    for (auto code : kSessionEndingCodes) {
      if (body.find(code) != std::string::npos) return {Outcome::Ended, {}, {}};
    }
    return {};
  }
  auto read = read_refresh_answer(body);
  if (!read) return {};
  auto lifetime = std::chrono::seconds(firebase_auth::token_lifetime(read->expires_in));
  AuthSession session{read->id_token, read->user_id, firebase_auth::email_from_id_token(read->id_token),
                      auth.clock() + lifetime};
  return {Outcome::NewSession, std::move(session), std::move(read->refresh_token)};
}

std::expected<net::HttpResponse, std::string> send_refresh(const net::HttpClient& http, std::string_view api_key,
                                                           std::string_view refresh_token) {
  auto endpoint = secure_token_endpoint();
  if (!endpoint) return std::unexpected("the secure-token address is not accepted");
  net::HttpRequest request;
  request.method = "POST";
  request.url = *endpoint + "?key=" + net::url_encode(api_key);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = net::form_encode({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}});
  request.timeout = kRefreshTimeout;
  return http.send(request);
}

class RefreshTurn {
 public:
  explicit RefreshTurn(TicketLock& lock) : lock_(lock) { lock_.lock(); }
  ~RefreshTurn() { lock_.unlock(); }
  RefreshTurn(const RefreshTurn&) = delete;
  RefreshTurn& operator=(const RefreshTurn&) = delete;

 private:
  TicketLock& lock_;
};

}  // namespace

std::optional<RefreshAnswer> read_refresh_answer(std::string_view body) {
  auto node = json::parse_node(body);
  if (!node || !node->is_object()) return std::nullopt;
  RefreshAnswer answer;
  std::array<std::pair<std::string_view, std::string*>, 4> fields = {{{"id_token", &answer.id_token},
                                                                      {"refresh_token", &answer.refresh_token},
                                                                      {"expires_in", &answer.expires_in},
                                                                      {"user_id", &answer.user_id}}};
  std::array<bool, 4> seen{};
  for (const auto& [name, value] : node->members()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (name != fields[i].first) continue;
      if (seen[i] || !value.is_string()) return std::nullopt;
      seen[i] = true;
      *fields[i].second = value.as_string();
    }
  }
  for (bool s : seen) {
    if (!s) return std::nullopt;
  }
  return answer;
}

std::optional<std::string> secure_token_endpoint() {
  auto base = lib::configured_base_url("VANTU_SECURE_TOKEN_URL", kSecureTokenDefault);
  if (!base) return std::nullopt;
  std::string_view trimmed = *base;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed) + "/token";
}

std::optional<std::string> fresh_id_token(AuthCoordinator& auth, std::unique_ptr<net::HttpClient> http,
                                          std::string_view api_key) {
  assert(auth_locks_held_by_this_thread() == 0 && "fresh_id_token called while holding an account or session lock");
  auto log = logging::logger(kLogTarget);
  net::KeychainEntry& entry = net::firebase_refresh_entry();

  // First look.
  std::uint64_t g1 = 0;
  std::optional<std::string> u1;
  {
    AccountLock account(auth);
    SessionLock session(auth);
    if (auth.session_unusable) return std::nullopt;
    if (auth.session && session_is_fresh(*auth.session, auth.clock())) return auth.session->id_token;
    g1 = auth.generation.load();
    if (auth.session) u1 = auth.session->uid;
  }
  if (!net::keychain_get(entry)) return std::nullopt;

  RefreshTurn turn(auth.refresh_lock);
  // Second look: a refresh that ran while this call waited may have done the work.
  std::uint64_t g2 = 0;
  std::optional<std::string> u2;
  std::string token;
  {
    AccountLock account(auth);
    SessionLock session(auth);
    if (auth.session_unusable) return std::nullopt;
    if (auth.session) u2 = auth.session->uid;
    if (auth.generation.load() != g1) return std::nullopt;
    if (u1 && u2 != u1) return std::nullopt;
    if (auth.session && session_is_fresh(*auth.session, auth.clock())) return auth.session->id_token;
    g2 = auth.generation.load();
    auto stored = net::keychain_get(entry);
    if (!stored) return std::nullopt;
    token = std::move(*stored);
  }

  auto started = std::chrono::steady_clock::now();
  log->info("sign-in: refreshing the session");
  Classified result = classify(auth, send_refresh(*http, api_key, token));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log->info("sign-in: refresh {} after {} ms", result.outcome == Outcome::NewSession ? "done" : "failed",
            elapsed.count());
  http.reset();
  if (result.outcome == Outcome::Failed) return std::nullopt;

  // Commit, only for the account the refresh began for.
  AccountLock account(auth);
  SessionLock session(auth);
  if (auth.session_unusable) return std::nullopt;
  std::optional<std::string> current_uid;
  if (auth.session) current_uid = auth.session->uid;
  auto stored = net::keychain_get(entry);
  bool unchanged = auth.generation.load() == g2 && current_uid == u2 && stored && *stored == token;
  if (!unchanged) return std::nullopt;

  if (result.outcome == Outcome::NewSession) {
    if (u2 && result.session.uid != *u2) return std::nullopt;
    if (!net::keychain_set(entry, result.refresh_token)) return std::nullopt;
    std::string id_token = result.session.id_token;
    auth.session = std::move(result.session);
    return id_token;
  }

  // The identity service says the refresh token is dead.
  auth.generation.fetch_add(1);
  session.unlock();
  if (net::keychain_delete(entry)) {
    SessionLock again(auth);
    if (!auth.session_unusable) auth.session.reset();
  }
  log->error("could not refresh the sign-in: {}", kSessionExpired);
  return std::nullopt;
}

}  // namespace vantu::auth_coordinator
