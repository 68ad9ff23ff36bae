// The gateway's provider-routing object on chat-completion requests, and the
// rewrite that sends an already-sent request to one named provider only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::reissue {

// {"order": providers, "allow_fallbacks": flag, "data_collection": "deny",
// "zdr": true}, keys in that order.
json::Value provider_preferences(const std::vector<std::string>& providers, bool allow_fallbacks);

// Sets "provider" to the default preferences (together, then deepinfra, with
// fallbacks) on an object with at least one entry; anything else, an empty
// object included, stays as it is.
void add_provider_preferences(json::Value& options);

// The body with "provider" set to `next_provider` alone without fallbacks and
// "reasoning" switched off, as compact JSON; none when the body is not a JSON
// object. Every other key keeps its value and place.
std::optional<std::string> reissue_to_next_provider(std::string_view body, std::string_view next_provider);

}  // namespace vantu::reissue
