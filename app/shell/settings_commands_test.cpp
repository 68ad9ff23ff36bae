/*
 * Runs the commands against a TestApp, which pairs fake windows, audio and opener with a data
 * directory and store on disk. A typical test sets the state directly, calls one command, then
 * checks what it left in memory, in the saved file or in the recorded events. JSON answers are
 * compared as whole dumped strings, so a changed key name, key order or null breaks them as surely
 * as a wrong value.
 */
#include "app/shell/settings_commands.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/base/clock.h"
#include "app/settings/file.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace {

using test_support::TestApp;
using namespace std::chrono;

TEST(SettingsCommands, WarningsJoinWithABlankLine) {
  TestApp app;
  EXPECT_EQ(settings_warning(app.app), std::nullopt);
  app.state().warnings.set({"settings.json was unreadable"});
  EXPECT_EQ(settings_warning(app.app), "settings.json was unreadable");
  app.state().warnings.set({"one", "two"});
  EXPECT_EQ(settings_warning(app.app), "one\n\ntwo");
  EXPECT_EQ(settings_warning(app.app), "one\n\ntwo");  // reading never empties the list
}

TEST(SettingsCommands, ASaveThatWroteNothingIsTheLastWarning) {
  TestApp app;
  app.state().warnings.set({"one"});
  const auto target = app.state().data_dir / "settings.json";
  // A directory with something in it now sits where the file belongs, so the save cannot replace
  // it and the change stays in memory only.
  std::filesystem::create_directories(target / "inside");
  save_settings(app.state().data_dir, settings::Settings::defaults());
  auto warning = settings_warning(app.app);
  ASSERT_TRUE(warning.has_value());
  // The text between the two checked ends carries the path and the system's reason, which vary by
  // machine, so only the start and the end are compared.
  EXPECT_TRUE(warning->starts_with("one\n\nChanges to your settings cannot be saved (could not replace ")) << *warning;
  EXPECT_TRUE(warning->ends_with("), so they last only until Vantu quits.")) << *warning;

  std::filesystem::remove_all(target);
  // With the directory gone the save succeeds and the note disappears, while the start-up warning
  // stays.
  save_settings(app.state().data_dir, settings::Settings::defaults());
  EXPECT_EQ(settings_warning(app.app), "one");
}

TEST(SettingsCommands, ConsentTimeKeepsOnlyTheFractionThatIsThere) {
  auto at = sys_days{2025y / 3 / 4} + 10h + 15min + 30s;
  EXPECT_EQ(consent_time_text(at), "2025-03-04T10:15:30Z");
  // Trailing zeros are dropped: 100 ms gives ".1", not ".100", and 123456700 ns gives the seven
  // digits ".1234567".
  EXPECT_EQ(consent_time_text(at + milliseconds(100)), "2025-03-04T10:15:30.1Z");
  EXPECT_EQ(consent_time_text(at + nanoseconds(123456700)), "2025-03-04T10:15:30.1234567Z");
}

TEST(SettingsCommands, ConsentIsRecordedAndWithdrawnAndSaved) {
  TestApp app;
  // Withdrawing consent that was never given still writes the file, which is checked next.
  set_ai_consent(app.app, false);
  EXPECT_TRUE(std::filesystem::exists(app.dir.path() / settings::kSettingsFile));
  EXPECT_EQ(app.state().settings.copy().ai_consent_at, std::nullopt);
  set_ai_consent(app.app, true);
  auto at = app.state().settings.copy().ai_consent_at;
  ASSERT_TRUE(at);
  EXPECT_TRUE(at->ends_with("Z"));
  // Loading the file again must give the same text as memory, so the time survives the round trip
  // unchanged.
  EXPECT_EQ(settings::load_settings(app.dir.path()).settings.ai_consent_at, at);
}

