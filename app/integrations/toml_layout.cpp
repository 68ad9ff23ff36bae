#include "app/integrations/toml_layout.h"

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::mcp_install::toml_layout {
namespace {

// Deeper nesting than this in one value is refused rather than followed.
constexpr int kMaxDepth = 64;

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos = 0;

  bool done() const { return pos >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos + ahead < text_.size() ? text_[pos + ahead] : '\0'; }
  bool starts(std::string_view s) const { return text_.substr(std::min(pos, text_.size())).starts_with(s); }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos;
  }
  bool at_line_end() const { return done() || peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  void take_line_end() {
    if (peek() == '\r') ++pos;
    if (peek() == '\n') ++pos;
  }
  void skip_comment() {
    while (!done() && !at_line_end()) ++pos;
  }

  // After an item: blanks, maybe a comment, the line's end.
  std::expected<void, std::string> finish_line() {
    skip_blanks();
    if (peek() == '#') skip_comment();
    if (!at_line_end()) return fail("unexpected text after an item");
    take_line_end();
    return {};
  }

  // White space, line ends and comments, as arrays allow between elements.
  void skip_space_and_comments() {
    for (;;) {
      skip_blanks();
      if (peek() == '#') {
        skip_comment();
      } else if (!done() && at_line_end()) {
        take_line_end();
      } else {
        return;
      }
    }
  }

  std::expected<std::vector<std::string>, std::string> key() {
    std::vector<std::string> parts;
    for (;;) {
      skip_blanks();
      if (peek() == '"') {
        auto part = basic_string_value();
        if (!part) return std::unexpected(part.error());
        parts.push_back(std::move(*part));
      } else if (peek() == '\'') {
        std::size_t close = text_.find('\'', pos + 1);
        std::size_t line = text_.find('\n', pos + 1);
        if (close == std::string_view::npos || close > line) return fail("unterminated key");
        parts.emplace_back(text_.substr(pos + 1, close - pos - 1));
        pos = close + 1;
      } else {
        std::size_t start = pos;
        while (is_bare_key_char(peek())) ++pos;
        if (pos == start) return fail("expected a key");
        parts.emplace_back(text_.substr(start, pos - start));
      }
      skip_blanks();
      if (peek() != '.') return parts;
      ++pos;
    }
  }

  // A value of any kind, skipped; its text is left where it stands.
  std::expected<void, std::string> value(int depth = 0) {
    if (depth > kMaxDepth) return fail("values nest too deeply");
    char c = peek();
    if (c == '"' || c == '\'') return string_value();
    if (c == '[') {
      ++pos;
      for (;;) {
        skip_space_and_comments();
        if (peek() == ']') {
          ++pos;
          return {};
        }
        if (auto v = value(depth + 1); !v) return v;
        skip_space_and_comments();
        if (peek() == ',') {
          ++pos;
        } else if (peek() != ']') {
          return fail("expected , or ] in an array");
        }
      }
    }
    if (c == '{') {
      auto members = inline_table(depth);
      if (!members) return std::unexpected(members.error());
      return {};
    }
    std::size_t start = pos;
    auto scalar_end = [&] {
      while (!done()) {
        char d = peek();
        if (d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == ',' || d == ']' || d == '}' || d == '#') break;
        ++pos;
      }
    };
    scalar_end();
    // A date and a time may stand apart, separated by one blank.
    std::string_view word = text_.substr(start, pos - start);
    if (word.size() == 10 && word[4] == '-' && word[7] == '-' && peek() == ' ' && is_digit(peek(1))) {
      ++pos;
      scalar_end();
    }
    if (pos == start) return fail("expected a value");
    return {};
  }

  // The members of the inline table at `pos` ("{"), which is then skipped.
  std::expected<std::vector<Member>, std::string> inline_table(int depth) {
    if (depth > kMaxDepth) return fail("values nest too deeply");
    std::vector<Member> members;
    ++pos;
    skip_space_and_comments();
    if (peek() == '}') {
      ++pos;
      return members;
    }
    for (;;) {
      skip_space_and_comments();
      Member member;
      member.key_begin = pos;
      auto k = key();
      if (!k) return std::unexpected(k.error());
      member.key = std::move(*k);
      skip_blanks();
      if (peek() != '=') return fail("expected = in an inline table");
      ++pos;
      skip_blanks();
      member.value_begin = pos;
      if (auto v = value(depth + 1); !v) return std::unexpected(v.error());
      member.value_end = pos;
      members.push_back(std::move(member));
      skip_space_and_comments();
      if (peek() == ',') {
        ++pos;
        continue;
      }
      if (peek() == '}') {
        ++pos;
        return members;
      }
      return fail("expected , or } in an inline table");
    }
  }

  std::unexpected<std::string> fail(std::string_view what) const {
    return std::unexpected(fmt::format("{} at byte {}", what, pos));
  }

 private:
  std::expected<void, std::string> string_value() {
    const char quote = peek();
    const std::string triple(3, quote);
    if (starts(triple)) {
      pos += 3;
      for (;;) {
        if (done()) return fail("unterminated string");
        if (quote == '"' && peek() == '\\') {
          pos += 2;
          continue;
        }
        if (starts(triple)) {
          std::size_t run = 0;
          while (peek(run) == quote && run < 5) ++run;
          pos += run;
          return {};
        }
        ++pos;
      }
    }
    if (quote == '"') {
      auto s = basic_string_value();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    std::size_t close = text_.find('\'', pos + 1);
    std::size_t line = text_.find('\n', pos + 1);
    if (close == std::string_view::npos || close > line) return fail("unterminated string");
    pos = close + 1;
    return {};
  }

  // A one-line basic string at `pos`, its escapes decoded.
  std::expected<std::string, std::string> basic_string_value() {
    std::string out;
    ++pos;
    for (;;) {
      if (done() || peek() == '\n') return fail("unterminated string");
      char c = peek();
      if (c == '"') {
        ++pos;
        return out;
      }
      if (c != '\\') {
        out += c;
        ++pos;
        continue;
      }
      char e = peek(1);
      pos += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'e': out += '\x1b'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          std::size_t digits = e == 'u' ? 4 : 8;
          char32_t code = 0;
          for (std::size_t i = 0; i < digits; ++i) {
            int h = hex_value(peek());
            if (h < 0) return fail("bad escape in a string");
            code = code * 16 + static_cast<char32_t>(h);
            ++pos;
          }
          if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return fail("bad escape in a string");
          unicode::append_utf8(out, code);
          break;
        }
        default:
          return fail("bad escape in a string");
      }
    }
  }

  std::string_view text_;
};

}  // namespace

