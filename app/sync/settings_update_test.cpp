/*
 * Runs update_settings against a headless TestApp and checks both what it stores and what it
 * leaves alone. Each test edits a copy of the stored record through the fixture's update(), then
 * looks at the record, the fake desktop's hotkey calls, the "settings-changed" events or
 * settings.json. Accepted updates are checked for normalising, for fields kept from the old record
 * and for the effects that follow. Refused ones must leave the record, the hotkey and the events
 * as they were.
 */
#include "app/sync/settings_update.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/diagnostics/crash_state.h"
#include "app/settings/file.h"
#include "app/shell/test_app.h"
#include "core/store/time.h"

namespace vantu::lib {
namespace {

using test_support::TestApp;

struct UpdateFixture : ::testing::Test {
  TestApp app;
  platform::fake::GlobalShortcut& shortcut = *app.desktop.shortcut;

  // The record starts with the default hotkey, so it is registered here to match. Clearing the
  // calls leaves only those that update_settings makes itself.
  UpdateFixture() {
    (void)shortcut.register_hotkey(settings::kDefaultHotkey);
    shortcut.clear_calls();
  }
  settings::Settings stored() { return app.state().settings.copy(); }
  // Sends a whole record: fields that `change` does not touch arrive with their stored values, so
  // a test sees only the effect of its own edit.
  std::expected<void, std::string> update(const std::function<void(settings::Settings&)>& change) {
    settings::Settings next = stored();
    change(next);
    return update_settings(app.app, std::move(next));
  }
  // An event with another payload is not counted, so a wrong payload shows up as a missing event.
  std::size_t changed_events() {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.desktop.windows->events())
      if (event == "settings-changed" && payload == "{}") ++n;
    return n;
  }
};

TEST_F(UpdateFixture, HotkeyIsTrimmedAndRegisteredOnlyWhenItChanges) {
  ASSERT_TRUE(update([](auto& s) { s.hotkey = " Ctrl+Alt+K "; }));
  EXPECT_EQ(stored().hotkey, "Ctrl+Alt+K");
  // The old hotkey is released before the new one is taken, and the trimmed text is what reaches
  // the desktop.
  EXPECT_EQ(shortcut.calls(), (std::vector<std::string>{"unregister Ctrl+Alt+Space", "register Ctrl+Alt+K"}));
  EXPECT_EQ(shortcut.registered(), std::set<std::string>{"Ctrl+Alt+K"});

  shortcut.clear_calls();
  ASSERT_TRUE(update([](auto& s) { s.hotkey = "Ctrl+Alt+K"; }));
  EXPECT_TRUE(shortcut.calls().empty());

  // Letter case counts as a change.
  ASSERT_TRUE(update([](auto& s) { s.hotkey = "ctrl+alt+k"; }));
  EXPECT_EQ(shortcut.calls().size(), 2u);
}

TEST_F(UpdateFixture, RefusedHotkeyRegistersTheOldOneAgainAndKeepsTheRecord) {
  // From here the desktop refuses this combination, so the update fails after the old hotkey was
  // already released.
  shortcut.take("Ctrl+Alt+K");
  auto refused = update([](auto& s) {
    s.hotkey = "Ctrl+Alt+K";
    s.theme = "dark";
  });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Could not register 'Ctrl+Alt+K': ")) << refused.error();
  EXPECT_EQ(stored().hotkey, settings::kDefaultHotkey);
  // The theme edit is valid by itself, but must not slip in with a refused hotkey.
  EXPECT_EQ(stored().theme, "system");
  EXPECT_EQ(shortcut.registered(), std::set<std::string>{std::string(settings::kDefaultHotkey)});
  EXPECT_EQ(changed_events(), 0u);
  // The refusal has to come before the save step, so no file exists yet.
  EXPECT_FALSE(std::filesystem::exists(app.dir.path() / settings::kSettingsFile));
}

TEST_F(UpdateFixture, RefusalsInOrderChangeNothing) {
  struct Case {
    std::function<void(settings::Settings&)> change;
    std::string error;
  };
  // The first case breaks two rules and expects the hotkey message, which fixes the order of those
  // checks. The zone with a leading space is refused because zone names, unlike hotkeys, are not
  // trimmed.
  std::vector<Case> cases = {
      {[](auto& s) {
         s.hotkey = "   ";
         s.llm_model = "";
       },
       "Hotkey cannot be empty"},
      {[](auto& s) { s.stt_model = " \t"; }, "Model ids cannot be empty"},
      {[](auto& s) { s.timezone = "Mars/Base"; }, "Unknown timezone 'Mars/Base'"},
      {[](auto& s) { s.timezone = " Europe/Berlin"; }, "Unknown timezone ' Europe/Berlin'"},
      {[](auto& s) {
         s.hotkey = "Ctrl+Alt+J";
         s.triage.enabled = s.triage.codebase = true;
         s.triage.projects_root = "  ";
       },
       "Codebase analysis needs a projects root folder"},
      {[&](auto& s) {
         s.triage.enabled = s.triage.codebase = true;
         s.triage.projects_root = (app.dir.path() / "missing").string();
       },
       "Projects root '" + (app.dir.path() / "missing").string() + "' is not a directory"},
  };
  for (const auto& c : cases) {
    auto refused = update(c.change);
    ASSERT_FALSE(refused) << c.error;
    EXPECT_EQ(refused.error(), c.error);
  }
  // The cases share one record, so a single comparison with the defaults covers them all.
  EXPECT_EQ(stored(), settings::Settings{});
  EXPECT_TRUE(shortcut.calls().empty());  // the root check runs before the hotkey step
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(UpdateFixture, NormalisesAndKeepsTheFieldsOthersMaintain) {
  // Written straight into the state, since update_settings keeps the stored values of these fields
  // whatever the caller sends.
  app.state().settings.with([](settings::Settings& s) {
    s.sync_url = "https://sync.example";
    s.last_daily_plan = "2026-12-15";
    s.widget_pos = settings::Pair{10, 20};
  });
  ASSERT_TRUE(update([](auto& s) {
    // Theme and grouping are matched with their letter case: "Dark" falls back to "system" and
    // "Project" to "none". An unknown default_sort is kept as sent.
    s.theme = "Dark";
    s.default_grouping = "Project";
    s.default_sort = "anything";
    s.google_client_id = "   ";
    s.daily_plan_time = " 08:30 ";
    s.timezone = "Europe/Berlin";
    s.plan_window_hours = 0;
    s.sync_url = "https://elsewhere.example";
    s.last_daily_plan = std::nullopt;
    s.widget_pos = std::nullopt;
    s.triage.codebase = true;  // without `enabled` no root is needed
  }));
  settings::Settings s = stored();
  EXPECT_EQ(s.theme, "system");
  EXPECT_EQ(s.default_grouping, "none");
  EXPECT_EQ(s.default_sort, "anything");
  EXPECT_EQ(s.google_client_id, std::nullopt);
  EXPECT_EQ(s.daily_plan_time, "08:30");
  EXPECT_EQ(s.timezone, "Europe/Berlin");
  EXPECT_EQ(s.sync_url, "https://sync.example");
  EXPECT_EQ(s.last_daily_plan, "2026-12-15");
  EXPECT_EQ(s.widget_pos, (settings::Pair{10, 20}));

  // The window is held to 1 to 23 hours: -7 rises to 1, 12 stays, 24 and 1000 fall to 23.
  for (auto [sent, kept] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-7, 1}, {12, 12}, {24, 23}, {1000, 23}}) {
    ASSERT_TRUE(update([sent](auto& s) { s.plan_window_hours = sent; }));
    EXPECT_EQ(stored().plan_window_hours, kept) << sent;
  }
  ASSERT_TRUE(update([](auto& s) {
    s.theme = "light";
    s.timezone = std::nullopt;
  }));
  EXPECT_EQ(stored().theme, "light");
  // The zone the store works with must follow the record, so the earlier Europe/Berlin may not
  // linger here.
  EXPECT_EQ(store::current_timezone(), std::nullopt);

