// Body options of chat-completion requests: the organizer's inference options
// per model family on the user's own key, purpose tags on the service's model
// gateway, plus the capture deadline and the provider a request is re-issued
// to. Everything here is pure; the built-in configuration is parsed once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::inference {

// Purpose tags sent under "metadata" on the gateway route.
enum class PromptVersion { Capture, CaptureRepair, CaptureRecovery, Plan };
// "capture-v1", "capture-repair-v1", "capture-recovery-v1", "plan-v1".
std::string_view prompt_version_tag(PromptVersion version);

// The built-in organizer configuration as held in the program (CR LF lines).
std::string_view organizer_config_text();
// The parsed configuration; a configuration that does not read stops the
// program, since no input can reach it.
const json::Value& organizer_config();

// The configured options of the model's family, or an empty object when the
// model belongs to no family. A model is of a family when its id is the
// family's id, or starts with it followed by "-".
json::Value options_for_model(std::string_view model);

// Options of an organizer request; `repair` marks the one re-ask after an
// unusable answer.
json::Value capture_request_options(std::string_view model, bool own_key, bool repair);
// Options of the first request of a recovery call.
json::Value recovery_request_options(std::string_view model, bool own_key);
// Options of the daily-plan chat request.
json::Value plan_request_options(bool own_key);

// The capture deadline from CAPTURE_DEADLINE_MS's text: the default when the
// text is absent, not a signed decimal integer, negative or below 5000; none
// (no deadline) for exactly 0.
std::optional<std::uint64_t> parse_deadline_ms(std::optional<std::string_view> text, std::uint64_t default_ms);

// The provider a request first sent to `provider` is re-issued to.
std::optional<std::string> provider_alias(std::string_view provider);

}  // namespace vantu::inference
