// The running program's dispatcher on a small machine's pools: commands that
// wait (a browser consent, a capture on the model) never take the workers
// the dashboard's reads need.
#include "app/ipc/program.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/ipc/test_support.h"
#include "app/base/runtime.h"
#include "core/store/projects.h"
#include "testing/capture_harness.h"
#include "testing/fake_identity.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::ipc {
namespace program_test {

using vantu::testing::FakeIdentity;
using vantu::testing::ScopedEnv;

// Every answer of the calls made through one recorder, waited for by count.
class Replies {
 public:
  Responder responder(std::string name) {
    return Responder([this, name = std::move(name)](Reply reply) {
      std::lock_guard lock(mutex_);
      answered_.emplace_back(name, std::move(reply));
      changed_.notify_all();
    });
  }
  // The answer of `name`, waiting at most `bound` for it to come.
  std::optional<Reply> wait_for(std::string_view name, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    std::optional<Reply> found;
    changed_.wait_for(lock, bound, [&] {
      for (const auto& [n, reply] : answered_) {
        if (n == name) found = reply;
      }
      return found.has_value();
    });
    return found;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answered_.size();
  }
  std::string describe() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [n, reply] : answered_) out += n + ": " + json::dump(reply.value) + "\n";
    return out;
  }
  void wait_for_count(std::size_t n, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return answered_.size() >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Reply>> answered_;
};

// A query parameter of a consent URL, as it stands there.
std::string query_value(std::string_view url, std::string_view key) {
  const std::string mark = "&" + std::string(key) + "=";
  auto at = url.find(mark);
  if (at == std::string_view::npos) return {};
  auto value = url.substr(at + mark.size());
  return std::string(value.substr(0, value.find('&')));
}

// The loopback port a consent URL sends the browser back to.
std::uint16_t redirect_port(std::string_view url) {
  constexpr std::string_view kKey = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  auto at = url.find(kKey);
  if (at == std::string_view::npos) return 0;
  return static_cast<std::uint16_t>(std::stoi(std::string(url.substr(at + kKey.size(), 5))));
}

TEST(ProgramDispatcher, WaitingCommandsLeaveTheWorkersToTheDashboard) {
  FakeIdentity identity;
  ScopedEnv client_id{"VANTU_FIREBASE_CLIENT_ID", FakeIdentity::kClientId.data()};
  ScopedEnv client_secret{"VANTU_FIREBASE_CLIENT_SECRET", FakeIdentity::kClientSecret.data()};
  ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", FakeIdentity::kApiKey.data()};
  ScopedEnv auth_url{"VANTU_GOOGLE_AUTH_URL", identity.google_auth_url().c_str()};
  ScopedEnv token_url{"VANTU_GOOGLE_TOKEN_URL", identity.google_token_url().c_str()};
  ScopedEnv identity_url{"VANTU_IDENTITY_URL", identity.base_url().c_str()};
  vantu::testing::ScopedBuiltinValue web_url{"VANTU_WEB_URL", "https://vantu.example"};
  vantu::testing::CaptureHarness h;  // two workers, as on a two-core machine
  (void)firebase_auth::clear_session(process_auth());  // with the harness's credential store in place
  vantu::testing::FakeBrowser browser;
  browser.set_visiting(false);
  h.desktop().opener->on_open_url([&browser](std::string_view url) { browser.open(url); });
  h.state().settings.with([](settings::Settings& s) {
    s.google_client_id = "cal client";
    s.google_client_secret = "cal-secret";
  });
  std::string task_id;
  {
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Home", created).value());
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, status, created_at) VALUES "
                                    "('t1', (SELECT id FROM projects WHERE name='Home'), 'Water the ferns', "
                                    "'todo', '2025-01-01T00:00:00Z')"));
  }
  // The model says nothing until the test lets it.
  h.gateway.script({.status = 200,
                    .body = vantu::testing::FakeModelGateway::chat_answer(
                        R"({"actions":[],"summary":"Nothing to do."})"),
                    .held = true});

  // The harness's own pools, not owned here: the harness outlives the calls.
  Dispatcher dispatcher = program_dispatcher(std::shared_ptr<lib::Runtime>(std::shared_ptr<void>(), &h.app().runtime()));
  Replies replies;
  auto call = [&](std::string name, std::string arguments) {
    route_call(dispatcher, nullptr,
               testing::invocation(name, Payload(std::move(arguments)), replies.responder(name), &h.app()));
  };
  call("firebase_sign_in", "{}");
  call("gcal_connect", "{}");
  const std::string sign_in_url = browser.wait_for_url(1);
  const std::string calendar_url = browser.wait_for_url(2);
  call("capture_text", R"({"text":"Water the ferns tomorrow"})");
  h.gateway.wait_for_requests(1);

  call("list_projects", "{}");
  call("list_tasks", R"({"projectId":null})");
  call("list_task_changes", R"({"projectId":null,"since":null})");
  call("get_task", R"({"taskId":"t1"})");
  for (std::string_view name : {"list_projects", "list_tasks", "list_task_changes", "get_task"}) {
    // A bound only so a starved pool fails the test rather than hanging it;
    // the consents would hold the workers for three minutes.
    auto reply = replies.wait_for(name, std::chrono::seconds(20));
    if (!reply) {
      ADD_FAILURE() << name << " was not answered while the others waited";
      continue;
    }
    EXPECT_TRUE(reply->ok) << name << ": " << json::dump(reply->value);
  }
  EXPECT_EQ(replies.count(), 4u);  // the waiting ones still wait

  // Let the waits end: the browser comes back from both consents (with codes
  // the fakes refuse, which ends each flow), and the model answers.
  h.gateway.release();
  for (const std::string& url : {sign_in_url, calendar_url}) {
    const std::uint16_t port = redirect_port(url);
    ASSERT_NE(port, 0) << url;
    const std::string page = vantu::testing::FakeBrowser::send_raw(
        port, "GET /?state=" + query_value(url, "state") + "&code=refused HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(page.empty()) << port << " " << url;
  }
  replies.wait_for_count(7, std::chrono::seconds(60));
  EXPECT_EQ(replies.count(), 7u) << replies.describe();
  h.desktop().opener->on_open_url(nullptr);
}

}  // namespace program_test
}  // namespace vantu::ipc
