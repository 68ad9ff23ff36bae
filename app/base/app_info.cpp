/*
 * Gathers the app's activity stamp, settings summary, page log and update status. touched and
 * app_info fetch the clock or the live state and pass it to a variant that takes it as an
 * argument, so the results can be worked out from fixed inputs. The JSON builders keep the key of
 * a missing optional value and write null for it. Text from the page is escaped before it reaches
 * the logger.
 */
#include "app/base/app_info.h"

#include <fmt/format.h>

#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/base/paths.h"
#include "shared/platform_name.h"

namespace vantu::lib {

std::string client_label() { return fmt::format("{}/{}", kPlatformName, kAppVersion); }

void touched(const AppHandle& app) { touched_at(app, std::chrono::system_clock::now()); }

void touched_at(const AppHandle& app, std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into an
  // enormous time far in the future, so it is stored as 0.
  app.state().last_touched_ms.store(ms > 0 ? static_cast<std::uint64_t>(ms) : 0);
}

json::Value app_info_of(const settings::Settings& s, const std::filesystem::path& data_dir) {
  json::Value info = json::Value::object();
  info["stt_model"] = s.stt_model;
  info["llm_model"] = s.llm_model;
  info["hotkey"] = s.hotkey;
  info["db_path"] = (data_dir / paths::kDatabaseFile).string();
  info["timings_path"] = (data_dir / "timings.jsonl").string();
  info["timezone"] = s.timezone ? json::Value(*s.timezone) : json::Value(nullptr);
  info["default_grouping"] = s.default_grouping;
  info["default_priority"] = s.default_priority;
  info["default_status"] = s.default_status;
  info["default_sort"] = s.default_sort;
  info["default_maker"] = s.default_maker;
  info["plan_excludes_agents"] = s.plan_excludes_agents;
  return info;
}

json::Value app_info(const AppHandle& app) {
  AppState& state = app.state();
  // The summary is built from the one value copy() returns, so its fields are not read from the
  // shared settings one by one.
  return app_info_of(state.settings.copy(), state.data_dir);
}

// Escapes control characters, so a message stays on one log line and cannot start another or send
// codes to a terminal.
std::string escape_log_text(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and pass the `c <
    // 0x20` test below.
    unsigned char c = static_cast<unsigned char>(message[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04X}", c);
    } else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
      // C1 controls (U+0080..U+009F) are two bytes in UTF-8.
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(message[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void log_frontend(std::string_view message) {
  logging::logger(logging::kWebviewTarget)->info(escape_log_text(message));
}

// Returns the first usable feed address. A missing level or one of the wrong type gives none
// instead of an exception.
std::optional<std::string> configured_update_endpoint(const json::Value& plugin_config) {
  if (!plugin_config.is_object()) return std::nullopt;
  auto updater = plugin_config.find("updater");
  if (updater == plugin_config.end() || !updater->is_object()) return std::nullopt;
  auto endpoints = updater->find("endpoints");
  if (endpoints == updater->end() || !endpoints->is_array()) return std::nullopt;
  for (const auto& endpoint : *endpoints) {
    // An entry that is not text is skipped, so it does not hide a usable one after it.
    if (!endpoint.is_string()) continue;
    const auto& text = endpoint.get_ref<const std::string&>();
    // Addresses holding a "{{" placeholder or not using https are passed over, and the search goes
    // on.
    if (text.find("{{") == std::string::npos && text.size() >= 8 && text.starts_with("https://")) return text;
  }
  return std::nullopt;
}

json::Value serialize_update_status(const UpdateStatus& status) {
  // Without a configured feed, these fields are null even if the status holds values.
  auto optional = [&](const std::optional<std::string>& value) {
    return status.configured && value ? json::Value(*value) : json::Value(nullptr);
  };
  json::Value out = json::Value::object();
  out["current"] = status.current;
  out["configured"] = status.configured;
  out["available"] = optional(status.available);
  out["notes"] = optional(status.notes);
  out["served"] = optional(status.served);
  return out;
}

}  // namespace vantu::lib
