/*
 * Plays a whole Google sign-in on loopback HTTP, together with the browser that walks through it.
 * The authorisation page checks its query and redirects with a code; the token exchange checks
 * that code against what it was issued for and creates a Google id token; the identity sign-in
 * accepts the latest such token and answers with the account's tokens. The refresh endpoint stands
 * apart: it answers from a script and can be held. Handlers and tests share Impl under one mutex.
 * FakeBrowser visits the authorisation page on a thread of its own and delivers the redirect over
 * a raw socket.
 */
#include "testing/fake_identity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/base/crypto.h"

namespace vantu::testing {

namespace {

// Collects bytes in bits and emits a character for every six, without padding at the end. "M" is
// 01001101: the first six bits are 19, "T", and the remaining 01 is shifted up to 010000, 16, "Q",
// giving "TQ". Old bits that run off the top of the 32 do no harm, as at most 12 are still
// pending.
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3f];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3f];
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a form or query value ("+" is a space).
std::string decode(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out += ' ';
    } else if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
      // "%2F" becomes 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after it
      // fails the test above and is kept as it is.
      out += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

std::string encode(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned char because std::isalnum is undefined for negative values, which a plain
  // char may give for bytes above 127.
  for (unsigned char c : raw) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The (raw key, raw value) pairs of a query or form text, in order.
std::vector<std::pair<std::string, std::string>> pairs_of(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    // Keys and values stay undecoded so that callers can check the encoding too. "a=1&b&c=x=y"
    // gives (a, 1), (b, empty) and (c, x=y): a piece is split at its first "=" only. A trailing
    // "&" adds no pair.
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    auto eq = piece.find('=');
    out.emplace_back(std::string(piece.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// The keys of `pairs` are exactly `keys`, in this order.
bool keys_are(const std::vector<std::pair<std::string, std::string>>& pairs, std::initializer_list<std::string_view> keys) {
  // Equal sizes keep the indexing below in range, and let callers address the pairs by position
  // once this returns true.
  if (pairs.size() != keys.size()) return false;
  std::size_t i = 0;
  for (auto key : keys) {
    if (pairs[i++].first != key) return false;
  }
  return true;
}

std::string issued_id_token(const FakeIdentity::Account& account) {
  return FakeIdentity::id_token_with_claims(
      nlohmann::json{{"email", account.email}, {"user_id", account.uid}}.dump());
}

}  // namespace

struct FakeIdentity::Impl {
  // What a code was issued for, checked again at the exchange.
  struct Issued {
    std::string challenge;
    std::string redirect_uri;
    std::string google_id_token;
  };

  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  // Signalled both when a refresh request arrives and when the hold ends, so each waiter tests its
  // own condition again on waking.
  mutable std::condition_variable changed;
  bool held = false;
  std::deque<Answer> scripted;
  // Until set_default is called, an unscripted refresh request fails with 500.
  Answer fallback{500, "", {}};
  std::vector<TokenRequest> requests;

  Account account;
  std::deque<Answer> google_token_answers;
  std::deque<Answer> idp_answers;
  std::vector<std::string> auth_queries;
  std::vector<TokenRequest> google_token_requests;
  std::vector<TokenRequest> idp_requests;
  std::vector<std::string> problems;
  std::map<std::string, Issued> issued;  // by code
  std::vector<std::string> google_tokens_issued;
  int codes = 0;

  // Records a failed check and answers 400 with it; false when `ok`.
  bool refuse_unless(bool ok, std::string problem, httplib::Response& res) {
    // Returning true on a refusal lets callers chain checks with ||: the first that fails ends the
    // chain, so a request adds at most one problem. The caller must hold the mutex, since problems
    // is shared.
    if (ok) return false;
    problems.push_back(problem);
    res.status = 400;
    res.set_content(nlohmann::json{{"error", problem}}.dump(), "application/json");
    return true;
  }
  static bool take_scripted(std::deque<Answer>& queue, httplib::Response& res) {
    // With an empty queue the response is left untouched and the caller builds its normal answer.
    // The caller holds the mutex here too.
    if (queue.empty()) return false;
    Answer answer = std::move(queue.front());
    queue.pop_front();
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
    return true;
  }

  void authorize(const httplib::Request& req, httplib::Response& res);
  void google_token(const httplib::Request& req, httplib::Response& res);
  void sign_in_with_idp(const httplib::Request& req, httplib::Response& res);
};

void FakeIdentity::Impl::authorize(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex);
  // The query is cut from the raw target, because the checks below depend on the order and
  // encoding as sent, which parsed parameters would not keep.
  auto mark = req.target.find('?');
  std::string query = mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
  auth_queries.push_back(query);
  auto pairs = pairs_of(query);
  // Must come first: it guarantees the eight pairs that are indexed from here on.
  if (refuse_unless(keys_are(pairs, {"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                     "code_challenge_method", "state", "prompt"}),
                    "authorisation parameters out of order: " + query, res)) {
    return;
  }
  std::string redirect = decode(pairs[1].second);
  // The scope is compared undecoded, so its spaces must be sent as %20 and a "+" is refused. A
  // challenge is a SHA-256 digest in unpadded base64url: 32 bytes are 256 bits, 42 characters hold
  // 252 of them and the 43rd holds the last four.
  if (refuse_unless(decode(pairs[0].second) == kClientId, "wrong client_id", res) ||
      refuse_unless(redirect.starts_with("http://127.0.0.1:"), "redirect_uri is not the loopback", res) ||
      refuse_unless(pairs[2].second == "code", "response_type is not code", res) ||
      refuse_unless(pairs[3].second == "openid%20email%20profile", "scope is " + pairs[3].second, res) ||
      refuse_unless(decode(pairs[4].second).size() == 43, "code_challenge is not 43 characters", res) ||
      refuse_unless(pairs[5].second == "S256", "code_challenge_method is not S256", res) ||
      refuse_unless(!pairs[6].second.empty(), "no state", res) ||
      refuse_unless(pairs[7].second == "select_account", "prompt is not select_account", res)) {
    return;
  }
  // The first code is "4/0Ab-1" and travels in the redirect as "4%2F0Ab-1". A client that encodes
  // it again without decoding it first is told "unknown code" at the exchange.
  std::string code = "4/0Ab-" + std::to_string(++codes);
  issued[code] = Issued{decode(pairs[4].second), redirect, {}};
  res.status = 302;
  // The state goes back exactly as it came, still encoded; encoding it here would escape its
  // percent signs a second time.
  res.set_header("Location", redirect + "?state=" + pairs[6].second + "&code=" + encode(code) + "&scope=email");
}

void FakeIdentity::Impl::google_token(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex);
  // Recorded before any check, so refused requests show up as well. The key is empty because it
  // isn't read on this route.
  google_token_requests.push_back({"", req.get_header_value("Content-Type"), req.body});
  auto pairs = pairs_of(req.body);
  if (refuse_unless(req.get_header_value("Content-Type") == "application/x-www-form-urlencoded",
                    "token request is not a form", res) ||
      refuse_unless(keys_are(pairs, {"code", "client_id", "client_secret", "code_verifier", "grant_type",
                                     "redirect_uri"}),
                    "token form out of order: " + req.body, res)) {
    return;
  }
  auto found = issued.find(decode(pairs[0].second));
  if (refuse_unless(found != issued.end(), "unknown code", res)) return;
  // The proof key check: the SHA-256 of the verifier, in base64url, must equal the challenge the
  // code was issued for. Only the client that began the sign-in knows a verifier that fits.
  auto digest = crypto::sha256(decode(pairs[3].second));
  std::string verified = base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  if (refuse_unless(decode(pairs[1].second) == kClientId, "wrong client_id at the exchange", res) ||
      refuse_unless(decode(pairs[2].second) == kClientSecret, "wrong client_secret", res) ||
      refuse_unless(verified == found->second.challenge, "code_verifier does not match the challenge", res) ||
      refuse_unless(pairs[4].second == "authorization_code", "grant_type is not authorization_code", res) ||
      refuse_unless(decode(pairs[5].second) == found->second.redirect_uri, "redirect_uri differs", res)) {
    return;
  }
  std::string google_token = id_token_with_claims(nlohmann::json{{"iss", "google"}, {"sub", "g-" + account.uid}}.dump());
  google_tokens_issued.push_back(google_token);
  // A code works once, and a second exchange finds it unknown. A failed check returns earlier and
  // leaves the code valid. The erase also invalidates found, so it has to follow the last use.
  issued.erase(found);
  // Scripted answers come after the checks and the bookkeeping, so they replace the reply only:
  // the sign-in below still expects the token just recorded.
  if (take_scripted(google_token_answers, res)) return;
  res.set_content(nlohmann::json{{"access_token", "ya29.fake"}, {"id_token", google_token}, {"expires_in", 3599}}.dump(),
                  "application/json");
}

void FakeIdentity::Impl::sign_in_with_idp(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex);
  idp_requests.push_back({req.get_param_value("key"), req.get_header_value("Content-Type"), req.body});
  // The last of these checks ensures there is a token for back() to return.
  if (refuse_unless(req.get_param_value("key") == kApiKey, "wrong key", res) ||
      refuse_unless(req.get_header_value("Content-Type") == "application/json", "signInWithIdp body is not JSON",
                    res) ||
      refuse_unless(!google_tokens_issued.empty(), "no Google id token was issued", res)) {
    return;
  }
  // The body is compared as text, so key order and spacing count. ordered_json keeps the keys as
  // written here, where plain nlohmann::json would sort them. Only the most recently issued Google
  // token matches.
  std::string expected = nlohmann::ordered_json{
      {"postBody", "id_token=" + google_tokens_issued.back() + "&providerId=" + std::string(kProviderId)},
      {"requestUri", "http://localhost"},
      {"returnIdpCredential", true},
      {"returnSecureToken", true}}.dump();
  if (refuse_unless(req.body == expected, "signInWithIdp body: " + req.body, res)) return;
  if (take_scripted(idp_answers, res)) return;
  res.set_content(nlohmann::ordered_json{{"kind", "identitytoolkit#VerifyAssertionResponse"},
                                         {"idToken", issued_id_token(account)},
                                         {"refreshToken", account.refresh_token},
                                         {"expiresIn", "3600"},
                                         {"localId", account.uid}}.dump(),
                  "application/json");
}

FakeIdentity::FakeIdentity() : impl_(std::make_unique<Impl>()) {
  impl_->http.Post("/v1/token", [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::unique_lock lock(impl_->mutex);
      // Recorded and announced before the hold is waited on, so wait_for_requests can return while
      // this request is still unanswered.
      impl_->requests.push_back({req.get_param_value("key"), req.get_header_value("Content-Type"), req.body});
      impl_->changed.notify_all();
      // Waiting gives up the mutex, so the test can go on calling in. The answer is picked
      // afterwards, which means one scripted during the hold is still used for this request.
      impl_->changed.wait(lock, [this] { return !impl_->held; });
      if (impl_->scripted.empty()) {
        answer = impl_->fallback;
      } else {
        answer = std::move(impl_->scripted.front());
        impl_->scripted.pop_front();
      }
    }
    // Slept outside the lock, so a slow answer doesn't block other requests or the test's own
    // calls.
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
  impl_->http.Get("/o/oauth2/v2/auth",
                   [this](const httplib::Request& req, httplib::Response& res) { impl_->authorize(req, res); });
  impl_->http.Post("/token",
                   [this](const httplib::Request& req, httplib::Response& res) { impl_->google_token(req, res); });
  impl_->http.Post("/v1/accounts:signInWithIdp", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->sign_in_with_idp(req, res);
  });
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would hang.
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeIdentity::~FakeIdentity() {
  // A handler still waiting on the hold would never finish, and the join below would hang with it.
  release();
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

// The /v1 prefix keeps the refresh endpoint, /v1/token, apart from the Google exchange at /token
// on the same port.
std::string FakeIdentity::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/v1"; }

void FakeIdentity::script(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted.push_back(std::move(answer));
}

void FakeIdentity::set_default(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(answer);
}

std::vector<FakeIdentity::TokenRequest> FakeIdentity::token_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeIdentity::token_request_count() const { return token_requests().size(); }

void FakeIdentity::hold() {
  std::lock_guard lock(impl_->mutex);
  impl_->held = true;
}

void FakeIdentity::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held = false;
  }
  impl_->changed.notify_all();
}

void FakeIdentity::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  // There is no timeout: this blocks until n refresh requests have arrived in total, counting
  // those from before the call.
  impl_->changed.wait(lock, [&] { return impl_->requests.size() >= n; });
}

std::string FakeIdentity::token_answer(std::string_view id_token, std::string_view refresh_token,
                                       std::string_view expires_in, std::string_view user_id) {
  // Every value is written as a JSON string, expires_in included: "3600" and not 3600.
  return nlohmann::json{{"id_token", id_token},
                        {"refresh_token", refresh_token},
                        {"expires_in", expires_in},
                        {"user_id", user_id},
                        {"token_type", "Bearer"}}
      .dump();
}

std::string FakeIdentity::id_token_with_claims(std::string_view claims_json) {
  // Header, claims and signature joined by dots. The last part is the fixed text "sig", so the
  // claims can be read from the token but no signature can be verified.
  return base64url(R"({"alg":"none"})") + "." + base64url(claims_json) + ".sig";
}

void FakeIdentity::set_account(Account account) {
  std::lock_guard lock(impl_->mutex);
  impl_->account = std::move(account);
}

std::string FakeIdentity::id_token() const {
  std::lock_guard lock(impl_->mutex);
  // Built from the current account, so it equals the idToken of an unscripted sign-in as long as
  // set_account isn't called in between.
  return issued_id_token(impl_->account);
}

std::string FakeIdentity::google_auth_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/o/oauth2/v2/auth";
}

