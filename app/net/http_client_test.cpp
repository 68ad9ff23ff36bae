/*
 * Drives HttpClient against a real httplib server on a loopback port, checking header merging,
 * body caps, cancellation, stall limits and the lack of any answer. The fixture runs the server on
 * its own thread for the length of one test, then stops and joins it. The held handler and the
 * test threads share `arrived` and `released` under one mutex, and one condition variable
 * announces both. Each test builds its own client, so options never carry over.
 */
#include "app/net/http_client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace vantu::net {
namespace {

HttpRequest request(std::string method, std::string url, std::string body = {}, std::vector<Header> headers = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// A loopback server whose /held answer waits until the test lets it go.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 429;
      // Joining both headers in one value lets a single check prove that the client's default and
      // the request's own were sent.
      res.set_header("X-Seen", req.get_header_value("x-default") + "|" + req.get_header_value("x-own"));
      // The first two escaped bytes are a valid UTF-8 letter and must survive; 0xff never occurs
      // in UTF-8, so the client has to replace it.
      res.set_content("caf\xc3\xa9 \xff", "text/plain");
    });
    server.Post("/big", [](const httplib::Request& req, httplib::Response& res) {
      // The request body is the wanted size in decimal, so "1001" yields 1001 bytes and a test can
      // land on either side of a cap.
      res.set_content(std::string(std::stoul(req.body), 'x'), "text/plain");
    });
    server.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      arrived = true;
      changed.notify_all();
      // Waiting gives the mutex up, which lets the test see `arrived` and TearDown set `released`.
      changed.wait(lock, [this] { return released; });
      res.set_content("late", "text/plain");
    });
    server.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      // 2.5 seconds lies between the two stall limits under test, 1 second and 10 seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      res.set_content("thought it over", "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });
    // A stop before the loop runs would be lost, and the join would hang.
    while (!server.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      // Released before the server stops, since a handler still waiting would keep the server
      // thread from ending and the join would hang.
      released = true;
    }
    changed.notify_all();
    server.stop();
    serving.join();
  }
  std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
};

TEST_F(HttpClientTest, SendsHeadersAndAnswersAnyStatus) {
  HttpClientOptions options;
  options.default_headers = {{"x-default", "d"}};
  HttpClient client(options);
  auto answer = client.send(request("GET", url("/echo"), {}, {{"x-own", "o"}}));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(answer->header("x-SEEN"), "d|o");
  EXPECT_EQ(answer->body, "caf\xc3\xa9 \xef\xbf\xbd");
}

TEST_F(HttpClientTest, CapsTheBody) {
  HttpClientOptions options;
  options.max_body_bytes = 1000;
  HttpClient client(options);
  // The cap is inclusive: 1000 bytes pass a cap of 1000, and 1001 fail.
  auto fits = client.send(request("POST", url("/big"), "1000"));
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->body.size(), 1000u);
  auto over = client.send(request("POST", url("/big"), "1001"));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the answer is larger than 1000 bytes");

  // A request's own cap replaces the client's; with answer_broken_bodies the
  // status still comes back, the body does not.
  HttpRequest own = request("POST", url("/big"), "1001");
  own.max_body_bytes = 1001;
  EXPECT_EQ(client.send(own)->body.size(), 1001u);
  own.body = "1002";
  own.answer_broken_bodies = true;
  auto broken = client.send(own);
  ASSERT_TRUE(broken.has_value()) << broken.error();
  EXPECT_EQ(broken->status, 200);
  EXPECT_TRUE(broken->body_too_large);
  EXPECT_EQ(broken->body_fault, "the answer is larger than 1001 bytes");
  EXPECT_TRUE(broken->body.empty());
}

TEST_F(HttpClientTest, AStopTokenAbandonsTheExchange) {
  HttpClient client;
  std::stop_source stop;
  std::expected<HttpResponse, std::string> answer;
  std::thread caller([&] { answer = client.send(request("GET", url("/held")), stop.get_token()); });
  {
    std::unique_lock lock(mutex);
    // Stopping only once the handler has been entered makes the token strike an exchange in
    // flight, not one that has yet to start.
    changed.wait(lock, [this] { return arrived; });
  }
  stop.request_stop();
  // The join must come before `answer` is read, because the other thread writes it without a lock.
  caller.join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the exchange was abandoned");
}

// A service silent for longer than the client's stall limit: the client's
// limit ends the exchange unless the request brings a longer one of its own.
TEST_F(HttpClientTest, ARequestsOwnStallLimitReplacesTheClients) {
  HttpClientOptions options;
  options.stall_timeout = std::chrono::seconds(1);
  HttpClient client(options);
  auto cut = client.send(request("GET", url("/silent")));
  EXPECT_FALSE(cut.has_value());

  HttpRequest patient = request("GET", url("/silent"));
  patient.stall_timeout = std::chrono::seconds(10);
  auto answered = client.send(patient);
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ(answered->body, "thought it over");
}

TEST_F(HttpClientTest, NoAnswerIsAFailure) {
  HttpClient client;
  // Port 1 on loopback normally has no listener, so the connection is refused; the error's wording
  // is left unchecked.
  auto answer = client.send(request("GET", "http://127.0.0.1:1/"));
  EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace vantu::net
