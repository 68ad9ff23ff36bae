/*
 * Parses the whole configuration into a value tree, changes the one member and prints the tree
 * again, so the layout of the given text is not kept. Merge and removal deal with blank text first
 * and then share read_object, whose error text they hand back unchanged. The presence check turns
 * the same failures into false.
 */
#include <fmt/format.h>

#include "app/integrations/config_entry.h"
#include "shared/base/json.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {
namespace {

// With `replace`, bytes that are not valid UTF-8, say in a program path, come out as replacement
// characters; the default handler would throw.
std::string pretty(const json::Value& value) { return value.dump(2, ' ', false, json::Value::error_handler_t::replace); }

// The top-level object of a configuration text, with the installer's texts.
std::expected<json::Value, std::string> read_object(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(fmt::format("existing config is not valid JSON: {}", parsed.error().text(text)));
  if (!parsed->is_object()) return std::unexpected(std::string("existing config is not a JSON object"));
  return std::move(*parsed);
}

json::Value entry_for(const std::filesystem::path& program) {
  json::Value entry = json::Value::object();
  entry["command"] = program.string();
  entry["args"] = json::Value::array();
  return entry;
}

}  // namespace

bool json_entry_present(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return false;
  auto servers = parsed->find("mcpServers");
  return servers != parsed->end() && servers->is_object() && servers->contains("vantu");
}

std::expected<std::string, std::string> merge_json_entry(std::string_view text, const std::filesystem::path& program) {
  json::Value document = json::Value::object();
  if (!unicode::trim(text).empty()) {
    auto read = read_object(text);
    if (!read) return std::unexpected(read.error());
    document = std::move(*read);
  }
  // A member that is there but null is not replaced here; the check below refuses it.
  if (!document.contains("mcpServers")) document["mcpServers"] = json::Value::object();
  json::Value& servers = document["mcpServers"];
  if (!servers.is_object()) return std::unexpected(std::string("\"mcpServers\" exists but is not an object"));
  servers["vantu"] = entry_for(program);  // an existing member keeps its place
  return pretty(document);
}

std::expected<std::string, std::string> remove_json_entry(std::string_view text) {
  if (unicode::trim(text).empty()) return std::string(text);
  auto read = read_object(text);
  if (!read) return std::unexpected(read.error());
  json::Value document = std::move(*read);
  auto servers = document.find("mcpServers");
  if (servers != document.end() && servers->is_object() && servers->contains("vantu")) {
    // The last member takes the freed place; the others keep their order.
    json::Value kept = json::Value::object();
    // There is a last element, as the object holds at least `vantu`.
    auto last = std::prev(servers->end());
    for (auto it = servers->begin(); it != servers->end(); ++it) {
      // The last member's value is moved out when the loop meets `vantu`, so its own turn is
      // skipped: a, vantu, b, c becomes a, c, b.
      if (it == last && it.key() != "vantu") continue;
      if (it.key() == "vantu") {
        // When `vantu` is itself the last member, nothing needs to fill its place.
        if (it != last) kept[last.key()] = std::move(last.value());
        continue;
      }
      kept[it.key()] = std::move(it.value());
    }
    *servers = std::move(kept);
  }
  return pretty(document);
}

}  // namespace vantu::mcp_install