std::string FakeIdentity::google_token_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/token"; }

void FakeIdentity::script_google_token(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->google_token_answers.push_back(std::move(answer));
}

void FakeIdentity::script_sign_in_with_idp(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->idp_answers.push_back(std::move(answer));
}

std::vector<std::string> FakeIdentity::auth_queries() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->auth_queries;
}

std::vector<FakeIdentity::TokenRequest> FakeIdentity::google_token_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->google_token_requests;
}

std::vector<FakeIdentity::TokenRequest> FakeIdentity::idp_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->idp_requests;
}

std::vector<std::string> FakeIdentity::problems() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->problems;
}

// ---- FakeBrowser ---------------------------------------------------------------

FakeBrowser::~FakeBrowser() {
  std::vector<std::thread> visits;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock and joined without it. A visit locks mutex_ to
    // store its page, so joining while holding it would deadlock.
    visits.swap(visits_);
  }
  for (auto& visit : visits) visit.join();
}

void FakeBrowser::set_visiting(bool visiting) {
  std::lock_guard lock(mutex_);
  visiting_ = visiting;
}

void FakeBrowser::open(std::string_view url) {
  bool visiting = false;
  {
    std::lock_guard lock(mutex_);
    urls_.emplace_back(url);
    // Copied while locked, so that visit, which takes mutex_ itself, can be called after the lock
    // is released.
    visiting = visiting_;
  }
  changed_.notify_all();
  // Only the loopback sign-in pages are visited; any other page (the web
  // site's, which tests leave unconfigured) is just recorded.
  if (visiting && url.starts_with("http://127.0.0.1:")) visit(std::string(url));
}

