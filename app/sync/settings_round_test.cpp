/*
 * Checks the settings round first through its pure helpers, with tables of cases, and then whole,
 * against a test HTTP service that keeps settings by account. The SettingsRound fixture joins a
 * signed-in service, a desk with store, settings and push queue, and a client for uid-ann. A test
 * sets up both sides, calls round(), which also waits for the queued pushes, and then compares the
 * returned line, the local state, the service's state and the requests. The account-change test
 * builds its own app instead, because it must decide when the push queue starts.
 */
#include "app/sync/settings_round.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/settings/json.h"
#include "app/settings/synced.h"
#include "app/sync/test_desk.h"
#include "core/store/folders.h"

namespace vantu::sync_loop {
namespace settings_round_test {

using test_support::Desk;

// Covers each way the comparison can go: integer against fraction, signed against unsigned, keys
// in another order (equal), elements in another order (unequal), and differing types.
TEST(SettingsRoundEquality, KeepsNumberKindsApart) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.5", "1.5", true},
      {"-1", "18446744073709551615", false},
      {R"({"a":1,"b":[true,"x"]})", R"({"b":[true,"x"],"a":1})", true},
      {"[1,2]", "[2,1]", false},
      {"null", "false", false},
      {R"("x")", R"("x")", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(json::parse(c.a).value(), json::parse(c.b).value()), c.equal) << c.a << " vs " << c.b;
  }
}

// In the second row the service's zone is blank but the merged one has a name, so the computer's
// is not offered. In the fourth the remote is no object at all, which counts as holding no zone.
TEST(SettingsRoundZone, OffersTheMachineZoneOnlyWhenNoneIsKnown) {
  auto v = [](const char* text) { return json::parse(text).value(); };
  struct Case {
    const char* remote;
    const char* merged;
    std::optional<std::string> machine;
    std::optional<std::string> pushed;
  } cases[] = {
      {R"({"timezone":"Asia/Tokyo"})", R"({})", "UTC", std::nullopt},
      {R"({"timezone":"  "})", R"({"timezone":"Europe/Paris"})", "UTC", std::nullopt},
      {R"({"timezone":""})", R"({"timezone":""})", "Europe/Oslo", "Europe/Oslo"},
      {"null", R"({})", "UTC", "UTC"},
      {R"({})", R"({})", " ", std::nullopt},
      {R"({})", R"({})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(timezone_to_push(v(c.remote), v(c.merged), c.machine), c.pushed) << c.remote;
}

// The desk and the client both use the base class's HTTP service, so they are built after its
// SetUp and the desk is destroyed before its TearDown.
struct SettingsRound : test_support::SignedInService {
  std::unique_ptr<Desk> desk;
  std::optional<ServiceClient> client;
  void SetUp() override {
    SignedInService::SetUp();
    desk = std::make_unique<Desk>(http.base_url());
    auto built = build_sync_client(process_auth(), http.base_url(), "token-uid-ann");
    // Stops the setup before `built` is moved from; an error holds no client to move.
    ASSERT_TRUE(built) << built.error();
    client = std::move(*built);
  }
  void TearDown() override {
    desk.reset();
    SignedInService::TearDown();
  }
  // A fixed zone keeps results independent of the computer running the test. Waiting for the queue
  // matters because pushes are sent by a worker: without it a test could look at the service too
  // early.
  std::optional<std::string> round() {
    auto text = sync_settings(desk->handle(), *client, [] { return std::optional<std::string>("Europe/Oslo"); });
    desk->state().pushes.wait_idle();
    return text;
  }
  // Creates the folders in the order given, which the order tests build on. A failed ASSERT here
  // leaves only this helper, not the test that called it.
  void folders(std::initializer_list<const char*> names) {
    for (const char* name : names)
      ASSERT_TRUE(desk->state().store.with([&](store::Store& s) { return store::create_folder(s, name); }));
  }
  std::vector<std::string> folder_names() {
    return desk->state().store.with([](store::Store& s) { return store::list_folder_names(s); }).value();
  }
  // The bodies of the round's own pushes (update_settings pushes all synced keys).
  std::vector<json::Value> pushes() {
    std::vector<json::Value> out;
    for (const auto& r : http.requests("POST /settings")) out.push_back(json::parse(r.body).value());
    return out;
  }
};

TEST_F(SettingsRound, TakesWhatTheServiceHolds) {
  desk->state().settings.with([](settings::Settings& s) { s.theme = "light"; });
  http.set_settings("uid-ann", json::Value{{"theme", "dark"}});
  EXPECT_EQ(round(), "settings: took 1 from your other devices");
  EXPECT_EQ(desk->state().settings.copy().theme, "dark");
  // Shows the direction of the merge: the local light did not overwrite the service's dark in the
  // pushes that followed.
  EXPECT_EQ(http.settings("uid-ann")["theme"], "dark");
  // The one event comes from update_settings, which the round calls once for all taken keys
  // together.
  EXPECT_EQ(desk->events("settings-changed"), 1u);
}

TEST_F(SettingsRound, RearrangesFoldersBesideTakenKeys) {
  folders({"Home", "Work"});
  http.set_settings(
      "uid-ann", json::Value{{"folder_order", {"Work", "Home"}}, {"default_priority", "high"}, {"keep_audio", false}});
  // Three keys arrive but the count is 2: folder_order is no settings field and is reported by its
  // own words.
  EXPECT_EQ(round(), "settings: took 2 from your other devices, and rearranged your folders");
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"Work", "Home"}));

  // Now the order is the only difference left, so `taken` is 0 and the shorter line is returned.
  http.set_settings("uid-ann", json::Value{{"folder_order", {"Home", "Work"}}});
  EXPECT_EQ(round(), "settings: rearranged your folders to match");
}

