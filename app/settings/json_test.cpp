/*
 * Checks the settings readers and writers against exact texts: key order, number forms, error
 * messages with their columns, defaults for missing keys, and records given as positional arrays.
 * All tests but the one on pairs hold a ClearedSettingsEnv, because some defaults come from
 * environment variables. unusual_settings feeds the round trips, the golden file comparison and
 * the full positional array.
 */
#include "app/settings/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/settings/shape.h"
#include "app/settings/test_support.h"

namespace vantu::settings {
namespace {

using test_support::ClearedSettingsEnv;

// Every field away from its default, so a round trip checks each one.
Settings unusual_settings() {
  Settings s;
  // The inner quotes make the round trip cover string escaping; the é in slack_team does the same
  // for non-ASCII text.
  s.input_device = "USB Mic \"2\"";
  s.hotkey = "Alt+K";
  s.stt_model = "a/stt";
  s.llm_model = "b/llm";
  s.theme = "dark";
  s.timezone = "Europe/Berlin";
  s.keep_audio = false;
  s.speak_results = true;
  s.reply_immediately = false;
  s.widget_pos = Pair{10.5, -3.0};
  s.google_client_id = "id.apps";
  s.google_client_secret = "shh";
  s.slack_team = "Team é";
  s.daily_plan_time = "7:30";
  s.default_grouping = "due";
  s.default_priority = "high";
  s.default_status = "done";
  s.default_sort = "title";
  s.default_maker = "agent";
  s.plan_wait_for_presence = false;
  s.plan_excludes_agents = false;
  s.ai_consent_at = "2025-03-04T05:06:07.5Z";
  s.crash_reports = false;
  s.voice_notice_seen = {"uid1", "uid2"};
  // A negative window has to survive too, since reading does not clamp numbers.
  s.plan_window_hours = -7;
  s.plan_days = PlanDays{false, true, false, true, false, true, true};
  s.last_daily_plan = "2025-03-04";
  s.sync_url = "https://sync.example";
  s.dashboard_size = Pair{1200, 800};
  s.dashboard_maximized = true;
  s.triage = TriageSettings{true, true, false, true, false, "/home/me/code"};
  return s;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line ends untranslated, so the comparison is byte for byte. A file that
  // cannot be opened gives an empty string and shows up as a mismatch, not as an open error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(SettingsJson, DefaultsWriteTheThirtyOneKeysInOrder) {
  ClearedSettingsEnv env;
  std::string text = settings_to_json(Settings::defaults());
  EXPECT_TRUE(text.starts_with(
      R"({"input_device":null,"hotkey":"Ctrl+Alt+Space","stt_model":"google/gemini-3.1-flash-lite",)"
      R"("llm_model":"deepseek/deepseek-v4.1-flash","theme":"system",)"))
      << text;
  json::Value value = serialize_settings(Settings::defaults());
  // The literal count has to be changed by hand when a field is added; the comparison with the
  // shape below would follow such a change by itself.
  ASSERT_EQ(value.size(), 31u);
  std::vector<std::string> written, declared;
  for (const auto& item : value.items()) written.push_back(item.key());
  // The expected order is taken from the field list, so a key that is missing, extra or out of
  // place fails the comparison.
  std::apply([&](const auto&... field) { (declared.emplace_back(field.key), ...); }, shape::Shape<Settings>::fields);
  EXPECT_EQ(written, declared);
  EXPECT_EQ(json::dump(value["plan_days"]),
            R"({"mon":true,"tue":true,"wed":true,"thu":true,"fri":true,"sat":false,"sun":false})");
  EXPECT_EQ(json::dump(value["triage"]),
            R"({"enabled":false,"screenshots":false,"clipboard":false,"codebase":false,"github":false,)"
            R"("projects_root":null})");
}

TEST(SettingsJson, PairsKeepADecimalPlaceAndNonFiniteBecomesNull) {
  Settings s;
  s.widget_pos = Pair{800, 600};
  // The infinite element alone becomes null; its finite neighbour is still written as 0.1.
  s.dashboard_size = Pair{std::numeric_limits<double>::infinity(), 0.1};
  json::Value value = serialize_settings(s);
  EXPECT_EQ(json::dump(value["widget_pos"]), "[800.0,600.0]");
  EXPECT_EQ(json::dump(value["dashboard_size"]), "[null,0.1]");
  // A non-finite pair no longer reads back.
  EXPECT_FALSE(parse_settings_json(settings_to_json(s)).has_value());
}

TEST(SettingsJson, WrittenRecordsReadBack) {
  ClearedSettingsEnv env;
  for (const Settings& s : {Settings::defaults(), unusual_settings()}) {
    EXPECT_EQ(parse_settings_json(settings_to_json(s)), s);
    EXPECT_EQ(settings_from_value(serialize_settings(s)), s);
    // The file text is asked for without an unmoved secret, so it holds null for it. The expected
    // record must therefore drop the secret that unusual_settings sets, while the two checks above
    // still expect it.
    Settings without_secret = s;
    without_secret.google_client_secret.reset();
    EXPECT_EQ(parse_settings_json(settings_file_text(s)), without_secret);
  }
}

TEST(SettingsJson, FileLayoutMatchesTheGoldenFile) {
  ClearedSettingsEnv env;
  Settings s = unusual_settings();
  // An empty list prints as [] on one line even in the indented form.
  s.voice_notice_seen.clear();
  EXPECT_EQ(settings_file_text(s), read_file(VANTU_SOURCE_DIR "/app/settings/testdata/settings.json"));
}

TEST(SettingsJson, TextReadsFailWithThePosition) {
  ClearedSettingsEnv env;
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. A missing field is placed at the closing brace of its object (column 25
  // is the inner one), a repeated key at its own closing quote (column 20), and a value of the
  // wrong kind at its last character: 5.0 covers columns 22 to 24. 9223372036854775808 is 2^63,
  // one more than an i64 can hold.
  const Case cases[] = {
      {R"({"plan_days":{"mon":true}})", "missing field `tue` at line 1 column 25"},
      {R"({"theme":"a","theme":"b"})", "duplicate field `theme` at line 1 column 20"},
      {R"({"plan_window_hours":5.0})", "invalid type: floating point `5.0`, expected i64 at line 1 column 24"},
      {R"({"plan_window_hours":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 40"},
      {R"({"hotkey":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"keep_audio":1})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {R"({"voice_notice_seen":null})", "invalid type: null, expected a sequence at line 1 column 25"},
      {R"({"widget_pos":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 17"},
      {R"({"widget_pos":[1,"2"]})", "invalid type: string \"2\", expected f64 at line 1 column 20"},
      {R"({"plan_days":"mon"})", "invalid type: string \"mon\", expected struct PlanDays at line 1 column 18"},
      {R"({"triage":7})", "invalid type: integer `7`, expected struct TriageSettings at line 1 column 11"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto read = parse_settings_json(c.text);
    // This has to stop the test, since asking a successful result for its error is undefined.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // Strict JSON, one value: no trailing comma, nothing after the value.
  for (const char* text : {R"({"theme":"a",})", R"({} x)", ""}) {
    auto read = parse_settings_json(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
  EXPECT_EQ(parse_settings_json(" {}\r\n\t"), Settings::defaults());
}

TEST(SettingsJson, ValuesAreTakenAsGivenAndMissingKeysDefault) {
  ClearedSettingsEnv env;
  // "Hotkey" differs from the field name in case and so counts as unknown, as does "holiday"
  // inside plan_days. All seven days are given because a missing day is an error, whereas triage
  // gets by with one key.
  auto read = parse_settings_json(R"({"plan_window_hours":-3,"Hotkey":"x","default_sort":"random",)"
                                  R"("widget_pos":[10,20],"dashboard_size":null,"triage":{"enabled":true},)"
                                  R"("plan_days":{"mon":false,"tue":true,"wed":true,"thu":true,"fri":true,)"
                                  R"("sat":true,"sun":false,"holiday":true},"theme":""})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->plan_window_hours, -3);
  EXPECT_EQ(read->hotkey, "Ctrl+Alt+Space");
  EXPECT_EQ(read->default_sort, "random");
  EXPECT_EQ(read->widget_pos, (Pair{10.0, 20.0}));
  EXPECT_EQ(read->dashboard_size, std::nullopt);
  EXPECT_EQ(read->triage, (TriageSettings{true, false, false, false, false, std::nullopt}));
  EXPECT_EQ(read->plan_days, (PlanDays{false, true, true, true, true, true, false}));
  // An empty string is a given value, so it does not fall back to the default theme.
  EXPECT_EQ(read->theme, "");
}

TEST(SettingsJson, TheEnvironmentFillsOnlyMissingKeys) {
  ClearedSettingsEnv env;
  testing::ScopedEnv hotkey("VANTU_HOTKEY", "Alt+H");
  // A variable of nothing but blanks counts as not set, so the built-in model is expected below.
  testing::ScopedEnv llm("VANTU_LLM_MODEL", "   ");
  // This differently prefixed variable also supplies stt_model when the key is missing.
  testing::ScopedEnv stt("QSTRAND_STT_MODEL", "old/stt");
  auto empty = parse_settings_json("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->hotkey, "Alt+H");
  EXPECT_EQ(empty->llm_model, "deepseek/deepseek-v4.1-flash");
  EXPECT_EQ(empty->stt_model, "old/stt");
  // VANTU_HOTKEY is still set here, so this shows that a key in the text wins over the variable.
  auto given = parse_settings_json(R"({"hotkey":"Ctrl+K"})");
  ASSERT_TRUE(given.has_value());
  EXPECT_EQ(given->hotkey, "Ctrl+K");
}

TEST(SettingsJson, ValueReadsCarryNoPosition) {
  ClearedSettingsEnv env;
  // The same failure as in the text cases, without the line and column.
  EXPECT_EQ(settings_from_value(json::Value::parse(R"({"plan_days":{"mon":true}})")).error(), "missing field `tue`");
  EXPECT_EQ(parse_settings_arg(json::Value("x")).error(), "invalid type: string \"x\", expected struct Settings");
  EXPECT_EQ(parse_settings_arg(json::Value::parse(R"({"plan_window_hours":5.0})")).error(),
            "invalid type: floating point `5.0`, expected i64");
  // No upper limit is applied to the 40, and the unknown "folder_order" is skipped whatever its
  // value.
  auto forty = settings_from_value(json::Value::parse(R"({"plan_window_hours":40,"folder_order":["a"]})"));
  ASSERT_TRUE(forty.has_value());
  EXPECT_EQ(forty->plan_window_hours, 40);
}

TEST(SettingsJson, PositionalArraysReadInDeclarationOrder) {
  ClearedSettingsEnv env;
  // Position decides the field: the null is input_device, "Alt+X" is hotkey, and the fields after
  // them take their defaults.
  auto short_array = parse_settings_arg(json::Value::parse(R"([null,"Alt+X"])"));
  ASSERT_TRUE(short_array.has_value()) << short_array.error();
  EXPECT_EQ(short_array->hotkey, "Alt+X");
  EXPECT_EQ(short_array->stt_model, "google/gemini-3.1-flash-lite");

  json::Value full = json::Value::array();
  // Iterating over a JSON object yields its values without the keys, so `full` becomes a
  // positional array of 31 elements. That works only because the keys are written in declaration
  // order.
  for (const auto& item : serialize_settings(unusual_settings())) full.push_back(item);
  EXPECT_EQ(parse_settings_arg(full), unusual_settings());
  // With the first 31 elements still good, the 32nd alone causes the failure.
  full.push_back(true);
  EXPECT_EQ(parse_settings_arg(full).error(), "invalid length 32, expected fewer elements in array");

  // PlanDays requires each of its fields, so a short array fails; TriageSettings fills up from its
  // defaults, so three of six elements are enough.
  EXPECT_EQ(parse_settings_arg(json::Value::parse(R"({"plan_days":[true,true]})")).error(),
            "invalid length 2, expected struct PlanDays with 7 elements");
  auto triage = parse_settings_arg(json::Value::parse(R"({"triage":[true,false,true]})"));
  ASSERT_TRUE(triage.has_value());
  EXPECT_EQ(triage->triage, (TriageSettings{true, false, true, false, false, std::nullopt}));
}

}  // namespace
}  // namespace vantu::settings
