#include "app/sync/settings_push_sender.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/runtime.h"

namespace vantu::sync_loop {
namespace push_queue_test {

// A sender that records what it sends and can hold the first request until
// the test releases it, as a slow service would.
struct SlowSender {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> sent;  // kind letter and compact body
  bool hold_first = false;
  bool holding = false;
  bool released = false;
  bool saw_stop = false;

  PushSender sender() {
    return [this](const Push& push, std::stop_token stop) {
      std::unique_lock lock(mutex);
      sent.push_back((push.kind == PushKind::Settings ? "S " + push.base_url + " " : "K ") + json::dump(push.body));
      if (hold_first && sent.size() == 1) {
        holding = true;
        changed.notify_all();
        std::stop_callback on_stop(stop, [this] {
          std::lock_guard inner(mutex);
          saw_stop = true;
          changed.notify_all();
        });
        changed.wait(lock, [&] { return released || saw_stop; });
      }
    };
  }
  void await_holding() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return holding; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mutex);
    return sent;
  }
};

Push plan_key(bool value) { return Push{PushKind::PlanUsesOwnKey, {}, {{"plan_uses_own_key", value}}}; }
Push settings(std::string url, json::Value body) { return Push{PushKind::Settings, std::move(url), std::move(body)}; }

TEST(PushQueue, KeyStoredThenClearedEndsWithFalseAtTheServiceEvenWhenTheFirstPushIsSlow) {
  lib::BlockingPool pool(4);
  SlowSender fake;
  fake.hold_first = true;
  PushQueue queue;
  queue.start(pool, fake.sender());
  queue.push(plan_key(true));
  fake.await_holding();
  queue.push(plan_key(false));
  fake.release();
  queue.wait_idle();
  EXPECT_EQ(fake.copy(), (std::vector<std::string>{R"(K {"plan_uses_own_key":true})",
                                                   R"(K {"plan_uses_own_key":false})"}));
}

TEST(PushQueue, AWaitingPushIsSupersededByTheNewerOneOfItsKind) {
  lib::BlockingPool pool(4);
  SlowSender fake;
  fake.hold_first = true;
  PushQueue queue;
  queue.start(pool, fake.sender());
  queue.push(settings("http://a", {{"theme", "dark"}}));
  fake.await_holding();
  // While the first is in flight: two flags (the later wins) and two settings
  // objects, merged so the folder order does not drop the theme change.
  queue.push(plan_key(true));
  queue.push(settings("http://a", {{"theme", "light"}, {"timezone", "Europe/Paris"}}));
  queue.push(plan_key(false));
  queue.push(settings("http://b", {{"folder_order", {"x", "y"}}, {"theme", "system"}}));
  fake.release();
  queue.wait_idle();
  EXPECT_EQ(fake.copy(),
            (std::vector<std::string>{
                R"(S http://a {"theme":"dark"})", R"(K {"plan_uses_own_key":false})",
                R"(S http://b {"theme":"system","timezone":"Europe/Paris","folder_order":["x","y"]})"}));
}

TEST(PushQueue, APushForAnotherAccountReplacesTheWaitingOne) {
  lib::BlockingPool pool(4);
  SlowSender fake;
  PushQueue queue;
  auto made_for = [](const char* uid, json::Value body) {
    Push push = settings("http://a", std::move(body));
    push.account = AccountStamp{uid, 7};
    return push;
  };
  queue.push(made_for("uid-ann", {{"theme", "dark"}}));
  queue.push(made_for("uid-ann", {{"keep_audio", true}}));
  queue.push(made_for("uid-bob", {{"timezone", "Europe/Paris"}}));
  queue.start(pool, fake.sender());
  queue.wait_idle();
  EXPECT_EQ(fake.copy(), (std::vector<std::string>{R"(S http://a {"timezone":"Europe/Paris"})"}));
}

// Right after start a change carries no uid until the stored sign-in's
// session is restored; a later change of that account joins it, a change
// after a sign-in (a new generation) replaces it.
TEST(PushQueue, APushMadeBeforeTheSessionWasRestoredJoinsThatAccountsNextOne) {
  // Plain values only (a null uid for none): GCC 12 warns falsely
  // (-Wmaybe-uninitialized) on destroying a table of optional strings here.
  struct Case {
    const char* what;
    const char* later_uid;
    std::uint64_t later_generation;
    const char* sent;
    const char* sent_for;
  } cases[] = {
      {"restored in the same generation", "uid-ann", 7, R"({"theme":"dark","keep_audio":true})", "uid-ann"},
      {"signed in since", "uid-ann", 8, R"({"keep_audio":true})", "uid-ann"},
      {"still no session", nullptr, 7, R"({"theme":"dark","keep_audio":true})", nullptr},
  };
  auto uid = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
  for (const auto& c : cases) {
    lib::BlockingPool pool(2);
    std::mutex mutex;
    std::vector<std::pair<std::string, std::optional<std::string>>> sent;
    PushQueue queue;
    Push first = settings("http://a", {{"theme", "dark"}});
    first.account = AccountStamp{std::nullopt, 7};
    Push later = settings("http://a", {{"keep_audio", true}});
    later.account = AccountStamp{uid(c.later_uid), c.later_generation};
    queue.push(std::move(first));
    queue.push(std::move(later));
    queue.start(pool, [&](const Push& push, std::stop_token) {
      std::lock_guard lock(mutex);
      sent.emplace_back(json::dump(push.body), push.account.owner_uid);
    });
    queue.wait_idle();
    std::lock_guard lock(mutex);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].first, c.sent) << c.what;
    EXPECT_EQ(sent[0].second, uid(c.sent_for)) << c.what;
  }
}

TEST(PushQueue, PushesBeforeStartWaitAndStopAbandonsTheRequestInFlight) {
  lib::BlockingPool pool(4);
  SlowSender fake;
  fake.hold_first = true;
  {
    PushQueue queue;
    queue.push(plan_key(true));
    queue.push(settings("http://a", {{"theme", "dark"}}));
    EXPECT_TRUE(fake.copy().empty());
    queue.start(pool, fake.sender());
    fake.await_holding();
    // The destructor fires the stop token, drops the waiting settings push and
    // waits for the worker, which the held request leaves only on that stop.
  }
  EXPECT_TRUE(fake.saw_stop);
  EXPECT_EQ(fake.copy(), std::vector<std::string>{R"(K {"plan_uses_own_key":true})"});
}

TEST(PushQueue, AQueueWhosePoolDroppedItsWorkerStillEnds) {
  SlowSender fake;
  PushQueue queue;
  {
    lib::BlockingPool pool(1);
    pool.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    queue.start(pool, fake.sender());
    queue.push(plan_key(true));
  }  // the pool goes first: a worker it never ran must not keep the queue waiting
  queue.stop();
  SUCCEED();
}

}  // namespace push_queue_test
}  // namespace vantu::sync_loop
