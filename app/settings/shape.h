// The one table of the settings records' fields: JSON key and member, in
// declaration order. The readers and the writer both walk it, so key order,
// names and types cannot drift apart. Private to the settings JSON code.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "app/base/settings_record.h"
#include "shared/base/json.h"

namespace vantu::settings::shape {

template <class C, class M>
struct FieldRule {
  std::string_view key;
  M C::*member;
};

template <class C, class M>
constexpr FieldRule<C, M> f(std::string_view key, M C::*member) {
  return {key, member};
}

// Shape<T>: `name` (the record in errors), `presence` (what an absent field
// means, for every field of the record) and `fields`.
template <class T>
struct Shape;

template <>
struct Shape<PlanDays> {
  static constexpr std::string_view name = "PlanDays";
  // All seven days must be given.
  static constexpr json::Presence presence = json::Presence::Required;
  using R = PlanDays;
  static constexpr auto fields = std::tuple{
      f("mon", &R::mon), f("tue", &R::tue), f("wed", &R::wed), f("thu", &R::thu),
      f("fri", &R::fri), f("sat", &R::sat), f("sun", &R::sun),
  };
};

template <>
struct Shape<TriageSettings> {
  static constexpr std::string_view name = "TriageSettings";
  static constexpr json::Presence presence = json::Presence::Optional;
  using R = TriageSettings;
  static constexpr auto fields = std::tuple{
      f("enabled", &R::enabled), f("screenshots", &R::screenshots), f("clipboard", &R::clipboard),
      f("codebase", &R::codebase), f("github", &R::github), f("projects_root", &R::projects_root),
  };
};

template <>
struct Shape<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr json::Presence presence = json::Presence::Optional;
  using R = Settings;
  static constexpr auto fields = std::tuple{
      f("input_device", &R::input_device),
      f("hotkey", &R::hotkey),
      f("stt_model", &R::stt_model),
      f("llm_model", &R::llm_model),
      f("theme", &R::theme),
      f("timezone", &R::timezone),
      f("keep_audio", &R::keep_audio),
      f("speak_results", &R::speak_results),
      f("reply_immediately", &R::reply_immediately),
      f("widget_pos", &R::widget_pos),
      f("google_client_id", &R::google_client_id),
      f("google_client_secret", &R::google_client_secret),
      f("slack_team", &R::slack_team),
      f("daily_plan_time", &R::daily_plan_time),
      f("default_grouping", &R::default_grouping),
      f("default_priority", &R::default_priority),
      f("default_status", &R::default_status),
      f("default_sort", &R::default_sort),
      f("default_maker", &R::default_maker),
      f("plan_wait_for_presence", &R::plan_wait_for_presence),
      f("plan_excludes_agents", &R::plan_excludes_agents),
      f("ai_consent_at", &R::ai_consent_at),
      f("crash_reports", &R::crash_reports),
      f("voice_notice_seen", &R::voice_notice_seen),
      f("plan_window_hours", &R::plan_window_hours),
      f("plan_days", &R::plan_days),
      f("last_daily_plan", &R::last_daily_plan),
      f("sync_url", &R::sync_url),
      f("dashboard_size", &R::dashboard_size),
      f("dashboard_maximized", &R::dashboard_maximized),
      f("triage", &R::triage),
  };
};

template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Shape<T>::fields)>>;

static_assert(field_count<Settings> == 31);

}  // namespace vantu::settings::shape
