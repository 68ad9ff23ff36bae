/*
 * Checks the filter on a full settings record, on hand-written JSON and on input that is not an
 * object. The keys helper exposes member order, which size and lookup checks would miss.
 */
#include "app/settings/synced.h"

#include <gtest/gtest.h>

#include "app/settings/json.h"
#include "app/settings/test_support.h"

namespace vantu::settings {
namespace {

std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

TEST(SyncedSettings, BuiltFromTheSettingsJsonInTableOrder) {
  test_support::ClearedSettingsEnv env;
  Settings s = Settings::defaults();
  s.daily_plan_time = "7:30";
  s.keep_audio = false;
  s.plan_window_hours = 0;
  json::Value out = synced_settings_object(serialize_settings(s));
  // Of the table's 20 keys, reminder_offset, folder_order and shared_folders have no settings
  // field and timezone is unset here, which leaves 16.
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(keys(out)[0], "theme");
  // The place is 5, not 6, because the absent timezone leaves no gap.
  EXPECT_EQ(keys(out)[5], "daily_plan_time");
  EXPECT_FALSE(out.contains("timezone"));
  EXPECT_EQ(out["keep_audio"], false);
  EXPECT_EQ(out["plan_window_hours"], 0);
  EXPECT_EQ(json::dump(out["plan_days"]), json::dump(serialize_settings(s)["plan_days"]));
}

TEST(SyncedSettings, ExchangeKeysPassThroughAtTheirPlaces) {
  json::Value in = json::Value::parse(
      R"({"shared_folders":[],"reminder_offset":15,"folder_order":["Work","Home"],"llm_model":"m",)"
      R"("default_maker":"me","hotkey":"x","theme":null})");
  // The input lists its keys in another order; hotkey is dropped as not synced and theme as null.
  json::Value out = synced_settings_object(in);
  EXPECT_EQ(keys(out), (std::vector<std::string>{"llm_model", "reminder_offset", "default_maker", "folder_order",
                                                 "shared_folders"}));
  EXPECT_EQ(json::dump(out["folder_order"]), R"(["Work","Home"])");
  EXPECT_EQ(json::dump(out["shared_folders"]), "[]");
}

TEST(SyncedSettings, AnythingButAnObjectGivesAnEmptyObject) {
  for (const char* text : {"{}", "null", R"("x")", "[1]"}) {
    json::Value out = synced_settings_object(json::Value::parse(text));
    EXPECT_TRUE(out.is_object()) << text;
    EXPECT_TRUE(out.empty()) << text;
  }
}

}  // namespace
}  // namespace vantu::settings
