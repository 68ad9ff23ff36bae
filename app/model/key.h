// The user's own OpenRouter key in the credential store: reading it for use,
// checking and storing a pasted one, and the status the dashboard shows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::net {

inline constexpr std::string_view kNotAKeyText = "That does not look like a key.";

enum class KeySource { Keychain, Missing };

// "Keychain", "Missing": the word of the start-up warning.
std::string_view key_source_name(KeySource source);

struct ApiKey {
  std::optional<std::string> key;
  KeySource source = KeySource::Missing;
};

// The entry "openrouter-api-key" as stored (blanks around it kept) when its
// trimmed text is not empty and holds no "{{"; otherwise no key (Missing).
// A store that cannot be read counts as no key. Never fails.
ApiKey openrouter_api_key();

// Stores the pasted text trimmed of White_Space; a blank one or one holding
// "{{" fails with kNotAKeyText and stores nothing; a store failure gives the
// credential store's text unchanged. AppState::api_key is not touched.
std::expected<void, std::string> save_openrouter_key(std::string_view pasted);

}  // namespace vantu::net

namespace vantu::lib {

// The answer of api_key_status: members "configured", "source", "stored".
struct ApiKeyStatus {
  bool configured = false;
  net::KeySource source = net::KeySource::Missing;
  bool stored = false;
  bool operator==(const ApiKeyStatus&) const = default;
};

json::Value to_json(const ApiKeyStatus& status);

// Whether the credential store holds any text under "openrouter-api-key",
// usable or not (so a blank entry still shows as stored); it never looks at
// the key in use.
ApiKeyStatus api_key_status();

}  // namespace vantu::lib
