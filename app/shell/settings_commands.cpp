/*
 * Serves the settings page: reads answer from AppState as JSON or optionals, and changes are made
 * in the shared settings record first, then saved, announced or pushed from a copy. Storing and
 * clearing the key both end in one step that reads the key store back, so memory, the sync service
 * and the answer follow what is stored. The storage figures run one by one through a checked
 * single-value query while the store stays locked. Commands that can fail return their error as
 * text for the page.
 */
#include "app/shell/settings_commands.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>
#include <sqlite3.h>

#include "app/capture/run/control.h"
#include "app/model/key.h"
#include "app/settings/file.h"
#include "app/settings/json.h"
#include "app/settings/keychain.h"
#include "app/settings/synced.h"
#include "app/base/clock.h"
#include "app/base/handle.h"
#include "app/sync/settings_update.h"
#include "app/settings/state_helpers.h"
#include "app/sync/settings_push_sender.h"
#include "app/voice/devices.h"
#include "core/base/paths.h"

namespace vantu::lib {

namespace {

// The payload is an empty object, so a listener has to fetch the settings again to learn what
// changed. The emit result is dropped: a failed event does not undo or fail a change already made.
void emit_settings_changed(const AppHandle& app) { (void)app.emit("settings-changed", json::Value::object()); }

json::Value endpoint_json(const audio::InputDevice& device) {
  json::Value value = json::Value::object();
  value["name"] = device.name;
  value["state"] = device.state;
  return value;
}

// Without an audio backend the list is empty, which callers cannot tell from a host with no
// devices; microphone_permission then counts 0 inputs.
std::vector<std::string> device_names(const AppHandle& app) {
  auto& input = app.platform().audio_input;
  if (!input) return {};
  return audio::collect_device_names(*input);
}

}  // namespace

json::Value get_settings(const AppHandle& app) {
  return settings::serialize_settings(app.state().settings.copy());
}

std::optional<std::string> settings_warning(const AppHandle& app) {
  // The lambda returns a string of its own, so no reference into the guarded list leaves it.
  // Nothing is removed, and a second call gives the same text.
  auto text = app.state().warnings.with([](const std::vector<std::string>& warnings) -> std::optional<std::string> {
    if (warnings.empty()) return std::nullopt;
    std::string text = warnings.front();
    for (std::size_t i = 1; i < warnings.size(); ++i) text += "\n\n" + warnings[i];
    return text;
  });
  // Changes that stay in memory only are a problem the user must see too.
  if (auto unsaved = settings::unsaved_changes_note(app.state().data_dir)) text = text ? *text + "\n\n" + *unsaved : *unsaved;
  // With no start-up warnings the unsaved-changes note stands alone; the result is none only when
  // both are absent.
  return text;
}

void set_ai_consent(const AppHandle& app, bool on) {
  // Switching consent on again replaces the earlier time with the current one; switching it off
  // erases the time, since presence of the value is what counts as consent.
  auto at = on ? std::optional<std::string>(consent_time_text(std::chrono::system_clock::now())) : std::nullopt;
  change_settings(app, [&](settings::Settings& s) { s.ai_consent_at = at; });
}

void set_input_device(const AppHandle& app, std::optional<std::string> name) {
  AppState& state = app.state();
  // The change and the clone happen in one locked step, so the copy holds exactly this choice, and
  // the slower work below runs without the lock.
  settings::Settings copy = state.settings.with([&](settings::Settings& s) {
    s.input_device = std::move(name);
    return settings::clone_settings(s);
  });
  // Consent is judged from the copy, without locking again. Dismissing comes before the save, so
  // the widget's event precedes "settings-changed".
  if (!copy.ai_consent_at) dismiss_widget(app);
  save_settings(state.data_dir, copy);
  emit_settings_changed(app);
}

json::Value list_input_devices(const AppHandle& app) {
  json::Value answer = json::Value::object();
  answer["devices"] = device_names(app);
  // The stored choice is not matched against the devices, so a microphone that is unplugged now
  // still shows as selected.
  auto selected = app.state().settings.with([](const settings::Settings& s) { return s.input_device; });
  answer["selected"] = selected ? json::Value(*selected) : json::Value(nullptr);
  return answer;
}

void turn_off_reply_voice(const AppHandle& app) {
  settings::Settings copy = change_settings(app, [](settings::Settings& s) { s.speak_results = false; });
  emit_settings_changed(app);
  push_synced_settings(app, copy);
}

bool crash_reports_enabled(const AppHandle& app) {
  return app.state().settings.with([](const settings::Settings& s) { return s.crash_reports; });
}

json::Value microphone_permission(const AppHandle& app) {
  std::size_t inputs = device_names(app).size();
  std::vector<audio::InputDevice> endpoints;
  if (auto& input = app.platform().audio_input) endpoints = audio::sorted_endpoints(input->microphone_endpoints());
  std::optional<std::string> switched_off;
  // The hint is worked out only when no input has a usable name. With "Mic" usable and "Array"
  // disabled it stays null, because recording is still possible.
  if (inputs == 0) switched_off = audio::describe_disabled_microphones(endpoints);

  json::Value answer = json::Value::object();
  // "status" and "gated" are constants, as no permission is queried here; the facts are in the
  // fields that follow.
  answer["status"] = "unknown";
  answer["gated"] = false;
  answer["inputs"] = inputs;
  json::Value list = json::Value::array();
  for (const auto& endpoint : endpoints) list.push_back(endpoint_json(endpoint));
  answer["endpoints"] = std::move(list);
  answer["switched_off"] = switched_off ? json::Value(*switched_off) : json::Value(nullptr);
  return answer;
}

json::Value screen_access() {
  json::Value answer = json::Value::object();
  answer["granted"] = true;
  answer["gate"] = false;
  return answer;
}

std::expected<void, std::string> open_screen_settings(const AppHandle& app) {
  auto& opener = app.platform().opener;
  auto opened = opener ? opener->open_url("") : std::expected<void, std::string>(std::unexpected("no opener"));
  if (!opened) return std::unexpected(fmt::format("Could not open System Settings: {}", opened.error()));
  return {};
}

std::expected<void, std::string> open_microphone_settings(const AppHandle& app) {
  auto& opener = app.platform().opener;
  // Both arms need one type, so a missing opener is written as a full std::expected and takes the
  // same error path as a refusal.
  auto opened = opener ? opener->open_sound_settings()
                       : std::expected<void, std::string>(std::unexpected("no sound settings program was found"));
  if (!opened) return std::unexpected(fmt::format("Could not open the sound settings: {}", opened.error()));
  return {};
}

void spawn_plan_key_push(const AppHandle& app, bool uses_own_key) {
  sync_loop::queue_plan_key_push(app, uses_own_key);
}

namespace {

// After the key was stored or cleared: the stored key read back is the one
// in use, and the service learns whether there is one.
json::Value adopt_stored_key(const AppHandle& app) {
  auto key = net::openrouter_api_key().key;
  // The flag is taken while key still holds its value; the next line moves it away.
  spawn_plan_key_push(app, key.has_value());
  app.state().api_key.set(std::move(key));
  return to_json(api_key_status());
}

}  // namespace

std::expected<json::Value, std::string> set_api_key(const AppHandle& app, std::string_view key) {
  // Leaving early skips the push and keeps the key in memory: with "sk-x" in use, a refused "a{{b"
  // leaves "sk-x" in place.
  if (auto saved = net::save_openrouter_key(key); !saved) return std::unexpected(std::move(saved.error()));
  return adopt_stored_key(app);
}

std::expected<json::Value, std::string> clear_api_key(const AppHandle& app) {
  if (auto deleted = net::keychain_delete(net::openrouter_key_entry()); !deleted)
    return std::unexpected(std::move(deleted.error()));
  return adopt_stored_key(app);
}

std::expected<std::int64_t, std::string> storage_figure(store::Store& store, std::string_view sql) {
  auto failed = [&](std::string_view why) {
    return std::unexpected(fmt::format("storage stats: {} failed: {}", sql, why));
  };
  auto stmt = store.prepare(sql);
  if (!stmt) return failed(stmt.error().message);
  // SQLite reads an unbound parameter as NULL, which would give a plausible but meaningless
  // figure, so such a statement is refused before it runs.
  if (stmt->parameter_count() != 0) return failed("the statement takes parameters");
  auto row = stmt->step();
  if (!row) return failed(row.error().message);
  // The outer value tells whether the step worked, the inner one whether it produced a row; both
  // must hold before the row is read.
  if (!*row) return failed("no row");
  // A NULL in the first column counts as 0.
  return stmt->row().opt_int64(0).value_or(0);
}

std::expected<json::Value, std::string> storage_stats(const AppHandle& app) {
  AppState& state = app.state();
  std::string db_path = (state.data_dir / paths::kDatabaseFile).string();
  std::uint64_t bytes = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    // The error_code overload does not throw, so a file that is absent adds nothing to the sum.
    auto size = std::filesystem::file_size(db_path + suffix, ec);
    if (!ec) bytes += size;
  }

  // Each key becomes a field of the answer, in this order. SUM over no rows is NULL, hence the
  // COALESCE.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFigures = {{
      {"attachments", "SELECT COUNT(*) FROM attachments"},
      {"attachment_bytes", "SELECT COALESCE(SUM(length(bytes)), 0) FROM attachments"},
      {"orphans", "SELECT COUNT(*) FROM attachments WHERE task_id IS NULL"},
      {"captures", "SELECT COUNT(*) FROM captures"},
      {"audio_bytes", "SELECT COALESCE(SUM(length(audio_wav)), 0) FROM captures"},
  }};
  json::Value answer = json::Value::object();
  answer["bytes"] = bytes;
  // One lock covers all five queries, so nobody else using the store through it can change rows
  // between two figures.
  auto db = state.store.lock();
  for (const auto& [key, sql] : kFigures) {
    auto figure = storage_figure(*db, sql);
    // The first failing query discards the figures gathered so far.
    if (!figure) return std::unexpected(figure.error());
    answer[std::string(key)] = *figure;
  }
  return answer;
}

}  // namespace vantu::lib