TEST(SettingsCommands, ChoosingAMicrophoneWithoutConsentDismissesTheWidget) {
  TestApp app;
  (void)app.desktop.windows->show("widget");
  set_input_device(app.app, "USB Mic");
  EXPECT_EQ(app.state().settings.copy().input_device, "USB Mic");
  EXPECT_FALSE(app.desktop.windows->window("widget").visible);
  // The dismissal raised the generation once; the check at the end expects the same 1, which
  // proves that the second choice dismissed nothing.
  EXPECT_EQ(app.state().capture_generation.load(), 1u);
  auto events = app.desktop.windows->events();
  // Exactly two events, in the order set_input_device works: the widget is hidden first, the
  // settings are announced last.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "widget-state");
  EXPECT_EQ(events[0].second, R"({"state":"hidden","payload":{},"reply_now":true,"can_follow_up":false})");
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"settings-changed", "{}"}));

  // With consent recorded the widget is left alone; none means the default.
  app.state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2025-03-04T10:15:30Z"; });
  set_input_device(app.app, std::nullopt);
  EXPECT_EQ(app.state().settings.copy().input_device, std::nullopt);
  EXPECT_EQ(app.state().capture_generation.load(), 1u);
}

TEST(SettingsCommands, InputDevicesSkipUnreadableNamesAndKeepAnUnpluggedChoice) {
  TestApp app;
  // The nullopt stands for a device whose name cannot be read, so two of the three entries reach
  // the list.
  app.desktop.audio_input->set_devices(std::vector<std::optional<std::string>>{"Built-in", std::nullopt, "USB"});
  app.state().settings.with([](settings::Settings& s) { s.input_device = "Headset"; });
  EXPECT_EQ(json::dump(list_input_devices(app.app)), R"({"devices":["Built-in","USB"],"selected":"Headset"})");
  // A host that fails gives an empty list rather than an error, and the stored choice is still
  // reported.
  app.desktop.audio_input->set_devices(std::unexpected(std::string("no host")));
  EXPECT_EQ(json::dump(list_input_devices(app.app)), R"({"devices":[],"selected":"Headset"})");
}

TEST(SettingsCommands, MicrophonePermission) {
  using Endpoints = std::vector<platform::MicrophoneEndpoint>;
  // One row holds what the fake audio host reports and the complete JSON expected for it.
  struct Case {
    std::vector<std::optional<std::string>> devices;
    Endpoints endpoints;
    std::string answer;
  };
  const std::string one_off =
      "Windows lists 1 microphone but it is not switched on: Array. Enable it under Settings > System > Sound > "
      "Input, then try again.";
  // The hint needs both no usable input and nothing active. "Array" disabled on its own gives the
  // text; a usable "Mic" turns it to null; so does having no endpoints at all. In the last row the
  // active "Zed" suppresses it although "ab" and "a" are disabled, and the endpoints come back
  // sorted as Zed, a, ab, b whatever order they went in.
  std::vector<Case> cases = {
      {{}, {{"Array", "disabled"}},
       R"({"status":"unknown","gated":false,"inputs":0,"endpoints":[{"name":"Array","state":"disabled"}],"switched_off":")" +
           one_off + "\"}"},
      {{"Mic"}, {{"Array", "disabled"}},
       R"({"status":"unknown","gated":false,"inputs":1,"endpoints":[{"name":"Array","state":"disabled"}],"switched_off":null})"},
      {{}, {}, R"({"status":"unknown","gated":false,"inputs":0,"endpoints":[],"switched_off":null})"},
      {{},
       {{"b", "unplugged"}, {"Zed", "active"}, {"ab", "disabled"}, {"a", "disabled"}},
       R"({"status":"unknown","gated":false,"inputs":0,"endpoints":[{"name":"Zed","state":"active"},{"name":"a","state":"disabled"},{"name":"ab","state":"disabled"},{"name":"b","state":"unplugged"}],"switched_off":null})"},
  };
  for (const auto& c : cases) {
    // A new app for each row keeps one row's devices and endpoints out of the next.
    TestApp app;
    app.desktop.audio_input->set_devices(c.devices);
    app.desktop.audio_input->set_endpoints(c.endpoints);
    EXPECT_EQ(json::dump(microphone_permission(app.app)), c.answer);
  }
}

