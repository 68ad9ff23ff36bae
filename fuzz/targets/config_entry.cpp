// A coding assistant's configuration file, JSON or TOML (the first byte
// picks which): adding the entry gives a text that holds it and that adding
// again leaves alone; removing gives a text without it; every refusal says
// why.
#include "app/integrations/config_entry.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool toml = data[0] & 1;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  const std::filesystem::path program = "/opt/vantu/bin/vantu_mcp";
  auto present = toml ? mcp_install::toml_entry_present : mcp_install::json_entry_present;
  auto merged = toml ? mcp_install::merge_toml_entry(text, program) : mcp_install::merge_json_entry(text, program);
  if (!merged) {
    fuzz::require(!merged.error().empty());
  } else {
    fuzz::require(present(*merged));
    auto again = toml ? mcp_install::merge_toml_entry(*merged, program) : mcp_install::merge_json_entry(*merged, program);
    fuzz::require(again && *again == *merged);
  }
  auto removed = toml ? mcp_install::remove_toml_entry(text) : mcp_install::remove_json_entry(text);
  if (!removed) {
    fuzz::require(!removed.error().empty());
  } else {
    fuzz::require(!present(*removed));
  }
  return 0;
}
