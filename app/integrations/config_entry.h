// The program's MCP server entry in a coding assistant's configuration text,
// JSON (`mcpServers`.`vantu`) or TOML (`mcp_servers`.`vantu`), each with a
// `command` and an empty `args`. Pure text in, text out: nothing here
// touches the disk. A result equal to the text given means no change.
//
// JSON comes back in one pretty form (two spaces, "{}" and "[]" when empty,
// member order kept, no final line feed). TOML is edited in place: every
// byte outside the entry, comments included, stays as it was, and an edit
// whose re-read differs from the old document in anything but the entry is
// refused.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantu::mcp_install {

// Whether the text is JSON whose `mcpServers` holds a `vantu` member of any
// value; false for anything unreadable.
bool json_entry_present(std::string_view text);
// Whether the text is TOML whose `mcp_servers` (table or inline table)
// holds a `vantu` key of any value; false for anything unreadable.
bool toml_entry_present(std::string_view text);

// The text with the entry for `program` added, or the old one replaced where
// it stands. Blank text counts as an empty object.
std::expected<std::string, std::string> merge_json_entry(std::string_view text, const std::filesystem::path& program);
// The text with `[mcp_servers.vantu]` for `program` added (inside an inline
// `mcp_servers`, an inline table), or the old entry replaced where it stands.
std::expected<std::string, std::string> merge_toml_entry(std::string_view text, const std::filesystem::path& program);

// The text without the entry, its place taken by the last member of
// `mcpServers`; always rewritten in the pretty form. Blank text comes back
// as it is.
std::expected<std::string, std::string> remove_json_entry(std::string_view text);
// The text without the `vantu` key of `mcp_servers`. Comment lines that
// stood above its table header move in front of the next table of
// `mcp_servers`, or to the end of the text, so no comment of the user's is
// lost.
std::expected<std::string, std::string> remove_toml_entry(std::string_view text);

}  // namespace vantu::mcp_install
