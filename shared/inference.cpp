/*
 * Builds the JSON options sent with chat-completion requests and turns the capture deadline's text
 * into a number. On the user's own key a request builder finds the model's family in the built-in
 * configuration, takes a copy of its options, adjusts one field where the call needs it and passes
 * the result to the provider preferences. On the gateway route it returns purpose tags and ignores
 * the model. The configuration is parsed and checked on first use and then shared read-only, so
 * builders change their own copies.
 */
#include "shared/inference.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "shared/reissue.h"
#include "shared/base/unicode.h"

namespace vantu::inference {

namespace {

// Kept byte for byte as shipped, CR LF line ends included.
constexpr std::string_view kOrganizerConfig =
    "{\r\n"
    "  \"model_family\": \"google/gemini-3.1-flash-lite\",\r\n"
    "  \"additional_model_families\": [\"deepseek/deepseek-v4.1-flash\"],\r\n"
    "  \"options\": {\r\n"
    "    \"reasoning\": { \"effort\": \"high\", \"exclude\": true },\r\n"
    "    \"temperature\": 0.2,\r\n"
    "    \"max_tokens\": 16384\r\n"
    "  },\r\n"
    "  \"family_options\": {\r\n"
    "    \"deepseek/deepseek-v4.1-flash\": {\r\n"
    "      \"reasoning\": { \"max_tokens\": 2000, \"exclude\": true }\r\n"
    "    }\r\n"
    "  }\r\n"
    "}\r\n";

// Aborts instead of returning an error: the text is compiled in, so a caller could neither correct
// nor retry it.
[[noreturn]] void build_defect(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Checked once when the configuration is first read, so that every later
// lookup can take the shapes for granted.
json::Value load_config() {
  // The optional "options" and "family_options" are not checked here; options_of_family tests for
  // them itself.
  auto parsed = json::parse(kOrganizerConfig);
  if (!parsed || !parsed->is_object()) build_defect("organizer inference config");
  const json::Value& config = *parsed;
  // contains must come before operator[], which may not be used on a const value with a missing
  // key.
  if (!config.contains("model_family") || !config["model_family"].is_string()) build_defect("organizer model family");
  if (!config.contains("additional_model_families") || !config["additional_model_families"].is_array()) {
    build_defect("additional organizer model families");
  }
  for (const auto& family : config["additional_model_families"]) {
    if (!family.is_string()) build_defect("organizer model family");
  }
  // Moved explicitly because *parsed is not a plain local and would be copied. `config` refers
  // into it and must not be read afterwards.
  return std::move(*parsed);
}

// The character after the family must be '-': "google/gemini-3.1-flash-lite-preview" belongs to
// "google/gemini-3.1-flash-lite", the same id with ":free" does not. The size comparison keeps the
// index inside `model`.
bool in_family(std::string_view model, std::string_view family) {
  if (model == family) return true;
  return model.size() > family.size() && model.starts_with(family) && model[family.size()] == '-';
}

// Returns the family's name rather than the model id, because "family_options" is keyed by it. The
// main family is tried first, then the others in listed order.
std::optional<std::string> family_of(std::string_view model) {
  const json::Value& config = organizer_config();
  const auto& main = config["model_family"].get_ref<const std::string&>();
  if (in_family(model, main)) return main;
  for (const auto& family : config["additional_model_families"]) {
    const auto& name = family.get_ref<const std::string&>();
    if (in_family(model, name)) return name;
  }
  return std::nullopt;
}

// The family's entries replace shared ones whole, key by key, without merging nested objects. For
// "deepseek/deepseek-v4.1-flash" the new "reasoning" has max_tokens 2000 and no "effort", while
// temperature stays 0.2.
json::Value options_of_family(const std::string& family) {
  const json::Value& config = organizer_config();
  json::Value options = config.contains("options") ? config["options"] : json::Value();
  if (config.contains("family_options")) {
    const json::Value& per_family = config["family_options"];
    if (per_family.is_object() && per_family.contains(family)) {
      const json::Value& entries = per_family[family];
      if (entries.is_object() && options.is_object()) {
        for (const auto& [key, value] : entries.items()) options[key] = value;
      }
    }
  }
  return options;
}

json::Value metadata(std::initializer_list<std::pair<const char*, PromptVersion>> tags) {
  json::Value inner = json::Value::object();
  for (const auto& [key, version] : tags) inner[key] = std::string(prompt_version_tag(version));
  json::Value outer = json::Value::object();
  outer["metadata"] = std::move(inner);
  return outer;
}

bool has_entries(const json::Value& value) { return value.is_object() && !value.empty(); }

}  // namespace

std::string_view prompt_version_tag(PromptVersion version) {
  switch (version) {
    case PromptVersion::Capture: return "capture-v1";
    case PromptVersion::CaptureRepair: return "capture-repair-v1";
    case PromptVersion::CaptureRecovery: return "capture-recovery-v1";
    case PromptVersion::Plan: return "plan-v1";
  }
  return "capture-v1";
}

std::string_view organizer_config_text() { return kOrganizerConfig; }

// The local static is initialised once, even with concurrent first calls, and the returned
// reference stays valid until the program ends.
const json::Value& organizer_config() {
  static const json::Value config = load_config();
  return config;
}

json::Value options_for_model(std::string_view model) {
  auto family = family_of(model);
  if (!family) return json::Value::object();
  return options_of_family(*family);
}

json::Value capture_request_options(std::string_view model, bool own_key, bool repair) {
  if (!own_key) return metadata({{"vantu_purpose", repair ? PromptVersion::CaptureRepair : PromptVersion::Capture}});
  json::Value options = options_for_model(model);
  // Without has_entries a model of no family would gain a temperature, and its empty object would
  // no longer be empty.
  if (repair && has_entries(options)) options["temperature"] = 0.0;
  reissue::add_provider_preferences(options);
  return options;
}

json::Value recovery_request_options(std::string_view model, bool own_key) {
  if (!own_key) {
    return metadata({{"vantu_purpose", PromptVersion::Capture}, {"vantu_recovery", PromptVersion::CaptureRecovery}});
  }
  json::Value options = options_for_model(model);
  // Lowers the configured 16384 for this call; the explicit 64-bit type stores an integer.
  if (has_entries(options)) options["max_tokens"] = std::int64_t{8000};
  reissue::add_provider_preferences(options);
  return options;
}

// Takes no model, so no family options apply.
json::Value plan_request_options(bool own_key) {
  if (!own_key) return metadata({{"vantu_purpose", PromptVersion::Plan}});
  json::Value options = json::Value::object();
  options["temperature"] = 0.4;
  options["provider"] = reissue::provider_preferences({"together", "deepinfra"}, true);
  return options;
}

std::optional<std::uint64_t> parse_deadline_ms(std::optional<std::string_view> text, std::uint64_t default_ms) {
  if (!text) return default_ms;
  std::string_view digits = unicode::trim(*text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // At most one sign was removed, so "+-0" still holds '-' and gets the default. This test also
  // guarantees that from_chars consumes the whole text.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return default_ms;
  std::uint64_t magnitude = 0;
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Past the signed 64-bit range the text is not a number; every negative
  // number but zero falls back to the default like a short deadline.
  if (parsed.ec != std::errc()) return default_ms;
  // Tested before the sign and the minimum, so "-0" and "000" also mean no deadline.
  if (magnitude == 0) return std::nullopt;
  // 9223372036854775808 fits the unsigned magnitude and is turned down here; longer numbers
  // already failed in from_chars.
  if (negative || magnitude > static_cast<std::uint64_t>(INT64_MAX) || magnitude < 5000) return default_ms;
  return magnitude;
}

// Exact and one-way: "deepinfra" has no alias, so a re-issued request has no further provider to
// go to.
std::optional<std::string> provider_alias(std::string_view provider) {
  if (provider == "together") return "deepinfra";
  return std::nullopt;
}

}  // namespace vantu::inference
