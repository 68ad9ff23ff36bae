// The user's preferences: the one `Settings` record, with the weekdays of the
// daily plan and a capture's context sources hanging off it.
//
// The records are plain values; the shared copy lives in AppState behind its
// lock, and callers copy it out before reading at length, saving or sending.
// Nothing here checks a value: the enumerated texts take any text, and the
// repairs belong to the load of settings.json (file.h) and to the update.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::settings {

// Two numbers in logical pixels: x and y, or width and height.
using Pair = std::pair<double, double>;

// The weekdays of the daily plan, Monday first.
struct PlanDays {
  bool mon = true;
  bool tue = true;
  bool wed = true;
  bool thu = true;
  bool fri = true;
  bool sat = false;
  bool sun = false;

  bool operator==(const PlanDays&) const = default;
};

// Which context sources a capture may gather; nothing unless `enabled`.
struct TriageSettings {
  bool enabled = false;
  bool screenshots = false;
  bool clipboard = false;
  bool codebase = false;
  bool github = false;
  std::optional<std::string> projects_root;
  bool operator==(const TriageSettings&) const = default;
};

inline constexpr std::string_view kDefaultHotkey = "Ctrl+Alt+Space";
inline constexpr std::string_view kDefaultSttModel = "google/gemini-3.1-flash-lite";
inline constexpr std::string_view kDefaultLlmModel = "deepseek/deepseek-v4.1-flash";

// Fields in declaration order: the JSON forms write them in this order under
// these names (shape.h holds the table that both readers and writers walk).
struct Settings {
  std::optional<std::string> input_device;
  std::string hotkey{kDefaultHotkey};
  std::string stt_model{kDefaultSttModel};
  std::string llm_model{kDefaultLlmModel};
  std::string theme = "system";
  std::optional<std::string> timezone;
  bool keep_audio = true;
  bool speak_results = false;
  bool reply_immediately = true;
  std::optional<Pair> widget_pos;
  std::optional<std::string> google_client_id;
  // A secret: settings.json always holds null here; the value lives in the
  // credential-store entry "google-client-secret".
  std::optional<std::string> google_client_secret;
  std::optional<std::string> slack_team;
  std::optional<std::string> daily_plan_time;
  std::string default_grouping = "none";
  std::string default_priority = "all";
  std::string default_status = "open";
  std::string default_sort = "newest";
  std::string default_maker = "me";
  bool plan_wait_for_presence = true;
  bool plan_excludes_agents = true;
  std::optional<std::string> ai_consent_at;
  bool crash_reports = true;
  std::vector<std::string> voice_notice_seen;
  std::int64_t plan_window_hours = 5;
  PlanDays plan_days;
  std::optional<std::string> last_daily_plan;
  std::optional<std::string> sync_url;
  std::optional<Pair> dashboard_size;
  bool dashboard_maximized = false;
  TriageSettings triage;

  // The default record. `hotkey`, `stt_model` and `llm_model` come from
  // VANTU_HOTKEY, VANTU_STT_MODEL and VANTU_LLM_MODEL (read in that order on
  // every call, through lib::read_config_var), else the built-in texts.
  static Settings defaults();

  bool operator==(const Settings&) const = default;
};

// An independent copy of every field, for the snapshot a save writes.
inline Settings clone_settings(const Settings& settings) { return settings; }

// Allowed values of the list defaults; loading settings.json replaces any
// other value by the field's default (file.h).
inline constexpr std::array<std::string_view, 5> kGroupings = {"due", "none", "status", "project", "priority"};
inline constexpr std::array<std::string_view, 5> kPriorities = {"all", "critical", "high", "normal", "low"};
inline constexpr std::array<std::string_view, 3> kStatuses = {"all", "open", "done"};
inline constexpr std::array<std::string_view, 5> kSorts = {"newest", "oldest", "due", "priority", "title"};
inline constexpr std::array<std::string_view, 3> kMakers = {"all", "me", "agent"};

}  // namespace vantu::settings
