// The layout of a TOML text, line by line: blank lines, comment lines, table
// headers and key-value pairs with the byte spans they cover, so an edit can
// cut or insert whole items and leave every other byte as it was. It reads
// text that a TOML parser has already accepted; anything it cannot follow is
// an error, never a guess.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::mcp_install::toml_layout {

enum class Kind { Blank, Comment, Table, ArrayTable, KeyValue };

// One item: a line, or for a key-value whose value spans lines (an array, a
// multi-line string), all of them. `end` is past its line feed.
struct Item {
  Kind kind = Kind::Blank;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> key;  // a header's path, or a pair's dotted key, quotes decoded
  std::size_t value_begin = 0;   // a pair's value
  std::size_t value_end = 0;
};

// One member of an inline table: its dotted key and the spans of the key's
// first byte and of the value.
struct Member {
  std::vector<std::string> key;
  std::size_t key_begin = 0;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
};

// The items of `text`, in order, covering it from the first byte to the last.
std::expected<std::vector<Item>, std::string> scan(std::string_view text);

// The members of the inline table whose "{" stands at `open` in `text`.
std::expected<std::vector<Member>, std::string> inline_members(std::string_view text, std::size_t open);

// `value` as a TOML basic string: quoted, with `"`, `\` and control
// characters escaped.
std::string basic_string(std::string_view value);

}  // namespace vantu::mcp_install::toml_layout