std::expected<std::vector<Item>, std::string> scan(std::string_view text) {
  Scanner s(text);
  std::vector<Item> items;
  if (text.starts_with("\xEF\xBB\xBF")) s.pos = 3;
  while (!s.done()) {
    Item item;
    item.begin = items.empty() ? 0 : s.pos;
    s.skip_blanks();
    if (s.at_line_end()) {
      s.take_line_end();
      item.kind = Kind::Blank;
    } else if (s.peek() == '#') {
      s.skip_comment();
      s.take_line_end();
      item.kind = Kind::Comment;
    } else if (s.peek() == '[') {
      bool array = s.peek(1) == '[';
      s.pos += array ? 2 : 1;
      auto key = s.key();
      if (!key) return std::unexpected(key.error());
      item.key = std::move(*key);
      s.skip_blanks();
      if (!s.starts(array ? "]]" : "]")) return s.fail("expected the end of a table header");
      s.pos += array ? 2 : 1;
      if (auto f = s.finish_line(); !f) return std::unexpected(f.error());
      item.kind = array ? Kind::ArrayTable : Kind::Table;
    } else {
      auto key = s.key();
      if (!key) return std::unexpected(key.error());
      item.key = std::move(*key);
      s.skip_blanks();
      if (s.peek() != '=') return s.fail("expected =");
      ++s.pos;
      s.skip_blanks();
      item.value_begin = s.pos;
      if (auto v = s.value(); !v) return std::unexpected(v.error());
      item.value_end = s.pos;
      if (auto f = s.finish_line(); !f) return std::unexpected(f.error());
      item.kind = Kind::KeyValue;
    }
    item.end = s.pos;
    items.push_back(std::move(item));
  }
  return items;
}

std::expected<std::vector<Member>, std::string> inline_members(std::string_view text, std::size_t open) {
  Scanner s(text);
  s.pos = open;
  if (s.peek() != '{') return s.fail("expected an inline table");
  return s.inline_table(0);
}

std::string basic_string(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace vantu::mcp_install::toml_layout
