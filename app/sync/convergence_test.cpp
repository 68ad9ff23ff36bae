// Two desktops of one account kept in step through the HTTP fake of the
// sync service by whole sync passes, whatever fails between them.
#include <gtest/gtest.h>

#include "app/sync/settings_update.h"
#include "app/sync/history_sync.h"
#include "app/sync/loop.h"
#include "app/sync/test_desk.h"
#include "core/history/local.h"

namespace vantu::sync_loop {
namespace convergence_test {

using test_support::await_background_syncs;
using test_support::Desk;

// Both desks talk to one fake service and share the process's sign-in, so signing in as someone
// else affects both. Each has its own store and settings, and data passes between them only
// through the service.
struct TwoDesks : test_support::SignedInService {
  std::unique_ptr<Desk> a;
  std::unique_ptr<Desk> b;
  void SetUp() override {
    SignedInService::SetUp();
    a = std::make_unique<Desk>(http.base_url());
    b = std::make_unique<Desk>(http.base_url());
  }
  void TearDown() override {
    // The desks go before the service they were given the address of.
    a.reset();
    b.reset();
    SignedInService::TearDown();
  }
  std::optional<std::string> pass(Desk& desk) {
    auto message =
        run_sync_pass(desk.handle(), [](const lib::AppHandle&) { return firebase_auth::id_token_blocking(); });
    // A pass can leave history syncs and pushes running. Waiting for both lets the tests count
    // rows and requests without racing them.
    await_background_syncs();
    desk.state().pushes.wait_idle();
    return message;
  }
  void capture(Desk& desk, const std::string& id, const std::string& transcript) {
    auto done = desk.state().store.with([&](store::Store& s) {
      return capture_history::upsert_local_record(s, "uid-ann", id, test_support::history_body(transcript));
    });
    ASSERT_TRUE(done) << done.error();
  }
  // What must survive every fault on A until a pass gets through.
  void expect_waiting(const char* fault) {
    // The outbox holds the project and task changes, the dirty row the capture. A null sync_error
    // means the fault was not held against the record itself.
    EXPECT_GT(a->count("SELECT COUNT(*) FROM outbox"), 0) << fault;
    EXPECT_EQ(a->count("SELECT COUNT(*) FROM capture_history WHERE dirty = 1 AND sync_error IS NULL"), 1) << fault;
  }
  static constexpr auto kTitle = "SELECT title FROM tasks WHERE id = 't1'";
};

TEST_F(TwoDesks, SettingsTasksAndCapturesReachTheOtherDesk) {
  a->sql("INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P')");
  a->sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Write the brief')");
  // Edits a copy and hands it to update_settings, the route by which a settings change gets queued
  // for the other desk.
  settings::Settings dark = a->state().settings.copy();
  dark.theme = "dark";
  ASSERT_TRUE(lib::update_settings(a->handle(), dark));
  capture(*a, "c1", "buy milk");

  auto said = pass(*a);
  ASSERT_TRUE(said);
  // Only the start is compared here; the desk that receives is held to the full message below.
  EXPECT_TRUE(said->starts_with("sync: pushed ")) << *said;
  EXPECT_EQ(pass(*b),
            "sync: pushed 0, pulled 2 (1 task and 1 project changes applied), took ownership of 1 new project(s); "
            "settings: took 1 from your other devices");

  EXPECT_EQ(b->state().settings.copy().theme, "dark");
  EXPECT_EQ(b->text(kTitle), "Write the brief");
  // The capture arrives with dirty 0, so this desk does not send it back.
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM capture_history WHERE id = 'c1' AND owner_id = 'uid-ann' AND dirty = 0"), 1);
  EXPECT_GE(b->events("store-changed"), 1u);
}

TEST_F(TwoDesks, FaultsLoseNothingAndTheNextPassConverges) {
  a->sql("INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P')");
  a->sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Write the brief')");
  capture(*a, "c1", "buy milk");

  http.stop();
  (void)pass(*a);
  expect_waiting("service down");
  http.start();

  // Each route is failed separately, so that the project claim, the task changes and the captures
  // all meet the fault in one pass.
  http.fail("POST /claim", 503, "busy");
  http.fail("POST /ops", 503, "busy");
  http.fail("POST /captures", 503, "busy");
  (void)pass(*a);
  expect_waiting("503");
  EXPECT_EQ(capture_history::last_sync_failure(),
            (capture_history::SyncFailure{"uid-ann", "Transcript history could not sync (HTTP 503)."}));

  http.fail("POST /claim", 503, "busy");
  http.fail("POST /ops", 503, "busy");
  // The answer breaks off after the service has taken the capture. The desk cannot know that, so
  // the change must stay queued without an error and be sent again.
  http.cut_off("POST /captures", R"({"user_id":"uid-ann","op_id":"x","captures":[],"cursor":1})");
  (void)pass(*a);
  EXPECT_GT(a->count("SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM capture_history_outbox WHERE error IS NULL"), 1);

  // The account changes while the pass waits for the memberships. (The
  // history pass's own switch is a test of its own: here it runs beside.)
  http.before_answer("GET /projects", [] { test_support::sign_in("uid-bob"); });
  // The pass began as uid-ann and must stop once uid-bob is signed in, leaving the outbox for its
  // owner.
  EXPECT_EQ(pass(*a), std::string(kSignInChanged));
  EXPECT_GT(a->count("SELECT COUNT(*) FROM outbox"), 0);
  // Signing in again as uid-ann lets the next pass send what is still waiting.
  test_support::sign_in("uid-ann");

  (void)pass(*a);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM capture_history_outbox"), 0);
  EXPECT_EQ(a->count("SELECT COUNT(*) FROM capture_history WHERE dirty = 1"), 0);
  EXPECT_EQ(capture_history::last_sync_failure(), std::nullopt);
  ASSERT_EQ(http.captures("uid-ann").size(), 1u);  // the resent change was not stored twice
  // Revision 1 shows that the resend was taken as the same change and not as an edit.
  EXPECT_EQ(http.captures("uid-ann")[0].revision, 1u);

  (void)pass(*b);
  EXPECT_EQ(b->text(kTitle), "Write the brief");
  EXPECT_EQ(b->count("SELECT COUNT(*) FROM capture_history WHERE id = 'c1' AND dirty = 0"), 1);
}

}  // namespace convergence_test
}  // namespace vantu::sync_loop
