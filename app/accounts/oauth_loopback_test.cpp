#include "app/accounts/oauth_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/shell/test_app.h"

namespace vantu::oauth_loopback {
namespace oauth_loopback_test {

using namespace std::chrono_literals;

// A browser connection made and sent before the wait runs, so it queues on
// the listener; its answer is read after the wait.
class Peer {
 public:
  Peer(std::uint16_t port, std::string_view bytes) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  ~Peer() { ::close(fd_); }
  std::string answer() {
    std::string out;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) out.append(chunk, static_cast<std::size_t>(got));
    return out;
  }

 private:
  int fd_;
};

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

struct Listener {
  net::TcpListener socket = [] {
    auto bound = net::bind_loopback("127.0.0.1:0");
    EXPECT_TRUE(bound) << bound.error();
    EXPECT_TRUE(bound->set_nonblocking());
    return std::move(*bound);
  }();
  std::uint16_t port = *socket.port();
};

TEST(Pkce, VerifierIsThreeUlidsAndChallengeIsUnpaddedBase64url) {
  auto a = pkce_pair();
  auto b = pkce_pair();
  EXPECT_EQ(a.verifier.size(), 78u);
  EXPECT_EQ(a.verifier.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << a.verifier;
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_EQ(a.challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_NE(a.challenge, b.challenge);
}

TEST(DecodeQueryValue, PercentPlusAndBrokenEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a+b", "a b"},         {"50%", "50%"},      {"%zz1", "%zz1"},      {"%C3%A9", "\xC3\xA9"},
      {"4%2F0Ab", "4/0Ab"},   {"%4", "%4"},        {"%2f%2F", "//"},      {"%FF", "\xEF\xBF\xBD"},
      {"%%41", "%A"},         {"", ""},
  };
  for (auto [raw, decoded] : cases) EXPECT_EQ(decode_query_value(raw), decoded) << raw;
}

TEST(ReadRedirectLine, DecidesByErrorThenStateThenCode) {
  const std::pair<std::string_view, std::expected<std::string, std::string>> cases[] = {
      {"GET /?state=S&code=4%2F0Ab HTTP/1.1\r\n", "4/0Ab"},
      {"GET /?scope=email&code=c&state=S HTTP/1.1\r\n", "c"},
      {"GET /?state=old&code=c&state=S HTTP/1.1", "c"},
      {"GET /?state=S&code=c&code=d HTTP/1.1", "d"},
      {"GET  \t /?state=S&code=c  HTTP/1.1", "c"},
      {"GET /?state=S&code= HTTP/1.1", std::unexpected(std::string(kNoCode))},
      {"GET /?state=S&code HTTP/1.1", std::unexpected(std::string(kNoCode))},
      {"GET /?state=S HTTP/1.1", std::unexpected(std::string(kNoCode))},
      {"GET /?State=S&code=c HTTP/1.1", std::unexpected(std::string(kWrongState))},
      {"GET /?state=T&code=c HTTP/1.1", std::unexpected(std::string(kWrongState))},
      {"GET /favicon.ico HTTP/1.1", std::unexpected(std::string(kWrongState))},
      {"GET /?error=access_denied&state=S&code=c HTTP/1.1",
       std::unexpected(std::string("The provider returned: access_denied"))},
      {"GET", std::unexpected(std::string(kMalformed))},
      {"", std::unexpected(std::string(kMalformed))},
      {"GET /?state=S&code=c\xff HTTP/1.1", std::unexpected(std::string(kMalformed))},
  };
  for (const auto& [line, verdict] : cases) EXPECT_EQ(read_redirect_line(line, "S"), verdict) << line;
}

TEST(AnswerPage, IsByteForByteWithTheMessageAsText) {
  EXPECT_EQ(answer_page("a<b> & \"c\" 'd'"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
            "<html><body style=\"font-family:system-ui;margin:3rem\"><h3>Vantu</h3>"
            "<p>a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;</p></body></html>");
}

TEST(WaitForRedirect, ServesQueuedFailuresAndEndsOnThisFlowsCode) {
  Listener listener;
  Peer older(listener.port, get("/?state=older&code=x"));
  Peer icon(listener.port, get("/favicon.ico"));
  Peer declined(listener.port, get("/?error=%3Cb%3Eaccess_denied&state=S"));
  // No line feed within the cap: the line is cut at 8 KiB and answered.
  Peer endless(listener.port, "GET /?state=S&pad=" + std::string(9000, 'a'));
  Peer right(listener.port, get("/?state=S&code=4%2F0Ab"));

  auto code = wait_for_redirect(listener.socket, "S", kSignedInPage, 30s);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, "4/0Ab");

  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(older.answer(), answer_page(kWrongState));
  EXPECT_EQ(icon.answer(), answer_page(kWrongState));
  std::string page = declined.answer();
  EXPECT_TRUE(page.starts_with(head));
  EXPECT_NE(page.find("<p>The provider returned: &lt;b&gt;access_denied</p>"), std::string::npos) << page;
  EXPECT_EQ(endless.answer(), answer_page(kNoCode));
  EXPECT_EQ(right.answer(), answer_page(kSignedInPage));
}

TEST(WaitForRedirect, DeadlineEndsTheWait) {
  Listener listener;
  EXPECT_EQ(wait_for_redirect(listener.socket, "S", kSignedInPage, 1s), std::unexpected(std::string(kTimedOut)));
  // A failing redirect answered at the deadline is the result, not the time-out.
  Peer declined(listener.port, get("/?error=access_denied"));
  EXPECT_EQ(wait_for_redirect(listener.socket, "S", kSignedInPage, 0s),
            std::unexpected(std::string("The provider returned: access_denied")));
}

TEST(RunRedirectWait, BringsTheDashboardForwardOnlyAfterACode) {
  lib::test_support::TestApp app;
  {
    Listener listener;
    Peer wrong(listener.port, get("/?state=T&code=c"));
    EXPECT_FALSE(run_redirect_wait(std::move(listener.socket), "S", std::string(kSignedInPage), app.app, 0s));
  }
  EXPECT_TRUE(app.desktop.windows->calls().empty());
  Listener listener;
  Peer right(listener.port, get("/?state=S&code=c"));
  EXPECT_EQ(run_redirect_wait(std::move(listener.socket), "S", std::string(kConnectedPage), app.app, 0s), "c");
  EXPECT_EQ(right.answer(), answer_page(kConnectedPage));
  auto calls = app.desktop.windows->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "show dashboard");
}

}  // namespace oauth_loopback_test
}  // namespace vantu::oauth_loopback