TEST_F(SettingsRound, AnEmptyServiceGetsEverySyncedKey) {
  // A local zone name would be sent as it is; without one, the round must offer the zone given by
  // round().
  desk->state().settings.with([](settings::Settings& s) { s.timezone.reset(); });
  folders({"Home"});
  EXPECT_EQ(round(), std::nullopt);
  auto sent = pushes();
  // Exactly one push, the round's own: nothing was taken, so update_settings did not run and
  // queued none.
  ASSERT_EQ(sent.size(), 1u);
  json::Value local = settings::serialize_settings(desk->state().settings.copy());
  json::Value expected = settings::synced_settings_object(local);
  expected["folder_order"] = json::Value{"Home"};
  // No folder is shared, and that must arrive as an empty array, not as null or a missing key.
  expected["shared_folders"] = json::Value::array();
  expected["timezone"] = "Europe/Oslo";
  EXPECT_EQ(json::dump(sent[0]), json::dump(expected));
  EXPECT_EQ(desk->events("settings-changed"), 0u);
}

// A blank string is not null, so it wins over Europe/Paris in the merge and counts as taken beside
// the theme, giving 2.
TEST_F(SettingsRound, ABlankZoneArrivesWithTheRestAndTheComputersZoneGoesBack) {
  desk->state().settings.with([](settings::Settings& s) {
    s.timezone = "Europe/Paris";
    s.theme = "light";
  });
  http.set_settings("uid-ann", json::Value{{"timezone", ""}, {"theme", "dark"}});
  EXPECT_EQ(round(), "settings: took 2 from your other devices");
  settings::Settings now = desk->state().settings.copy();
  EXPECT_EQ(now.theme, "dark");
  // The local zone stays blank in this round; Europe/Oslo goes only to the service and would be
  // taken from there by a later round.
  EXPECT_EQ(now.timezone, "");
  auto sent = pushes();
  ASSERT_FALSE(sent.empty());
  // The last push is the one to look at: update_settings queues first, with the blank zone, and
  // the round's push follows. If the first is still waiting the two are merged, and the later zone
  // wins.
  EXPECT_EQ(sent.back()["timezone"], "Europe/Oslo");
}

TEST_F(SettingsRound, KeysWithoutASettingNeverCountAsTaken) {
  // The offset has no local field and the shares name no folder here: a
  // round must not report, save or push anything for them.
  http.set_settings("uid-ann", json::Value{{"reminder_offset", "15m"}, {"shared_folders", {"Elsewhere"}}});
  (void)round();
  // The first round may still send keys the service lacks, so its result is not looked at. The
  // second meets the same two odd keys with that done; the event count covers both rounds.
  http.clear_requests();
  EXPECT_EQ(round(), std::nullopt);
  EXPECT_EQ(desk->events("settings-changed"), 0u);
}

// An empty model id reads as settings, so it gets as far as update_settings, which refuses it
// before saving, announcing or pushing. The round then returns before its own push.
TEST_F(SettingsRound, ARefusedValueIsReportedAndNothingSent) {
  http.set_settings("uid-ann", json::Value{{"llm_model", ""}});
  auto text = round();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "settings: could not apply what arrived: Model ids cannot be empty");
  EXPECT_TRUE(pushes().empty());
  EXPECT_EQ(desk->events("settings-changed"), 0u);
}

