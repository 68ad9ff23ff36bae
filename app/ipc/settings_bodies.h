// The bodies of the settings page's commands.
#pragma once

#include <optional>
#include <string>

#include "app/ipc/route.h"
#include "app/base/settings_record.h"

namespace vantu::ipc {

// Replaces the settings with the given record; answers null, or the error text if the update
// fails.
Outcome update_settings(const CallContext& ctx, settings::Settings settings);
Outcome get_settings(const CallContext& ctx);
// The warning's text, or null when there is none.
Outcome settings_warning(const CallContext& ctx);
// Covers both giving and withdrawing consent.
Outcome set_ai_consent(const CallContext& ctx, bool on);
Outcome accept_ai_consent(const CallContext& ctx);
// The name may be absent; the answer is null either way.
Outcome set_input_device(const CallContext& ctx, std::optional<std::string> name);
Outcome list_input_devices(const CallContext& ctx);
Outcome turn_off_reply_voice(const CallContext& ctx);
Outcome crash_reports_enabled(const CallContext& ctx);
Outcome microphone_permission(const CallContext& ctx);
Outcome screen_access(const CallContext& ctx);
// Null on success, otherwise the reason the settings could not be opened.
Outcome open_screen_settings(const CallContext& ctx);
Outcome open_microphone_settings(const CallContext& ctx);
Outcome storage_stats(const CallContext& ctx);
Outcome set_api_key(const CallContext& ctx, std::string key);
Outcome clear_api_key(const CallContext& ctx);
// Fails before any listing when no acceptable service address is available.
Outcome list_models(const CallContext& ctx);

}  // namespace vantu::ipc
