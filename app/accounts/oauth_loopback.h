// What every browser authorisation flow of the program shares: the PKCE
// pair (S256), the one-shot redirect listener's wait on 127.0.0.1 under a
// deadline, the reading of the redirect's request line, and the small HTML
// page the browser gets back.
//
// The wait serves any number of connections, each read once with a time-out
// and a length cap, answered once and closed. Only a redirect that carries
// the flow's own state and a code ends it early; every other request (an
// older flow's tab, the site icon, a declined consent) is answered with its
// failure and the wait goes on, so the user can retry in the same tab until
// the deadline. The verifier never reaches the listener or the browser.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/net/loopback.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::oauth_loopback {

inline constexpr std::chrono::seconds kConsentDeadline{180};
inline constexpr std::chrono::milliseconds kPollInterval{200};
// Per accepted connection, so a peer that never sends a line feed cannot
// hold the wait past its deadline.
inline constexpr std::chrono::milliseconds kReadBudget{5000};
inline constexpr std::size_t kMaxRequestLine = 8 * 1024;

inline constexpr std::string_view kTimedOut = "consent timed out - no browser redirect within 3 minutes";
inline constexpr std::string_view kMalformed = "malformed redirect request";
inline constexpr std::string_view kProviderReturned = "The provider returned: ";
inline constexpr std::string_view kNoCode = "redirect carried no auth code";
inline constexpr std::string_view kWrongState = "redirect did not carry this flow's state - ignored";
inline constexpr std::string_view kAcceptFailed = "loopback accept: ";

// The page texts of the callers.
inline constexpr std::string_view kSignedInPage = "Signed in. You can close this tab and return to Vantu.";
inline constexpr std::string_view kConnectedPage = "Connected. You can close this tab and return to Vantu.";

// Made fresh for each flow: the verifier stays with the caller for the code
// exchange, the challenge goes into the authorisation URL.
struct PkcePair {
  std::string verifier;   // three ULIDs: 78 Crockford base-32 characters
  std::string challenge;  // unpadded base64url of SHA-256(verifier): 43 characters
};

// A new pair; cannot fail.
PkcePair pkce_pair();

// A consent's redirect listener: a free port on 127.0.0.1, non-blocking so
// the wait can watch its deadline and a stop.
struct RedirectListener {
  net::TcpListener listener;
  std::uint16_t port = 0;
};
// Fails with "loopback bind: ...", "loopback addr: ..." or
// "loopback nonblocking: ..." and the system's text.
std::expected<RedirectListener, std::string> listen_for_redirect();

// "http://127.0.0.1:" + port + path; the sign-in's path is empty (no slash).
std::string redirect_uri(std::uint16_t port, std::string_view path = {});

// One query value's bytes decoded: "+" is a space, "%" and two hex digits
// the byte they name, any other "%" stays; the result read as UTF-8 with
// each invalid sequence replaced by U+FFFD.
std::string decode_query_value(std::string_view raw);

// The verdict on one request line: the code, or the failure text shown in
// the browser ("error" first, then the state byte for byte, then the code).
std::expected<std::string, std::string> read_redirect_line(std::string_view line, std::string_view expected_state);

// The whole answer written back: status line, Content-Type and Connection
// headers, no Content-Length, then one line of HTML holding `message` as
// text (& < > " ' replaced by character references).
std::string answer_page(std::string_view message);

// Waits on the non-blocking `listener` (polled every 200 ms) until a
// redirect of this flow arrives (its code), accepting fails ("loopback
// accept: " + the error) or `deadline` has passed on the monotonic clock
// (kTimedOut; a failing redirect answered at or after the deadline gives
// its own text instead). Blocks the calling thread.
std::expected<std::string, std::string> wait_for_redirect(net::TcpListener& listener, std::string_view expected_state,
                                                          std::string_view page_text,
                                                          std::chrono::milliseconds deadline = kConsentDeadline);

// The body of a flow's blocking task: the wait, then, after a success, the
// dashboard brought forward. The listener is the task's and closes with it.
std::expected<std::string, std::string> run_redirect_wait(net::TcpListener listener, std::string expected_state,
                                                          std::string page_text, const lib::AppHandle& app,
                                                          std::chrono::milliseconds deadline = kConsentDeadline);

// A flow's consent: opens `url` in the user's browser (a refusal is
// `open_failure` and the opener's text), then runs run_redirect_wait on the
// blocking pool. The code, or the sentence for the user.
std::expected<std::string, std::string> open_and_wait_for_code(const lib::AppHandle& app, const std::string& url,
                                                               net::TcpListener listener, std::string expected_state,
                                                               std::string_view page_text,
                                                               std::chrono::milliseconds deadline,
                                                               std::string_view open_failure);

}  // namespace vantu::oauth_loopback
