#include "app/sync/settings_update.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/diagnostics/crash_state.h"
#include "app/settings/json.h"
#include "app/settings/file.h"
#include "app/settings/synced.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/sync/settings_push_sender.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"

namespace vantu::lib {

namespace {

std::string trimmed(std::string_view text) { return std::string(unicode::trim(text)); }

// Trimmed, with an empty result meaning absent.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string value = trimmed(*text);
  if (value.empty()) return std::nullopt;
  return value;
}

bool is_grouping(std::string_view value) {
  constexpr std::array<std::string_view, 5> kGroupings = {"due", "none", "status", "project", "priority"};
  return std::find(kGroupings.begin(), kGroupings.end(), value) != kGroupings.end();
}

std::expected<void, std::string> check_projects_root(const settings::TriageSettings& triage) {
  if (!(triage.enabled && triage.codebase)) return {};
  if (!triage.projects_root) return std::unexpected(std::string("Codebase analysis needs a projects root folder"));
  std::error_code ec;
  if (!std::filesystem::is_directory(*triage.projects_root, ec))
    return std::unexpected(fmt::format("Projects root '{}' is not a directory", *triage.projects_root));
  return {};
}

// Unregisters the stored hotkey and registers the new one; on a refusal the
// stored one is registered again and the refusal answered.
std::expected<void, std::string> swap_hotkey(const AppHandle& app, const std::string& stored,
                                             const std::string& next) {
  auto& shortcut = app.platform().shortcut;
  if (!shortcut) return {};
  (void)shortcut->unregister_hotkey(stored);
  if (auto registered = shortcut->register_hotkey(next); !registered) {
    (void)shortcut->register_hotkey(stored);
    return std::unexpected(fmt::format("Could not register '{}': {}", next, registered.error()));
  }
  return {};
}

// The fields only other parts of the program change keep their stored
// values, whatever the page sent.
void keep_maintained_fields(settings::Settings& next, const settings::Settings& stored) {
  next.widget_pos = stored.widget_pos;
  next.dashboard_size = stored.dashboard_size;
  next.dashboard_maximized = stored.dashboard_maximized;
  next.voice_notice_seen = stored.voice_notice_seen;
  next.slack_team = stored.slack_team;
  next.last_daily_plan = stored.last_daily_plan;
  next.sync_url = stored.sync_url;
}

void switch_crash_reports(bool on) {
  if (on)
    (void)monitoring::init_crash_reports();
  else
    monitoring::stop_crash_reports();
}

}  // namespace

std::expected<void, std::string> update_settings(const AppHandle& app, settings::Settings next) {
  next.hotkey = trimmed(next.hotkey);
  if (next.hotkey.empty()) return std::unexpected(std::string("Hotkey cannot be empty"));
  next.stt_model = trimmed(next.stt_model);
  next.llm_model = trimmed(next.llm_model);
  if (next.stt_model.empty() || next.llm_model.empty())
    return std::unexpected(std::string("Model ids cannot be empty"));
  // A blank zone stands for the computer's own (the service may hold one):
  // it is kept as sent, and only a name is looked up.
  if (next.timezone && !trimmed(*next.timezone).empty() && !store::is_known_timezone(*next.timezone))
    return std::unexpected(fmt::format("Unknown timezone '{}'", *next.timezone));

  // The folder check runs before the hotkey is touched, so no refusal can
  // leave a new hotkey registered while the old record stays.
  next.triage.projects_root = trimmed_or_none(next.triage.projects_root);
  if (auto root = check_projects_root(next.triage); !root) return root;

  AppState& state = app.state();
  std::string stored_hotkey = state.settings.with([](const settings::Settings& s) { return s.hotkey; });
  if (next.hotkey != stored_hotkey) {
    if (auto swapped = swap_hotkey(app, stored_hotkey, next.hotkey); !swapped) return swapped;
  }

  if (next.theme != "dark" && next.theme != "light") next.theme = "system";
  if (!is_grouping(next.default_grouping)) next.default_grouping = "none";
  next.google_client_id = trimmed_or_none(next.google_client_id);
  next.google_client_secret = trimmed_or_none(next.google_client_secret);
  next.daily_plan_time = trimmed_or_none(next.daily_plan_time);
  next.plan_window_hours = std::clamp<std::int64_t>(next.plan_window_hours, 1, 23);

  settings::Settings copy = state.settings.with([&](settings::Settings& stored) {
    keep_maintained_fields(next, stored);
    stored = std::move(next);
    return settings::clone_settings(stored);
  });

  save_settings(state.data_dir, copy);
  switch_crash_reports(copy.crash_reports);
  (void)app.emit("settings-changed", json::Value::object());
  push_synced_settings(app, copy);
  return {};
}

void push_synced_settings(const AppHandle& app, const settings::Settings& copy) {
  // The address is read from the stored record, which may have moved on
  // since `copy` was taken; no address, nothing to send.
  auto sync_url = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  auto base = sync_service_url(sync_url);
  if (!base) return;
  sync_loop::queue_settings_push(app, std::move(*base),
                                 settings::synced_settings_object(settings::serialize_settings(copy)));
}

}  // namespace vantu::lib
