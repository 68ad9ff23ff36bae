/*
 * Checks the handle's promises against a fake desktop: the state is handed over once, weak handles
 * keep nothing alive, events reach pages and listeners, and main thread jobs wait their turn. The
 * last two tests cover the helpers that change settings and claim single-flight flags on the
 * shared state.
 */
#include "app/base/handle.h"

#include <gtest/gtest.h>

#include "app/settings/file.h"
#include "app/settings/json.h"
#include "app/base/logging.h"
#include "app/settings/state_helpers.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace {

using test_support::TestApp;

// The runtime is null, so runtime() must not be called on this handle.
AppHandle bare_handle() { return AppHandle(platform::fake::Desktop().services(), nullptr); }

TEST(AppHandleDeathTest, TheStateBeforeItIsHandedOverStopsTheProgram) {
  // The message is matched as a regular expression, hence the escaped parentheses. The abort
  // happens in a child process, so the test run goes on.
  EXPECT_DEATH(bare_handle().state(), "state\\(\\) called before manage\\(\\) for vantu_lib::AppState");
}

TEST(AppHandle, TheStateIsHandedOverOnce) {
  TestApp t;
  AppHandle copy = t.app;
  EXPECT_TRUE(copy.has_state());
  EXPECT_EQ(&copy.state(), &t.state());
  testing::TempDir other;
  // The second state gets a folder of its own, so the data_dir check below can tell which of the
  // two is in place.
  AppStateInit init{other.path(), std::nullopt, {}, testing::open_test_store(other), {}, nullptr};
  EXPECT_FALSE(t.app.manage(std::make_unique<AppState>(std::move(init))));
  EXPECT_EQ(copy.state().data_dir, t.dir.path());
}

TEST(AppHandle, AWeakHandleReachesTheProgramOnlyWhileAHandleLives) {
  std::optional<AppHandle> app = bare_handle();
  const WeakAppHandle weak(*app);
  std::optional<AppHandle> copy = *app;
  // From here `copy` alone keeps the shared block alive.
  app.reset();
  auto locked = weak.lock();
  ASSERT_TRUE(locked);
  EXPECT_EQ(&locked->platform(), &copy->platform());
  // A locked handle is a full owner as well, so it has to go before dropping `copy` can end the
  // block.
  locked.reset();
  copy.reset();
  EXPECT_FALSE(weak.lock());
}

TEST(AppHandle, EventsReachEveryPageAndTheListeners) {
  TestApp t;
  std::vector<std::string> heard;
  ListenerId id = t.app.listen("recording-cap-reached", [&](const json::Value& p) { heard.push_back(json::dump(p)); });
  t.app.listen("other", [&](const json::Value&) { heard.push_back("other"); });
  EXPECT_TRUE(t.app.emit("recording-cap-reached", json::Value::object()).has_value());
  EXPECT_EQ(t.desktop.windows->events(), (std::vector<std::pair<std::string, std::string>>{
                                             {"recording-cap-reached", "{}"}}));
  // An event from a page reaches the same listeners.
  t.app.deliver("recording-cap-reached", json::Value(nullptr));
  // No "other" appears, so the second listener was passed over by name in both deliveries.
  EXPECT_EQ(heard, (std::vector<std::string>{"{}", "null"}));

  // A failed emit is answered; the listeners still run; a throwing one is logged.
  logging::LogCapture log;
  t.desktop.windows->fail("emit_to_all", "no page");
  // Registered after the recording listener, so it runs after it: payload 1 is heard first, then
  // the throw is caught and logged.
  t.app.listen("recording-cap-reached", [](const json::Value&) { throw std::runtime_error("bad listener"); });
  EXPECT_EQ(t.app.emit("recording-cap-reached", 1).error(), "no page");
  EXPECT_EQ(heard.back(), "1");
  EXPECT_EQ(log.count("listener of recording-cap-reached failed: bad listener"), 1u);
  t.app.unlisten(id);
  t.app.deliver("recording-cap-reached", 2);
  // Had the listener still been registered, the last entry would now be "2".
  EXPECT_EQ(heard.back(), "1");
}

TEST(AppHandle, MainThreadJobsArePostedNeverRunInline) {
  TestApp t;
  // While held, the fake main thread queues jobs until run_pending(), which answers how many it
  // ran.
  t.desktop.main_thread->hold(true);
  int ran = 0;
  t.app.run_on_main([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(t.desktop.main_thread->run_pending(), 1u);
  EXPECT_EQ(ran, 1);
}

TEST(AppHandle, TheRuntimeRunsAsyncWorkWithTheState) {
  TestApp t;
  // The task captures its own copy of the handle, which keeps the state alive until the task is
  // done with it.
  auto theme = t.app.runtime().workers.spawn([app = t.app] { return app.state().settings.copy().theme; });
  EXPECT_EQ(theme.get(), "system");
}

TEST(StateHelpers, ChangeSettingsSavesTheSnapshotAfterReleasingTheLock) {
  TestApp t;
  settings::Settings saved = change_settings(t.app, [&](settings::Settings& s) {
    s.theme = "dark";
    s.slack_team = "Team";
  });
  EXPECT_EQ(saved.theme, "dark");
  EXPECT_EQ(t.state().settings.copy(), saved);
  // Reading the file back shows that the change reached the disk and not only the state in memory.
  EXPECT_EQ(settings::parse_settings_json(testing::slurp(t.dir.path() / settings::kSettingsFile)), saved);
  // Nothing keeps the lock: the state is free right after.
  EXPECT_TRUE(t.state().settings.with([](settings::Settings&) { return true; }));
}

TEST(StateHelpers, SingleFlightFlagsAreClaimedOnce) {
  TestApp t;
  EXPECT_TRUE(claim_flag(t.state().gcal_connecting));
  EXPECT_FALSE(claim_flag(t.state().gcal_connecting));
  // Clearing the flag is what frees it for the next claim.
  t.state().gcal_connecting = false;
  EXPECT_TRUE(claim_flag(t.state().gcal_connecting));
}

}  // namespace
}  // namespace vantu::lib
