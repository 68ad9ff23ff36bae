/*
 * Checks the small services behind the web interface against exact answers. The settings answer
 * and the touch time go through a TestApp, which supplies the app handle, the state and a folder,
 * while escaping, endpoint choice and status output are called directly on literals. Key order
 * counts in the JSON checks, so a reordered answer fails even when its values are right.
 */
#include "app/base/app_info.h"

#include <gtest/gtest.h>

#include "app/settings/test_support.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace {

using test_support::TestApp;

TEST(AppInfo, KeysInOrderFromTheSettingsCopy) {
  settings::test_support::ClearedSettingsEnv env;
  TestApp t(settings::Settings::defaults());
  json::Value info = app_info(t.app);
  std::vector<std::string> keys;
  for (const auto& item : info.items()) keys.push_back(item.key());
  // The whole list is compared, so a key that is added, dropped or moved fails here until this
  // list follows.
  EXPECT_EQ(keys, (std::vector<std::string>{"stt_model", "llm_model", "hotkey", "db_path", "timings_path",
                                            "timezone", "default_grouping", "default_priority", "default_status",
                                            "default_sort", "default_maker", "plan_excludes_agents"}));
  EXPECT_TRUE(info["timezone"].is_null());
  EXPECT_EQ(info["db_path"], (t.dir.path() / "vantu.db").string());
  EXPECT_TRUE(info["db_path"].get<std::string>().ends_with("/vantu.db"));
  EXPECT_EQ(info["timings_path"], (t.dir.path() / "timings.jsonl").string());
  EXPECT_EQ(info["hotkey"], "Ctrl+Alt+Space");
  EXPECT_EQ(info["plan_excludes_agents"], true);
}

TEST(AppInfo, TouchedKeepsTheLatestTime) {
  TestApp t;
  using std::chrono::system_clock;
  touched_at(t.app, system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)));
  touched_at(t.app, system_clock::time_point(std::chrono::milliseconds(1'700'000'005'123)));
  EXPECT_EQ(t.state().last_touched_ms.load(), 1'700'000'005'123u);
  // An instant before the epoch is stored as 0 and replaces the later time already there: the last
  // call wins, not the largest value.
  touched_at(t.app, system_clock::time_point(std::chrono::seconds(-5)));
  EXPECT_EQ(t.state().last_touched_ms.load(), 0u);
}

TEST(LogFrontend, ControlCharactersCannotForgeLines) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The bytes C2 85 are UTF-8 for the single control character U+0085 and become one escape, while
  // the é, also two bytes, passes through. A backslash is not doubled.
  const Case cases[] = {
      {"plain é text", "plain é text"},
      {"one\r\ntwo", "one\\r\\ntwo"},
      {"tab\there\x1b[31m\x7f", "tab\\u0009here\\u001B[31m\\u007F"},
      {"c1 \xc2\x85 next", "c1 \\u0085 next"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_log_text(c.in), c.out) << c.in;

  logging::LogCapture log;
  log_frontend("");
  log_frontend("a\nb");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].target, logging::kWebviewTarget);
  EXPECT_EQ(lines[0].level, spdlog::level::info);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[1].text, "a\\nb");
}

TEST(UpdateEndpoint, TheFirstCompleteHttpsFeed) {
  auto endpoint = [](const char* text) { return configured_update_endpoint(json::Value::parse(text)); };
  // The first three entries are passed over in turn: plain http, an unfilled template, a number.
  EXPECT_EQ(endpoint(R"({"updater":{"endpoints":["http://a/x","https://{{h}}/f",7,"https://u.example/f"]}})"),
            "https://u.example/f");
  EXPECT_EQ(endpoint(R"({"updater":{"endpoints":["HTTPS://U.EXAMPLE/F"]}})"), std::nullopt);
  EXPECT_EQ(endpoint(R"({"updater":{"endpoints":"https://u.example/f"}})"), std::nullopt);
  // Seven characters, one short of the minimum of eight.
  EXPECT_EQ(endpoint(R"({"updater":{"endpoints":["https:/"]}})"), std::nullopt);
  EXPECT_EQ(endpoint(R"({"updater":{}})"), std::nullopt);
  EXPECT_EQ(endpoint("null"), std::nullopt);
}

TEST(UpdateStatus, NotConfiguredAnswersOnlyTheVersion) {
  UpdateStatus status;
  status.available = "9.9.9";  // ignored while not configured
  EXPECT_EQ(json::dump(serialize_update_status(status)),
            R"({"current":"1.0.74","configured":false,"available":null,"notes":null,"served":null})");
  status.configured = true;
  status.served = "1.0.75";
  EXPECT_EQ(json::dump(serialize_update_status(status)),
            R"({"current":"1.0.74","configured":true,"available":"9.9.9","notes":null,"served":"1.0.75"})");
  // The version is spelled out here and in both JSON texts above, so a new kAppVersion means
  // changing all three.
  EXPECT_EQ(client_label(), "linux/1.0.74");
}

}  // namespace
}  // namespace vantu::lib
