// The settings that follow the signed-in account from device to device: one
// ordered table of 20 keys, used both to build what is sent and to decide
// what is taken from what arrives. Keys travel under their settings JSON
// names. Pure functions, no locks.
#pragma once

#include <array>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::settings {

// In the order of every outgoing object and of merging. "reminder_offset"
// has no local field (it passes through); "folder_order" and
// "shared_folders" are added by the settings exchange.
inline constexpr std::array<std::string_view, 20> SYNCED_SETTING_KEYS = {
    "theme",          "timezone",        "default_grouping",       "default_priority",     "default_status",
    "default_sort",   "daily_plan_time", "plan_days",              "plan_wait_for_presence",
    "plan_excludes_agents",              "plan_window_hours",      "keep_audio",           "speak_results",
    "reply_immediately",                 "stt_model",              "llm_model",            "reminder_offset",
    "default_maker",  "folder_order",    "shared_folders",
};

// The members of `settings` (a settings JSON object) under the synced keys,
// in table order, deep-copied; absent and null members left out, false, 0
// and "" kept. Anything but an object gives an empty object.
json::Value synced_settings_object(const json::Value& settings);

}  // namespace vantu::settings