TEST(SettingsCommands, ReplyVoiceOffIsSavedAndAnnounced) {
  TestApp app;
  // Set to true first, so the false read back from disk must come from the command and not from a
  // default.
  app.state().settings.with([](settings::Settings& s) { s.speak_results = true; });
  turn_off_reply_voice(app.app);
  EXPECT_FALSE(settings::load_settings(app.dir.path()).settings.speak_results);
  // Only the last event is checked, so others may come before it.
  EXPECT_EQ(app.desktop.windows->events().back().first, "settings-changed");
}

TEST(SettingsCommands, ScreenAccessIsGrantedWithNoGate) {
  // The key is "gate", as the command answers it, and the answer never varies.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(json::dump(screen_access()), R"({"granted":true,"gate":false})");
}

TEST(SettingsCommands, SystemSettingsPagesAnswerTheOpenersRefusal) {
  TestApp app;
  EXPECT_TRUE(open_screen_settings(app.app));
  EXPECT_TRUE(open_microphone_settings(app.app));
  EXPECT_EQ(app.desktop.opener->calls(), (std::vector<std::string>{"open_url ", "open_sound_settings"}));
  // From here the fake refuses both calls. The command adds the opening words of the error and
  // passes the opener's reason on unchanged.
  app.desktop.opener->fail("open_url", "no handler");
  app.desktop.opener->fail("open_sound_settings", "no sound settings program was found");
  EXPECT_EQ(open_screen_settings(app.app).error(), "Could not open System Settings: no handler");
  EXPECT_EQ(open_microphone_settings(app.app).error(),
            "Could not open the sound settings: no sound settings program was found");
}

TEST(StorageStats, FreshStoreCountsTheFilesOnly) {
  TestApp app;
  // SQLite decides how large its files are, so the expected total is measured from the same three
  // files instead of being written down.
  std::uint64_t bytes = 0;
  for (const char* suffix : {"vantu.db", "vantu.db-wal", "vantu.db-shm"}) {
    std::error_code ec;
    auto size = std::filesystem::file_size(app.dir.path() / suffix, ec);
    if (!ec) bytes += size;
  }
  auto stats = storage_stats(app.app);
  ASSERT_TRUE(stats) << stats.error();
  // Doubled braces are fmt's escape for single ones; only the empty pair is filled, with the byte
  // total.
  EXPECT_EQ(json::dump(*stats), fmt::format(R"({{"bytes":{},"attachments":0,"attachment_bytes":0,"orphans":0,)"
                                            R"("captures":0,"audio_bytes":0}})",
                                            bytes));
  // Guards against both sides agreeing on 0 because no file was found.
  EXPECT_GT(bytes, 0u);
}

TEST(StorageStats, AFailingQueryNamesItsStatementAndAnswersNoFigures) {
  TestApp app;
  // Renaming the column breaks only the orphans query, the third one, so two figures have already
  // been read when the failure comes. The lock is a temporary that ends with this statement,
  // leaving the store free for storage_stats.
  ASSERT_TRUE(app.state().store.lock()->execute_batch("ALTER TABLE attachments RENAME COLUMN task_id TO gone"));
  auto stats = storage_stats(app.app);
  ASSERT_FALSE(stats);
  EXPECT_TRUE(stats.error().starts_with("storage stats: SELECT COUNT(*) FROM attachments WHERE task_id IS NULL failed: "))
      << stats.error();
  // Here the temporary lock lasts until the call returns, so the store stays locked while the
  // figure is read. The statement prepares without error and is refused for its one parameter.
  auto figure = storage_figure(*app.state().store.lock(), "SELECT ?1");
  EXPECT_EQ(figure.error(), "storage stats: SELECT ?1 failed: the statement takes parameters");
}

}  // namespace
}  // namespace vantu::lib