TEST_F(SettingsRound, AValueUnreadableAsSettingsAppliesNothingAndTheRoundGoesOn) {
  // Gives the push a local value to recognise: the service lacks default_priority, so it must be
  // sent even though nothing could be applied.
  desk->state().settings.with([](settings::Settings& s) { s.default_priority = "high"; });
  http.set_settings("uid-ann", json::Value{{"theme", 5}});
  // The 1 is the merge's count: 5 differs from the local theme, and the recount happens only when
  // the merged object reads as settings.
  EXPECT_EQ(round(), "settings: took 1 from your other devices");
  EXPECT_EQ(desk->state().settings.copy().theme, "system");
  EXPECT_EQ(desk->events("settings-changed"), 0u);
  auto sent = pushes();
  ASSERT_EQ(sent.size(), 1u);
  // `merged` holds the service's own 5, which equals what was pulled, so the theme is left out of
  // the push and the service keeps its value.
  EXPECT_FALSE(sent[0].contains("theme"));
  EXPECT_EQ(sent[0]["default_priority"], "high");
  EXPECT_EQ(http.settings("uid-ann")["theme"], 5);
}

TEST_F(SettingsRound, ItsPushNeverReachesTheAccountSignedInAfterIt) {
  // The worker starts only after the change, so the change lands between the
  // round and the send.
  struct Case {
    const char* what;
    std::function<void()> between;
    // The last case expects 0 although the uid is the same: a new sign-in begins a new generation,
    // and the push carries the stamp of the earlier one.
    std::size_t posts;
  } cases[] = {
      {"same account", [] {}, 1},
      {"switched to another account", [] { test_support::sign_in("uid-bob"); }, 0},
      {"signed out", [] { test_support::sign_out(); }, 0},
      {"signed out and in again as the same account", [] { test_support::sign_in("uid-ann"); }, 0},
  };
  for (const auto& c : cases) {
    // The case before may have left another account or none signed in. The client is then built
    // anew, so that its stamp belongs to this sign-in and not to the fixture's.
    test_support::sign_in("uid-ann");
    auto ann = build_sync_client(process_auth(), http.base_url(), "token-uid-ann");
    ASSERT_TRUE(ann) << ann.error();
    lib::test_support::TestApp app([&] {
      settings::Settings initial;
      initial.sync_url = http.base_url();
      return initial;
    }());
    http.clear_requests();
    (void)sync_settings(app.app, *ann, [] { return std::optional<std::string>("Europe/Oslo"); });
    c.between();
    // Until this start the round's push only waits in the queue, which puts the account change
    // between queueing and sending without any timing.
    app.state().pushes.start(app.app.runtime().blocking, service_push_sender(&app.app));
    app.state().pushes.wait_idle();
    auto posts = http.requests("POST /settings");
    EXPECT_EQ(posts.size(), c.posts) << c.what;
    for (const auto& post : posts) EXPECT_EQ(post.header("authorization"), "Bearer token-uid-ann") << c.what;
    // Catches a push that went out under the new account, which the count of requests alone would
    // not explain.
    EXPECT_FALSE(http.settings("uid-bob").contains("theme")) << c.what;
    // Ends the queue while `app` still exists, since the sender was given a pointer to its handle.
    app.state().pushes.stop();
  }
}

TEST_F(SettingsRound, AnUnknownMemberAloneIsNotTaken) {
  // Another version's day name: the local days read the same after merging,
  // so no round may report, save or announce them.
  json::Value days = settings::serialize_settings(desk->state().settings.copy())["plan_days"];
  // The merge sees a difference and counts 1; reading drops the extra day, so the recount gives 0
  // and update_settings is not called.
  days["sri"] = false;
  http.set_settings("uid-ann", json::Value{{"plan_days", days}});
  // Two rounds, because the service still holds the extra day after the first and the same
  // difference comes up again.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(round(), std::nullopt);
  EXPECT_EQ(desk->events("settings-changed"), 0u);
}

// Covers two failures: an error status, and an answer that breaks off.
TEST_F(SettingsRound, AFailedPullChangesNothing) {
  http.fail("GET /settings", 503, "down");
  EXPECT_EQ(round(), std::nullopt);
  EXPECT_TRUE(pushes().empty());
  // The text given is complete JSON, so a round that used it despite the break would change the
  // theme to dark; the last check shows that it stays system.
  http.cut_off("GET /settings", R"({"theme":"dark"})");
  EXPECT_EQ(round(), std::nullopt);
  EXPECT_EQ(desk->state().settings.copy().theme, "system");
}

}  // namespace settings_round_test
}  // namespace vantu::sync_loop
