/*
 * Builds the provider-routing object and writes it into a request, either as defaults on an
 * options object or as a one-provider rewrite of a serialized body. Both paths use
 * provider_preferences, so they differ just in the provider list and the fallback flag.
 */
#include "shared/reissue.h"

namespace vantu::reissue {

json::Value provider_preferences(const std::vector<std::string>& providers, bool allow_fallbacks) {
  json::Value order = json::Value::array();
  for (const auto& name : providers) order.push_back(name);
  json::Value preferences = json::Value::object();
  preferences["order"] = std::move(order);
  preferences["allow_fallbacks"] = allow_fallbacks;
  preferences["data_collection"] = "deny";
  preferences["zdr"] = true;
  return preferences;
}

void add_provider_preferences(json::Value& options) {
  if (!options.is_object() || options.empty()) return;
  options["provider"] = provider_preferences({"together", "deepinfra"}, true);
}

std::optional<std::string> reissue_to_next_provider(std::string_view body, std::string_view next_provider) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Value& request = *parsed;
  // Assigning to an existing key keeps its position; a new key goes to the end, so "provider"
  // precedes "reasoning" when both are new.
  request["provider"] = provider_preferences({std::string(next_provider)}, false);
  json::Value reasoning = json::Value::object();
  reasoning["enabled"] = false;
  request["reasoning"] = std::move(reasoning);
  return json::dump(request);
}

}  // namespace vantu::reissue
