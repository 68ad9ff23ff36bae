// settings.json as it lies on disk, and the update_settings argument: every
// failure has its reason, and whatever was accepted is written so that it
// reads back, and a second write gives the same text.
#include "app/settings/json.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto parsed = settings::parse_settings_json(text);
  if (!parsed) {
    fuzz::require(!parsed.error().empty());
  } else {
    std::string written = settings::settings_file_text(*parsed);
    auto again = settings::parse_settings_json(written);
    fuzz::require(again.has_value());
    fuzz::require(settings::settings_file_text(*again) == written);
  }
  auto value = json::parse(text);
  if (value) {
    auto arg = settings::parse_settings_arg(*value);
    if (!arg) fuzz::require(!arg.error().empty());
  }
  return 0;
}
