// Small services the web interface uses: the user's last touch, which
// models, hotkey, files and list defaults are in force, a line into the
// program's log, and the shell's side of the update check.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/settings_record.h"
#include "app/base/app_context.h"
#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

// The running program's version.
using shell::kAppVersion;

// The value of the "x-vantu-client" header: the platform name, "/" and the
// version ("linux/1.0.74").
std::string client_label();

// Records now (wall-clock milliseconds, 0 before the epoch) as the user's
// last touch, in AppState::last_touched_ms. Never fails.
void touched(const AppHandle& app);
// The same for a given instant.
void touched_at(const AppHandle& app, std::chrono::system_clock::time_point now);

// The app_info answer: stt_model, llm_model, hotkey, db_path, timings_path,
// timezone (null when unset), the five list defaults, then
// plan_excludes_agents; the settings copied under their lock.
json::Value app_info(const AppHandle& app);
// The same from a settings copy and the data folder.
json::Value app_info_of(const settings::Settings& settings, const std::filesystem::path& data_dir);

// Writes a page's message as one info line under the target "webview". CR,
// LF and the other control characters are escaped (\r, \n, \u00XX) so a
// page cannot forge log lines; everything else is written as it came.
void log_frontend(std::string_view message);
// The line log_frontend writes.
std::string escape_log_text(std::string_view message);

// The update feed to read: the first string under "updater" / "endpoints"
// that holds no "{{", is at least 8 characters long and begins with
// "https://" exactly; none when there is no such list or no such string.
std::optional<std::string> configured_update_endpoint(const json::Value& plugin_config);

struct UpdateStatus {
  std::string current{kAppVersion};
  // False: the updater could not be set up, and the three below are null.
  bool configured = false;
  std::optional<std::string> available;
  std::optional<std::string> notes;
  std::optional<std::string> served;
};

// {"current","configured","available","notes","served"} in this order.
json::Value serialize_update_status(const UpdateStatus& status);

}  // namespace vantu::lib
