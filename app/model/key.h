// The OpenRouter key the program starts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantu::net {

enum class KeySource { Env, Keychain, Missing };

// "Env", "Keychain", "Missing".
std::string_view key_source_name(KeySource source);

struct ApiKey {
  std::optional<std::string> key;
  KeySource source = KeySource::Missing;
};

// The stored key and where it came from; never fails. Not built yet:
// answers no key (Missing).
ApiKey openrouter_api_key();

}  // namespace vantu::net
