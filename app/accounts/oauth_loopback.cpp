#include "app/accounts/oauth_loopback.h"

#include <optional>
#include <thread>

#include "app/base/handle.h"
#include "app/base/program_requests.h"
#include "core/base/crypto.h"
#include "core/base/ids.h"
#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::oauth_loopback {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string base64url_unpadded(std::string_view bytes) {
  std::string text = base64::encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::expected<RedirectListener, std::string> listen_for_redirect() {
  auto listener = net::bind_loopback("127.0.0.1:0");
  if (!listener) return std::unexpected("loopback bind: " + listener.error());
  auto port = listener->port();
  if (!port) return std::unexpected("loopback addr: " + port.error());
  if (auto nonblocking = listener->set_nonblocking(); !nonblocking) {
    return std::unexpected("loopback nonblocking: " + nonblocking.error());
  }
  return RedirectListener{std::move(*listener), *port};
}

PkcePair pkce_pair() {
  std::string verifier = ids::new_ulid() + ids::new_ulid() + ids::new_ulid();
  auto digest = crypto::sha256(verifier);
  std::string challenge = base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return {std::move(verifier), std::move(challenge)};
}

std::string redirect_uri(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

std::string decode_query_value(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
               hex_value(raw[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return unicode::lossy_utf8(bytes);
}

std::expected<std::string, std::string> read_redirect_line(std::string_view line, std::string_view expected_state) {
  if (!unicode::is_valid_utf8(line)) line = {};
  auto pieces = unicode::split_white_space(line);
  if (pieces.size() < 2) return std::unexpected(std::string(kMalformed));
  std::string_view target = pieces[1];
  auto mark = target.find('?');
  std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

  std::optional<std::string_view> code, state, error;
  while (true) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    auto eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (key == "code") code = value;
    if (key == "state") state = value;
    if (key == "error") error = value;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  if (error) return std::unexpected(std::string(kProviderReturned) + decode_query_value(*error));
  if (state && decode_query_value(*state) == expected_state) {
    if (code) {
      std::string decoded = decode_query_value(*code);
      if (!decoded.empty()) return decoded;
    }
    return std::unexpected(std::string(kNoCode));
  }
  return std::unexpected(std::string(kWrongState));
}

std::string answer_page(std::string_view message) {
  std::string page =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
      "<html><body style=\"font-family:system-ui;margin:3rem\"><h3>Vantu</h3><p>";
  append_escaped(page, message);
  page += "</p></body></html>";
  return page;
}

std::expected<std::string, std::string> wait_for_redirect(net::TcpListener& listener, std::string_view expected_state,
                                                          std::string_view page_text,
                                                          std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + deadline;
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) return std::unexpected(std::string(kAcceptFailed) + accepted.error());
    if (!*accepted) {
      if (Clock::now() > until) return std::unexpected(std::string(kTimedOut));
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    net::TcpConnection& connection = **accepted;
    auto outcome = read_redirect_line(connection.read_line(kMaxRequestLine, kReadBudget), expected_state);
    (void)connection.write_all(answer_page(outcome ? page_text : std::string_view(outcome.error())));
    connection.finish(kPollInterval);
    if (outcome || Clock::now() >= until) return outcome;
  }
}

std::expected<std::string, std::string> run_redirect_wait(net::TcpListener listener, std::string expected_state,
                                                          std::string page_text, const lib::AppHandle& app,
                                                          std::chrono::milliseconds deadline) {
  auto code = wait_for_redirect(listener, expected_state, page_text, deadline);
  if (code) lib::show_dashboard(app);
  return code;
}

namespace {

// The wait's outcome carried through the blocking pool, so a job that did
// not run stays apart from a wait that failed.
struct WaitOutcome {
  std::expected<std::string, std::string> code;
};

}  // namespace

std::expected<std::string, std::string> open_and_wait_for_code(const lib::AppHandle& app, const std::string& url,
                                                               net::TcpListener listener, std::string expected_state,
                                                               std::string_view page_text,
                                                               std::chrono::milliseconds deadline,
                                                               std::string_view open_failure) {
  const auto& opener = app.platform().opener;
  if (!opener) return std::unexpected(std::string(open_failure) + "no browser opener on this desktop");
  if (auto opened = opener->open_url(url); !opened) return std::unexpected(std::string(open_failure) + opened.error());
  auto waited = app.runtime().blocking.run([listener = std::move(listener), expected = std::move(expected_state),
                                            page = std::string(page_text), app, deadline]() mutable {
    return WaitOutcome{run_redirect_wait(std::move(listener), std::move(expected), std::move(page), app, deadline)};
  });
  if (!waited) return std::unexpected("consent wait: " + waited.error());
  return std::move(waited->code);
}

}  // namespace vantu::oauth_loopback