void FakeBrowser::visit(std::string url) {
  // Runs on its own thread so that open returns at once and the caller is free to serve the
  // redirect that follows.
  std::thread visit([this, url = std::move(url)] {
    std::string page;
    // "http://127.0.0.1:<port><path and query>"
    constexpr std::string_view kOrigin = "http://127.0.0.1:";
    std::string_view rest = std::string_view(url).substr(kOrigin.size());
    auto slash = rest.find('/');
    int port = std::stoi(std::string(rest.substr(0, slash)));
    httplib::Client client("127.0.0.1", port);
    // httplib's client doesn't follow redirects unless told to, so the 302 itself arrives here and
    // its Location can be read.
    auto answer = client.Get(std::string(rest.substr(slash)));
    if (!answer) {
      page = "no answer from the authorisation page";
    } else if (answer->status != 302) {
      page = "authorisation page answered " + std::to_string(answer->status) + ": " + answer->body;
    } else {
      std::string location = answer->get_header_value("Location");
      // The fake's authorisation page redirects only to addresses that begin with this same
      // origin, so the prefix can be cut by length.
      std::string_view target = std::string_view(location).substr(kOrigin.size());
      auto end = target.find_first_of("/?");
      int back = std::stoi(std::string(target.substr(0, end)));
      std::string path(end == std::string_view::npos ? std::string_view() : target.substr(end));
      if (path.empty() || path.front() == '?') path.insert(0, "/");
      page = send_raw(static_cast<std::uint16_t>(back),
                      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(back) +
                          "\r\nAccept: text/html\r\n\r\n");
    }
    {
      std::lock_guard lock(mutex_);
      pages_.push_back(std::move(page));
    }
    changed_.notify_all();
  });
  std::lock_guard lock(mutex_);
  visits_.push_back(std::move(visit));
}

std::string FakeBrowser::wait_for_url(std::size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return urls_.size() >= n; });
  // n counts from 1, so it must be at least 1; wait_for_page follows the same rule.
  return urls_[n - 1];
}

std::string FakeBrowser::wait_for_page(std::size_t n) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pages_.size() >= n; });
  // Pages are stored as visits finish, so with several under way the nth page need not belong to
  // the nth URL. A failed visit stores its error text, which ends the wait too.
  return pages_[n - 1];
}

std::string FakeBrowser::send_raw(std::uint16_t port, std::string_view bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If the connection fails, the answer stays empty, and the socket is closed on this path as
  // well.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    while (!bytes.empty()) {
      // send may accept only part of the bytes, so the loop drops what went out and goes on with
      // the rest. MSG_NOSIGNAL turns a peer that has hung up into an error return, where SIGPIPE
      // would end the test process.
      ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    char chunk[4096];
    // Reads until the peer closes or an error occurs, headers and body together. Nothing looks at
    // the content length, so the call lasts as long as the server keeps the connection open.
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

}  // namespace vantu::testing
