/*
 * Picks the synced members by walking the key table rather than the input, so the input's own
 * order and extra keys have no effect.
 */
#include "app/settings/synced.h"

#include <string>

namespace vantu::settings {

json::Value synced_settings_object(const json::Value& settings) {
  json::Value out = json::Value::object();
  if (!settings.is_object()) return out;
  for (std::string_view key : SYNCED_SETTING_KEYS) {
    auto it = settings.find(key);
    if (it == settings.end() || it->is_null()) continue;
    out[std::string(key)] = *it;
  }
  return out;
}

}  // namespace vantu::settings
