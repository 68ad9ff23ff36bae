/*
 * Drives a real server over loopback HTTP, with a small counting handler in place of the program.
 * The port is bound before the serving thread starts, and that thread is joined before the members
 * are destroyed. The tests send requests as a page would and compare statuses, headers, bodies and
 * the call log, using the handler's count to prove what did or did not get past the host.
 */
#include "testing/devhost/server.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/base/assets.h"

namespace vantu::devhost {
namespace {

// A host on a free port serving the program's embedded assets, with a
// handler that counts what reaches it.
class DevHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.set_ipc_handler([this](const IpcCall& call) -> IpcResult {
      // Runs on the server's threads while the test reads it, hence the atomic.
      ++dispatched;
      if (call.command == "fails") return std::unexpected(json::Value("It did not work."));
      return json::Value{{"command", call.command}, {"window", call.window}, {"args", call.args}};
    });
    auto bound = server.bind(0);
    ASSERT_TRUE(bound.has_value());
    port = *bound;
    serving = std::thread([this] { server.run(); });
  }

  void TearDown() override {
    server.stop();
    // If bind() failed in SetUp the thread was never started, and joining it would throw.
    if (serving.joinable()) serving.join();
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", port); }

  // Sends the window label with each call; `headers` adds to it, which is how tests send an Origin
  // or a Host of their own.
  httplib::Result post(std::string_view command, std::string body, httplib::Headers headers = {}) {
    headers.emplace("X-Vantu-Window", "dashboard");
    return client().Post(("/__ipc/" + std::string(command)).c_str(), headers, body, "application/json");
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Declared before the server, which keeps a reference to it and is destroyed first.
  shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets::embedded_web_assets()), {});
  Server server{context};
  std::atomic<int> dispatched = 0;
  int port = 0;
  std::thread serving;
};

TEST_F(DevHostTest, EveryEmbeddedFileIsFoundByItsOwnKey) {
  auto entries = context.assets.entries();
  ASSERT_FALSE(entries.empty());
  bool has_stamp = false;
  for (const auto& [path, stream] : entries) {
    // Looks each file up by the path it is listed under, so a mismatch between listing and lookup
    // shows up by name.
    EXPECT_TRUE(context.assets.get(path).has_value()) << path;
    has_stamp = has_stamp || path == "/_app/version.json";
  }
  EXPECT_TRUE(has_stamp);
}

TEST_F(DevHostTest, ServesPagesWithTheirPolicy) {
  auto res = client().Get("/widget/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), origin());
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
  // The widget's address is answered with the same index.html, not with a file of its own.
  EXPECT_EQ(res->body, context.assets.get("/index.html"));

  // The query must not get in the way of finding the file. Being JSON, it carries no content
  // policy, unlike the page above.
  auto stamp = client().Get("/_app/version.json?x=1");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(stamp->has_header("Content-Security-Policy"));
}

TEST_F(DevHostTest, ForeignOriginOrHostIsRefusedBeforeAnythingRuns) {
  auto foreign = post("app_info", "{}", {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  // The text "null" is a header that was sent, so it is compared and refused; only a missing
  // Origin is let through.
  auto null_origin = post("app_info", "{}", {{"Origin", "null"}});
  ASSERT_TRUE(null_origin);
  EXPECT_EQ(null_origin->status, 403);
  // The port is right and the name is wrong, which shows that the whole Host value counts.
  auto other_host = post("app_info", "{}", {{"Host", "evil.example:" + std::to_string(port)}});
  ASSERT_TRUE(other_host);
  EXPECT_EQ(other_host->status, 403);
  auto page = client().Get("/", {{"Host", "localhost.evil.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // All four refusals came before the handler, and the matching Origin below is the first call to
  // reach it.
  EXPECT_EQ(dispatched, 0);

  auto own = post("app_info", "{}", {{"Origin", origin()}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(dispatched, 1);
}

TEST_F(DevHostTest, CallsAnswerTheirValueOrTheirError) {
  auto ok = post("list_tasks", R"({"projectId":"p1"})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The body is compared as text, so the order of the keys matters as well as their values.
  EXPECT_EQ(ok->body, R"({"command":"list_tasks","window":"dashboard","args":{"projectId":"p1"}})");

  // An empty body stands for no arguments, so this call reaches the handler and fails there.
  auto failed = post("fails", "");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(failed->body, R"("It did not work.")");

  // Valid JSON, but an array and not an object.
  auto bad_args = post("list_tasks", "[1]");
  ASSERT_TRUE(bad_args);
  EXPECT_EQ(bad_args->status, 422);

  // Shell commands pass the grants first; subscriptions are the host's own.
  auto refused = post("plugin:window|close", "{}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_NE(refused->body.find("plugin:window|close"), std::string::npos);
  auto listen = post("plugin:event|listen", R"({"event":"store-changed","target":{"kind":"Any"},"handler":1})");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->status, 200);
  // Ids start at 1 on each new server, and this is its first subscription.
  EXPECT_EQ(listen->body, "1");
  // Only "list_tasks" and "fails" reached the handler; the bad arguments, the refused shell
  // command and the subscription did not.
  EXPECT_EQ(dispatched, 2);

  auto calls = client().Get("/__fake/calls");
  ASSERT_TRUE(calls);
  auto log = json::parse(calls->body);
  ASSERT_TRUE(log.has_value());
  // The four are list_tasks, fails, the refused close and listen, in the order sent; a call
  // refused by the grants is logged too.
  ASSERT_EQ(log->size(), 4u);  // the malformed call never ran
  EXPECT_EQ((*log)[1]["command"], "fails");
  EXPECT_EQ((*log)[1]["ok"], false);
}

TEST_F(DevHostTest, EmittedEventsReachTheEventStream) {
  // Written only by the reader thread and read here after the join, so it needs no lock.
  std::string received;
  std::atomic<bool> got_some = false;
  std::thread reader([&] {
    auto c = client();
    c.Get("/__events", [&](const char* data, std::size_t size) {
      received.append(data, size);
      got_some = true;
      auto start = received.find("data: ");  // one whole message is enough
      // Returning false ends the request, which would otherwise stay open. It goes on until a
      // "data: " is followed by a blank line, as a message may arrive in pieces.
      return start == std::string::npos || received.find("\n\n", start) == std::string::npos;
    });
  });
  // Events emitted before the stream opened are not kept; emit until one arrives.
  for (int i = 0; i < 500 && !got_some; ++i) {
    auto emitted = client().Post("/__fake/emit", R"({"event":"store-changed","payload":{"n":1}})", "application/json");
    ASSERT_TRUE(emitted);
    EXPECT_EQ(emitted->status, 204);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  auto data = received.find("data: ");
  ASSERT_NE(data, std::string::npos);
  // Cuts out the first whole message, leaving aside idle lines before it and repeats after it.
  EXPECT_EQ(received.substr(data, received.find("\n\n", data) - data),
            R"(data: {"event":"store-changed","payload":{"n":1}})");
}

}  // namespace
}  // namespace vantu::devhost
