#include "app/model/key.h"

#include "app/settings/keychain.h"
#include "shared/base/unicode.h"

namespace vantu::net {

namespace {

// Blank, or a template placeholder a copy-paste left in.
bool unusable_key(std::string_view trimmed) { return trimmed.empty() || trimmed.find("{{") != std::string_view::npos; }

}  // namespace

std::string_view key_source_name(KeySource source) {
  return source == KeySource::Keychain ? "Keychain" : "Missing";
}

ApiKey openrouter_api_key() {
  auto stored = keychain_get(openrouter_key_entry());
  if (!stored || unusable_key(unicode::trim(*stored))) return {};
  return ApiKey{std::move(stored), KeySource::Keychain};
}

std::expected<void, std::string> save_openrouter_key(std::string_view pasted) {
  std::string_view trimmed = unicode::trim(pasted);
  if (unusable_key(trimmed)) return std::unexpected(std::string(kNotAKeyText));
  return keychain_set(openrouter_key_entry(), trimmed);
}

}  // namespace vantu::net

namespace vantu::lib {

json::Value to_json(const ApiKeyStatus& status) {
  json::Value out = json::Value::object();
  out["configured"] = status.configured;
  out["source"] = status.source == net::KeySource::Keychain ? "keychain" : "missing";
  out["stored"] = status.stored;
  return out;
}

ApiKeyStatus api_key_status() {
  if (net::keychain_get(net::openrouter_key_entry())) return {true, net::KeySource::Keychain, true};
  return {};
}

}  // namespace vantu::lib
