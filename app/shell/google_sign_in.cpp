/*
 * Signs the user in with Google through the browser and makes the result the program's session.
 * sign_in claims a flag so that one attempt runs at a time, and run_sign_in takes the steps in
 * order: a loopback listener and authorization URL, the code from the browser's redirect, that
 * code traded for a Google ID token, and the token traded for a Firebase session.
 * adopt_signed_in_account then binds the store's owner and installs the session under one lock.
 * Steps report failures as internal text, whose opening words sign_in_error_message turns into
 * what the user reads.
 */
#include "app/shell/google_sign_in.h"

#include <array>

#include "app/accounts/entry.h"
#include "app/accounts/tokens.h"
#include "app/capture/run/control.h"
#include "app/net/forms.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/accounts/service_client.h"
#include "core/base/ids.h"
#include "core/permissions/permissions.h"
#include "core/store/store.h"
#include "shared/base/unicode.h"

namespace vantu::firebase_auth {

namespace {

constexpr std::string_view kLogTarget = "vantu_lib::firebase_auth";
constexpr std::string_view kNoIdToken = "Google returned no id_token. The consent scope must include `openid`.";
// refused() writes this prefix and sign_in_error_message matches it, then looks at the first
// character of the status that follows.
constexpr std::string_view kRefused = "Google refused the sign-in (";

std::string refused(long status) { return std::string(kRefused) + sync_loop::status_text(status) + ")"; }

// The transport's text with every trace of the key taken out: the request
// address carries it and must never reach a message or the log.
std::string without_key(std::string text, std::string_view key) {
  // Both spellings are searched, since the URL holds the key percent-encoded, which differs from
  // the raw key when it has reserved characters. An empty secret is skipped because find would
  // match it at every position and the loop would not end.
  for (const std::string& secret : {std::string(key), net::url_encode(key)}) {
    if (secret.empty()) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

// expiresIn comes as a string, not a number; run_sign_in passes it through token_lifetime to get
// seconds.
const json::Field<IdpResponse> kIdpFields[] = {
    json::field("idToken", &IdpResponse::id_token, json::read_string),
    json::field("refreshToken", &IdpResponse::refresh_token, json::read_string),
    json::field("expiresIn", &IdpResponse::expires_in, json::read_string),
    json::field("localId", &IdpResponse::local_id, json::read_string),
};

// The state before the browser opens. The wait for the user can be long, so these values are kept
// from the start of the attempt and not read again after it.
struct Started {
  std::optional<std::string> previous_uid;
  std::uint64_t generation = 0;
};

// Returns at the first step that fails. The owner and session are not touched before
// adopt_signed_in_account, so an attempt abandoned in the browser leaves the current account in
// place.
std::expected<SignInResult, std::string> run_sign_in(const lib::AppHandle& app, AuthCoordinator& auth,
                                                     const SignInOptions& options) {
  lib::dismiss_widget(app);
  auto config = client_config();
  if (!config) {
    logging::logger(logging::kLibTarget)->warn("sign-in: needs VANTU_FIREBASE_CLIENT_ID / _SECRET / _API_KEY");
    return std::unexpected(not_configured_text());
  }
  Started started{session_uid(auth), auth.generation.load()};

  auto authorization = build_authorize_url(*config);
  if (!authorization) return std::unexpected(authorization.error());
  auto code = oauth_loopback::open_and_wait_for_code(
      app, authorization->url, std::move(authorization->listener), authorization->state, oauth_loopback::kSignedInPage,
      options.redirect_deadline, "could not open the browser: ");
  if (!code) return std::unexpected(code.error());
  net::HttpClient http;

  // The verifier and port must be the ones behind the authorization URL: Google checks the
  // verifier against the challenge sent there, and the redirect address against the one sent
  // there.
  auto google_token = exchange_code(http, *config, *code, authorization->verifier, authorization->port);
  if (!google_token) return std::unexpected(google_token.error());
  auto idp = sign_in_with_idp(http, *config, *google_token);
  if (!idp) return std::unexpected(idp.error());

  AuthSession session{idp->id_token, idp->local_id, email_from_id_token(idp->id_token),
                      auth.clock() + std::chrono::seconds(token_lifetime(idp->expires_in))};
  // Copied now because the session is moved away below, while the result still needs the uid.
  const std::string uid = session.uid;
  // An empty previous_uid also counts as different, so a first sign-in dismisses the widget here
  // yet reports switched as false. Going from account A to B does both; signing in again as A does
  // neither.
  if (started.previous_uid != uid) lib::dismiss_widget(app);
  auto adopted = adopt_signed_in_account(auth, app.state().store, std::move(session), std::move(idp->refresh_token),
                                         started.generation);
  if (!adopted) return std::unexpected(adopted.error());
  return SignInResult{uid, started.previous_uid.has_value() && *started.previous_uid != uid};
}

}  // namespace

std::optional<std::string> builtin_client_value(std::string_view name) {
  std::string value = lib::builtin_config_value(name);
  // The view points into value, so the result is copied out of it. A value of nothing but
  // whitespace counts as absent.
  std::string_view trimmed = unicode::trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<FirebaseConfig> client_config() {
  auto client_id = lib::read_config_var(kClientIdVariable);
  auto client_secret = lib::read_config_var(kClientSecretVariable);
  auto api_key = lib::read_config_var(kApiKeyVariable);
  // The three credentials have no default: if one is absent there is no configuration, and
  // run_sign_in stops before it opens a listener or the browser. The addresses below do have
  // defaults, but one that configured_base_url does not yield has the same effect.
  if (!client_id || !client_secret || !api_key) return std::nullopt;
  auto auth_url = lib::configured_base_url(kAuthUrlVariable, kAuthUrlDefault);
  auto token_url = lib::configured_base_url(kTokenUrlVariable, kTokenUrlDefault);
  auto identity_url = lib::configured_base_url(kIdentityUrlVariable, kIdentityUrlDefault);
  if (!auth_url || !token_url || !identity_url) return std::nullopt;
  auto provider = lib::read_config_var(kProviderIdVariable);
  return FirebaseConfig{std::move(*client_id), std::move(*client_secret), std::move(*api_key), std::move(*auth_url),
                        std::move(*token_url),  std::move(*identity_url),  provider ? std::string(unicode::trim(*provider))
                                                                                     : std::string(kProviderIdDefault)};
}

std::string not_configured_text() {
  auto site = lib::web_site_url();
  std::string where = site ? *site : std::string("the Vantu website");
  return "This copy of Vantu was built without the sign-in configuration, so sharing and sync are off here. "
         "Reinstall from " +
         where + " to get one that has it.";
}

std::expected<LoopbackAuthorization, std::string> build_authorize_url(const FirebaseConfig& config) {
  // The listener comes first because the redirect address contains its port. It is handed on open,
  // so the port stays held while the user is in the browser.
  auto listening = oauth_loopback::listen_for_redirect();
  if (!listening) return std::unexpected(std::move(listening.error()));
  auto pkce = oauth_loopback::pkce_pair();
  std::string state = ids::new_ulid();
  std::string redirect = oauth_loopback::redirect_uri(listening->port);
  // The query is joined with a plain "?", so auth_url must not carry one of its own. The openid
  // scope makes Google return the id_token that read_token_answer requires, and select_account
  // shows the account chooser even when the browser is already signed in, so the user can switch.
  std::string url = config.auth_url + "?" +
                    net::form_encode({{"client_id", config.client_id},
                                      {"redirect_uri", redirect},
                                      {"response_type", "code"},
                                      {"scope", "openid email profile"},
                                      {"code_challenge", pkce.challenge},
                                      {"code_challenge_method", "S256"},
                                      {"state", state},
                                      {"prompt", "select_account"}});
  return LoopbackAuthorization{std::move(url), std::move(pkce.verifier), std::move(state), std::move(listening->listener),
                               listening->port};
}

std::expected<std::string, std::string> exchange_code(const net::HttpClient& http, const FirebaseConfig& config,
                                                      std::string_view code, std::string_view verifier,
                                                      std::uint16_t port) {
  std::string redirect = oauth_loopback::redirect_uri(port);
  net::HttpRequest request;
  request.method = "POST";
  request.url = config.token_url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = net::form_encode({{"code", code},
                                   {"client_id", config.client_id},
                                   {"client_secret", config.client_secret},
                                   {"code_verifier", verifier},
                                   {"grant_type", "authorization_code"},
                                   {"redirect_uri", redirect}});
  request.timeout = kRequestTimeout;
  auto answer = http.exchange(request);
  if (!answer) {
    // The two prefixes lead to different messages: an answer that arrived but broke off is
    // reported as unreadable, no answer at all as a connection problem.
    return std::unexpected((answer.error().answered ? "token exchange body: " : "token exchange: ") +
                           answer.error().text);
  }
  return read_token_answer(answer->status, answer->body);
}

std::expected<std::string, std::string> read_token_answer(long status, std::string_view body) {
  // The body is parsed before the status is looked at, so a 502 with an HTML page is reported as
  // an unreadable body, while a 400 with a JSON body is reported as refused.
  auto node = json::parse_node(body);
  if (!node) return std::unexpected("token exchange body: " + node.error().text(body));
  if (status < 200 || status > 299) return std::unexpected(refused(status));
  const json::Node* id_token = node->is_object() ? node->find("id_token") : nullptr;
  if (!id_token || !id_token->is_string()) return std::unexpected(std::string(kNoIdToken));
  return id_token->as_string();
}

std::expected<IdpResponse, std::string> sign_in_with_idp(const net::HttpClient& http, const FirebaseConfig& config,
                                                         std::string_view google_id_token) {
  json::Value body = json::Value::object();
  // postBody is itself form-encoded text inside the JSON. The ID token goes in unescaped because a
  // JWT has only letters, digits, "-", "_" and ".".
  body["postBody"] = "id_token=" + std::string(google_id_token) + "&providerId=" + config.provider_id;
  body["requestUri"] = "http://localhost";
  body["returnIdpCredential"] = true;
  body["returnSecureToken"] = true;
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::string(sync_loop::trim_base(config.identity_url)) +
                "/accounts:signInWithIdp?key=" + net::url_encode(config.api_key);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::dump(body);
  request.timeout = kRequestTimeout;
  // A body that cannot be read arrives as empty text instead of an error, so the status still
  // decides: a 403 is reported as refused, and a 200 goes on to fail in read_idp_response.
  request.answer_broken_bodies = true;
  auto answer = http.send(request);
  if (!answer) return std::unexpected("could not reach Google: " + without_key(answer.error(), config.api_key));
  const std::string& text = answer->body;  // empty when it could not be read
  if (answer->status < 200 || answer->status > 299) {
    // Only the status and the body's length are logged, never the body's text.
    logging::logger(kLogTarget)
        ->error("firebase sign-in refused ({}): {}-character body", sync_loop::status_text(answer->status),
                unicode::char_count(text));
    return std::unexpected(refused(answer->status));
  }
  return read_idp_response(text);
}

std::expected<IdpResponse, std::string> read_idp_response(std::string_view body) {
  auto node = json::parse_node(body);
  if (!node) return std::unexpected("unreadable answer from Google: " + node.error().text(body));
  auto read = json::read_record<IdpResponse>(*node, kIdpFields, {"struct IdpResponse", "struct IdpResponse with 4 elements"});
  if (!read) return std::unexpected("unreadable answer from Google: " + read.error().text(body));
  return std::move(*read);
}

std::expected<void, std::string> adopt_signed_in_account(AuthCoordinator& auth, lib::Guarded<store::Store>& store,
                                                         AuthSession session, std::string refresh_token,
                                                         std::uint64_t start_generation) {
  // Held to the end of the function, so no other holder of this lock sees the new owner before the
  // session is installed or the old owner is restored.
  auto locked = store.lock();
  // The inner SELECT is a scalar, so there is one row even when the table has none with id 1; its
  // value is then NULL, meaning no previous owner.
  auto previous = store::query_row(*locked, "SELECT (SELECT uid FROM project_access_owner WHERE id=1)",
                                   [](const store::Row& row) { return row.opt_text(0); });
  if (!previous) return store::as_failure(previous.error());
  const std::string uid = session.uid;
  if (auto bound = permissions::set_owner_uid(*locked, uid); !bound) return store::as_failure(bound.error());
  auto installed = install_session(auth, start_generation, std::move(session), std::move(refresh_token));
  if (installed) return {};
  // The session was not installed, so the owner goes back to what it was, including none. The
  // caller gets the install error, with the restore error added when that fails too.
  auto restored = permissions::set_owner_uid(*locked, *previous);
  if (restored) return std::unexpected(installed.error());
  return std::unexpected(installed.error() + " Project access could not be restored: " +
                         store::sqlite_error_message(restored.error()));
}

// Matches on how the internal text begins, so those openings are a contract with the steps that
// write them: reword one there and its message here no longer applies.
std::string sign_in_error_message(std::string_view internal) {
  auto begins = [&](std::string_view prefix) { return internal.starts_with(prefix); };
  if (begins("consent timed out")) {
    return "Sign-in timed out waiting for your browser. Try again, and finish in the browser within 3 minutes.";
  }
  if (begins(oauth_loopback::kProviderReturned)) {
    if (internal.substr(oauth_loopback::kProviderReturned.size()).find("access_denied") != std::string_view::npos) {
      return "Sign-in was cancelled in the browser.";
    }
    return "Google didn't finish signing you in. Try again.";
  }
  if (begins("token exchange body:") || begins("unreadable answer from Google")) {
    return "Google sent back an answer Vantu couldn't read. Try again.";
  }
  if (begins("token exchange:") || begins("could not reach Google")) {
    return "Vantu couldn't reach Google. Check your connection and try again.";
  }
  if (begins(kRefused)) {
    // Relies on status_text beginning with the number: "Google refused the sign-in (503" gives the
    // advice to wait a minute, a 400 the plain refusal.
    if (internal.substr(kRefused.size()).starts_with('5')) {
      return "Google is having trouble signing you in right now. Try again in a minute.";
    }
    return "Google didn't accept the sign-in. Try again.";
  }
  if (begins("could not open the browser")) {
    return "Vantu couldn't open your browser. Check your default browser and try again.";
  }
  constexpr std::array<std::string_view, 5> kUnfinished = {"Google returned no id_token", "loopback ", "consent wait",
                                                           "malformed redirect", "redirect carried no auth code"};
  for (auto prefix : kUnfinished) {
    if (begins(prefix)) return "Sign-in couldn't finish on this computer. Try again.";
  }
  // Text with no known opening goes to the user unchanged, such as the one from
  // not_configured_text, which is already written for them.
  return std::string(internal);
}

json::Value to_json(const SignInResult& result) {
  json::Value out = json::Value::object();
  out["uid"] = result.uid;
  out["switched"] = result.switched;
  return out;
}

std::expected<SignInResult, std::string> sign_in(const lib::AppHandle& app, AuthCoordinator& auth,
                                                 const SignInOptions& options) {
  lib::AppState& state = app.state();
  // A second caller returns here, before FlagRelease exists, so it cannot clear the flag that the
  // running attempt holds.
  if (!lib::claim_flag(state.signing_in)) return std::unexpected(std::string(kSignInBusy));
  // The lambda bounds the flag's life: it is released before auth-changed is emitted, so a sign-in
  // started in response to the event is not turned away as busy.
  auto outcome = [&]() -> std::expected<SignInResult, std::string> {
    lib::FlagRelease release(state.signing_in);
    std::expected<SignInResult, std::string> result;
    // An exception from a step becomes an ordinary failure, logged and returned like the others.
    try {
      result = run_sign_in(app, auth, options);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("sign-in failed unexpectedly: ") + e.what());
    }
    if (!result) {
      // The log keeps the internal text; the caller gets only the user's message.
      logging::logger(logging::kLibTarget)->warn("firebase sign-in failed: {}", result.error());
      return std::unexpected(sign_in_error_message(result.error()));
    }
    return result;
  }();
  if (!outcome) return outcome;
  // Reached on success alone. The session is already installed, so the result of emit is ignored
  // and a failed event does not fail the sign-in.
  json::Value payload = json::Value::object();
  payload["uid"] = outcome->uid;
  (void)app.emit("auth-changed", payload);
  return outcome;
}

}  // namespace vantu::firebase_auth
