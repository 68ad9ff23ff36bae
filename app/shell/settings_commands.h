// The small settings commands of the settings page: read the record and the
// start-up warnings, record consent, choose the microphone, turn off the
// reply voice, the microphone and screen facts, the system settings pages
// and the storage figures. Each holds the settings lock only to change or
// copy fields; saving, events and pushes come after.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

// The stored record in its JSON form.
json::Value get_settings(const AppHandle& app);
// The start-up warnings joined with a blank line between each two; none
// when there are no warnings.
std::optional<std::string> settings_warning(const AppHandle& app);

// Records consent now (on) or withdraws it (off), then saves settings.json.
void set_ai_consent(const AppHandle& app, bool on);

// Stores the chosen microphone (none: the system default); without consent
// the widget is dismissed first; saves, then "settings-changed".
void set_input_device(const AppHandle& app, std::optional<std::string> name);
// {"devices": the default host's input-device names, "selected": the stored
// choice or null}.
json::Value list_input_devices(const AppHandle& app);
// Switches reading answers aloud off, saves, "settings-changed", and pushes
// the synced keys.
void turn_off_reply_voice(const AppHandle& app);
bool crash_reports_enabled(const AppHandle& app);

// {"status", "gated", "inputs", "endpoints", "switched_off"}: what the
// system says about the microphones.
json::Value microphone_permission(const AppHandle& app);
// {"granted": true, "gate": false}: nothing gates screen capture here.
json::Value screen_access();
std::expected<void, std::string> open_screen_settings(const AppHandle& app);
std::expected<void, std::string> open_microphone_settings(const AppHandle& app);

// Tells the sync service, through the ordered push worker, whether the
// user's own key is in use; returns at once.
void spawn_plan_key_push(const AppHandle& app, bool uses_own_key);
// Stores the pasted key (trimmed; a blank one or one holding "{{" is "That
// does not look like a key."), reads it back into AppState::api_key, pushes
// whether a key is in use, and answers the key's status. A failure changes
// nothing.
std::expected<json::Value, std::string> set_api_key(const AppHandle& app, std::string_view key);
// Deletes the stored key (none stored counts as deleted), then as set_api_key.
std::expected<json::Value, std::string> clear_api_key(const AppHandle& app);

// One figure of storage_stats: the first column of the first row of `sql`,
// which must take no parameters; else "storage stats: {sql} failed: {why}".
std::expected<std::int64_t, std::string> storage_figure(store::Store& store, std::string_view sql);
// {"bytes", "attachments", "attachment_bytes", "orphans", "captures",
// "audio_bytes"}: the database files' sizes and five counts over every row.
std::expected<json::Value, std::string> storage_stats(const AppHandle& app);

}  // namespace vantu::lib