  // A blank zone means the computer's own: kept as sent, never looked up.
  for (const char* blank : {"", " \t"}) {
    ASSERT_TRUE(update([&](auto& s) { s.timezone = blank; })) << '"' << blank << '"';
    EXPECT_EQ(stored().timezone, blank);
    EXPECT_EQ(store::current_timezone(), std::nullopt);
  }
}

TEST_F(UpdateFixture, EveryUpdateSavesAndAnnouncesEvenWithoutAChange) {
  ASSERT_TRUE(update([](auto&) {}));
  ASSERT_TRUE(update([](auto&) {}));
  EXPECT_EQ(changed_events(), 2u);
  auto loaded = settings::load_settings(app.dir.path());
  EXPECT_EQ(loaded.settings, stored());
}

TEST_F(UpdateFixture, CrashReportsOffClearsTheState) {
  // These switches are not part of the TestApp, so the test turns each one on before checking that
  // the update clears it.
  monitoring::remember_enabled = true;
  monitoring::send_enabled = true;
  monitoring::self_test_requested = true;
  monitoring::remember_text("buy milk");
  ASSERT_TRUE(update([](auto& s) { s.crash_reports = false; }));
  EXPECT_FALSE(monitoring::send_enabled);
  EXPECT_FALSE(monitoring::remember_enabled);
  EXPECT_FALSE(monitoring::take_self_test_request());
  EXPECT_TRUE(monitoring::recent_texts().empty());
  monitoring::remember_text("not kept while off");
  EXPECT_TRUE(monitoring::recent_texts().empty());
  // Without a report client, switching on starts nothing.
  ASSERT_TRUE(update([](auto& s) { s.crash_reports = true; }));
  EXPECT_FALSE(monitoring::crash_reports_started());
}

}  // namespace
}  // namespace vantu::lib
