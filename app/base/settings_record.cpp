/*
 * Builds the default settings record from the built-in texts, where a configuration variable that
 * is set replaces its own field and no other.
 */
#include "app/base/settings_record.h"

#include "app/base/config.h"

namespace vantu::settings {

Settings Settings::defaults() {
  Settings settings;
  if (auto hotkey = lib::read_config_var("VANTU_HOTKEY")) settings.hotkey = std::move(*hotkey);
  if (auto stt = lib::read_config_var("VANTU_STT_MODEL")) settings.stt_model = std::move(*stt);
  if (auto llm = lib::read_config_var("VANTU_LLM_MODEL")) settings.llm_model = std::move(*llm);
  return settings;
}

}  // namespace vantu::settings
