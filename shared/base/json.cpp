/*
 * Parses JSON text in one pass, either into Node trees that remember where each value ended or
 * step by step through Cursor, and turns the result into a Value or into typed fields. Both routes
 * drive the same TextParser, which keeps its first error and returns false; the public functions
 * move that error into a Result. The readers then work on nodes or on a cursor, and an error that
 * comes back without a position gets one from the helper that called the reader. Error::text turns
 * such an offset into a line and column, given the same source text.
 */
#include "shared/base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "shared/base/quote.h"
#include "shared/base/unicode.h"

namespace vantu::json {

// ---- Positions and errors --------------------------------------------------

Position position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t last_newline = before.rfind('\n');
  std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return Position{1 + lines, offset - line_start};
}

// `source` must be the text the offset was measured in, or the line and column mean nothing.
std::string Error::text(std::string_view source) const {
  if (offset == kNoOffset) return message;
  Position p = position_at(source, offset);
  return fmt::format("{} at line {} column {}", message, p.line, p.column);
}

// ---- Node ------------------------------------------------------------------

Node Node::boolean(bool v) {
  Node n;
  n.kind_ = Kind::Bool;
  n.bool_ = v;
  return n;
}

Node Node::integer(std::int64_t v) {
  Node n;
  n.kind_ = Kind::Int;
  n.int_ = v;
  return n;
}

// Meant for values above the signed 64-bit maximum. The parser and from_value store smaller ones
// as Int, and read_i64 refuses a UInt whatever its value.
Node Node::unsigned_integer(std::uint64_t v) {
  Node n;
  n.kind_ = Kind::UInt;
  n.uint_ = v;
  return n;
}

Node Node::floating(double v) {
  Node n;
  n.kind_ = Kind::Float;
  n.float_ = v;
  return n;
}

Node Node::string(std::string v) {
  Node n;
  n.kind_ = Kind::String;
  n.string_ = std::move(v);
  return n;
}

Node Node::array(std::vector<Node> elements) {
  Node n;
  n.kind_ = Kind::Array;
  n.elements_ = std::move(elements);
  return n;
}

Node Node::object() {
  Node n;
  n.kind_ = Kind::Object;
  return n;
}

// Searches from the back, so a repeated name yields its last value, as the conversion to Value
// does. The pointer leads into the member list and may dangle once another member is added.
const Node* Node::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

// The two lists run in parallel: read_fields uses a member's index to find where its ":" stood
// when it reports a duplicate.
void Node::add_member(std::string key, Node value, std::size_t key_end) {
  members_.emplace_back(std::move(key), std::move(value));
  key_ends_.push_back(key_end);
}

// ---- Parser ----------------------------------------------------------------

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// One pass over the text with a byte index. An error at the index counts the
// bytes consumed so far; a "peek" error, found by looking at the next byte,
// counts that byte too. The first error stops the parse and is kept in err_.
// Besides whole values it takes arrays and objects a step at a time, for
// `Cursor`; the whole-value parse is made of the same steps.
class TextParser {
 public:
  // The parser keeps a view of the text, so the text must outlive it, and any Cursor built on it
  // too.
  explicit TextParser(std::string_view text, const ParseOptions& options = {}) : s_(text), options_(options) {}

  bool value(Node& out);
  // White space, then nothing else.
  bool end() {
    if (skip_white_space()) return peek_fail("trailing characters");
    return true;
  }
  // After white space: when `bracket` stands next, consumes it and counts
  // one more level of nesting; `opened` says whether it did.
  bool open(char bracket, bool& opened);
  // Inside an array: consumes the "," before the next element, or the
  // closing "]" (then `more` is false and the level is left).
  bool next_element(bool first, bool& more);
  // Inside an object: reads the next member's name and consumes its ":",
  // `key_end` being where the ":" stood; or consumes the closing "}".
  bool next_member(bool first, bool& more, std::string& key, std::size_t& key_end);
  std::size_t index() const { return i_; }
  // Moves the error out, so it can be taken once.
  Error take_error() { return std::move(err_); }

 private:
  bool fail(std::string_view message) {
    err_ = Error{std::string(message), i_};
    return false;
  }
  bool peek_fail(std::string_view message) {
    // At the end of the text there is no next byte to count, hence the clamp.
    err_ = Error{std::string(message), std::min(s_.size(), i_ + 1)};
    return false;
  }
  // Skips white space; whether a byte follows.
  bool skip_white_space() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
      ++i_;
    }
    return false;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  bool ident(std::string_view rest);
  bool number(bool positive, Node& out);
  // A number too large for a double: an error, or infinity when lenient.
  bool out_of_range(bool positive, Node& out) {
    if (!options_.huge_number_as_infinity) return fail(kOutOfRange);
    out = Node::floating(positive ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity());
    return true;
  }
  bool string(std::string& out);
  bool escape(std::string& out);
  bool unicode_escape(std::string& out);
  bool hex4(std::uint32_t& out);
  bool array(Node& out);
  bool object(Node& out);

  std::string_view s_;
  ParseOptions options_;
  std::size_t i_ = 0;
  // Raised by open() and lowered when next_element() or next_member() meets the closing bracket,
  // so levels opened through Cursor and levels inside a whole value count against the same limit.
  int depth_ = 0;
  Error err_;
};

// The helpers expect the index past the character that chose them, except that number() reads the
// first digit itself. Arrays and objects come back here for their contents; open() bounds that
// recursion.
bool TextParser::value(Node& out) {
  if (!skip_white_space()) return peek_fail(kEofValue);
  switch (s_[i_]) {
    case 'n':
      ++i_;
      if (!ident("ull")) return false;
      out = Node::null();
      break;
    case 't':
      ++i_;
      if (!ident("rue")) return false;
      out = Node::boolean(true);
      break;
    case 'f':
      ++i_;
      if (!ident("alse")) return false;
      out = Node::boolean(false);
      break;
    case '-':
      ++i_;
      if (!number(false, out)) return false;
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (!number(true, out)) return false;
      break;
    case '"': {
      ++i_;
      std::string text;
      if (!string(text)) return false;
      out = Node::string(std::move(text));
      break;
    }
    case '[':
    case '{': {
      char bracket = s_[i_];
      bool opened = false;
      if (!open(bracket, opened)) return false;
      bool ok = bracket == '[' ? array(out) : object(out);
      if (!ok) return false;
      break;
    }
    default:
      return peek_fail("expected value");
  }
  // Set last, because the branches replace the whole node and would wipe an earlier position.
  // Readers use it to place their errors just past the value.
  out.set_end(i_);
  return true;
}

// A wrong byte is consumed before the error, so it is counted: "nulx" fails at offset 4, while
// "nul" ends too soon at offset 3.
bool TextParser::ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ == s_.size()) return fail(kEofValue);
    if (s_[i_++] != expected) return fail("expected ident");
  }
  return true;
}

// A number; the index stands past its '-' when `positive` is false. Whole
// numbers stay integers while they fit 64 bits (-0 is the integer 0: it is
// written as an integer, and a whole-number field must take it); anything
// with a fraction or an exponent and a longer integer become floats.
bool TextParser::number(bool positive, Node& out) {
  // The slice handed to from_chars below has to include the "-", so that the sign is applied
  // there.
  const std::size_t start = positive ? i_ : i_ - 1;
  if (i_ == s_.size()) return fail(kEofValue);
  char first = s_[i_++];
  std::uint64_t significand = 0;
  bool too_long = false;  // more integer digits than 64 bits hold
  bool zero_digits = true;
  std::int64_t int_digits = 0;           // after the leading zero, if any
  std::int64_t leading_frac_zeros = 0;   // zeros after '.' before the first other digit
  if (first == '0') {
    // A leading zero stands alone: "01" is refused at offset 2, while "0.1" and "0e1" go on.
    if (i_ < s_.size() && is_digit(s_[i_])) return peek_fail(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    zero_digits = false;
    int_digits = 1;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (i_ < s_.size() && is_digit(s_[i_])) {
      auto digit = static_cast<std::uint64_t>(s_[i_] - '0');
      // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 gathered, a
      // final 5 still fits and gives the 64-bit maximum; a final 6 makes the number too long.
      // Later digits are still counted in int_digits, which the range check needs.
      if (!too_long && significand > (kMax - digit) / 10) too_long = true;
      if (!too_long) significand = significand * 10 + digit;
      ++int_digits;
      ++i_;
    }
  } else {
    return fail(kInvalidNumber);
  }

  bool is_float = too_long;
  if (at('.')) {
    ++i_;
    std::size_t digits = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      // Zeros count while no other digit has been seen, the integer part included: 0.005 has two,
      // 1.005 has none.
      if (s_[i_] != '0') {
        zero_digits = false;
      } else if (zero_digits) {
        ++leading_frac_zeros;
      }
      ++digits;
      ++i_;
    }
    // At least one digit must follow the ".", and the message depends on whether the text ended or
    // another byte came instead.
    if (digits == 0) return peek_fail(i_ < s_.size() ? kInvalidNumber : kEofValue);
    is_float = true;
  }
  std::int64_t exponent = 0;
  if (at('e') || at('E')) {
    ++i_;
    bool positive_exponent = true;
    if (at('+')) {
      ++i_;
    } else if (at('-')) {
      positive_exponent = false;
      ++i_;
    }
    if (i_ == s_.size()) return fail(kEofValue);
    char c = s_[i_++];
    if (!is_digit(c)) return fail(kInvalidNumber);
    exponent = c - '0';
    while (i_ < s_.size() && is_digit(s_[i_])) {
      exponent = exponent * 10 + (s_[i_++] - '0');
      // Checked after each digit, so the 64-bit exponent stops growing long before it could
      // overflow.
      if (exponent > std::numeric_limits<std::int32_t>::max()) {
        // An exponent past 32 bits: infinity is an error, anything else is zero.
        if (!zero_digits && positive_exponent && !options_.huge_number_as_infinity) return fail(kOutOfRange);
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
        // Reached when huge numbers become infinity. The remaining digits have been skipped, so
        // parsing resumes just past the number.
        if (!zero_digits && positive_exponent) return out_of_range(positive, out);
        // Zero stays zero at any exponent, and a huge negative exponent takes any other number to
        // zero: 0e9999999999 and 1e-9999999999 both give 0.0. The sign is kept.
        out = Node::floating(positive ? 0.0 : -0.0);
        return true;
      }
    }
    if (!positive_exponent) exponent = -exponent;
    is_float = true;
  }

  if (!is_float) {
    if (positive) {
      out = significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                ? Node::integer(static_cast<std::int64_t>(significand))
                : Node::unsigned_integer(significand);
    } else if (significand > (std::uint64_t{1} << 63)) {
      // The digits fit 64 bits, but their negative lies below the signed minimum, so the value
      // becomes a float and may lose precision.
      out = Node::floating(-static_cast<double>(significand));
    } else {
      // Subtracting in unsigned arithmetic also covers 9223372036854775808, whose negative fits
      // although the number itself does not fit a signed integer.
      out = Node::integer(static_cast<std::int64_t>(0 - significand));
    }
    return true;
  }

  double value = 0;
  // The grammar was checked above, so from_chars only has to convert, and it must consume the
  // slice to its end.
  const char* begin = s_.data() + start;
  const char* end = s_.data() + i_;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way; the decimal exponent of the first digit says which.
    std::int64_t magnitude = int_digits > 0 ? int_digits - 1 + exponent : exponent - leading_frac_zeros - 1;
    // from_chars does not tell overflow from underflow. 1e400 gives 1 - 1 + 400 = 400 and is too
    // large; 0.001e-400 gives -400 - 2 - 1 = -403 and becomes zero.
    if (magnitude > 0) return out_of_range(positive, out);
    value = positive ? 0.0 : -0.0;
  } else if (ec != std::errc() || ptr != end) {
    return fail(kOutOfRange);
  } else if (std::isinf(value)) {
    return out_of_range(positive, out);
  }
  out = Node::floating(value);
  return true;
}

// A string's contents; the index stands past the opening quote.
bool TextParser::string(std::string& out) {
  // Plain bytes are not copied one by one: `start` marks the current run, which is appended whole
  // at an escape or at the closing quote. The result is appended to `out`, so callers pass an
  // empty string.
  std::size_t start = i_;
  bool high = false;  // bytes past ASCII: the result needs checking
  while (true) {
    while (i_ < s_.size()) {
      auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      high |= b >= 0x80;
      ++i_;
    }
    if (i_ == s_.size()) return fail(kEofString);
    char c = s_[i_];
    if (c == '"') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      // The check covers the whole decoded string, so its error stands past the closing quote and
      // not at the bad byte. Pure ASCII input skips it, as escapes append complete characters.
      if (high && !unicode::is_valid_utf8(out)) return fail("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      if (!escape(out)) return false;
      start = i_;
      continue;
    }
    // Steps over the control character so that the error offset counts it.
    ++i_;
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool TextParser::escape(std::string& out) {
  if (i_ == s_.size()) return fail(kEofString);
  // The index moves before the switch, so an unknown escape is counted in the error's offset.
  switch (s_[i_++]) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': return unicode_escape(out);
    default: return fail(kInvalidEscape);
  }
  return true;
}

// \uXXXX, a UTF-16 surrogate pair written as two such escapes included.
// Leniently, a surrogate without its partner is U+FFFD and whatever follows
// it is read on its own (a second high surrogate may begin a pair).
bool TextParser::unicode_escape(std::string& out) {
  constexpr char32_t kReplacement = 0xFFFD;
  const bool lenient = options_.lone_surrogate_as_replacement;
  std::uint32_t n1 = 0;
  if (!hex4(n1)) return false;
  // The loop repeats in lenient mode alone, when a high surrogate is followed by an escape that is
  // not a low one; that second code then takes the place of the first.
  for (;;) {
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) {
      if (!lenient) return fail(kLoneSurrogate);
      unicode::append_utf8(out, kReplacement);
      return true;
    }
    // Outside the surrogate range one escape is a whole character.
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      unicode::append_utf8(out, static_cast<char32_t>(n1));
      return true;
    }
    if (lenient) {
      // Looks ahead without consuming, so whatever follows the lone surrogate is left for string()
      // to read. The length test comes first and guards both index accesses.
      if (s_.size() - i_ < 2 || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
        unicode::append_utf8(out, kReplacement);
        return true;
      }
      i_ += 2;
    } else {
      // The strict form consumes byte by byte, which puts the error just past the first byte that
      // does not fit.
      for (char expected : {'\\', 'u'}) {
        if (i_ == s_.size()) return fail(kEofString);
        if (s_[i_++] != expected) return fail(kEndOfHexEscape);
      }
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 >= 0xDC00 && n2 <= 0xDFFF) {
      unicode::append_utf8(out, static_cast<char32_t>((((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
      return true;
    }
    if (!lenient) return fail(kLoneSurrogate);
    unicode::append_utf8(out, kReplacement);
    n1 = n2;
  }
}

bool TextParser::hex4(std::uint32_t& out) {
  // With fewer than four bytes left the index goes to the end of the text, so the error is
  // reported there.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return fail(kEofString);
  }
  std::uint32_t n = 0;
  // All four bytes are consumed before a bad digit is reported, so the error stands past the
  // fourth wherever the bad one was.
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(s_[i_ + k]);
    ok = ok && v >= 0;
    n = (n << 4) | static_cast<std::uint32_t>(v < 0 ? 0 : v);
  }
  i_ += 4;
  if (!ok) return fail(kInvalidEscape);
  out = n;
  return true;
}

bool TextParser::open(char bracket, bool& opened) {
  // Another byte, or the end of the text, is not an error here. Apart from white space nothing is
  // consumed, so the caller can try the other bracket or read a whole value instead.
  opened = skip_white_space() && s_[i_] == bracket;
  if (!opened) return true;
  // Checked before the bracket is consumed; peek_fail adds the one byte for it. The level is not
  // taken back, since the parse ends here.
  if (++depth_ > kMaxDepth) return peek_fail("recursion limit exceeded");
  ++i_;
  return true;
}

// On success with `more` set, the index stands at the element, which the caller must read before
// asking again. `first` waives the comma. For "[,1]" this step succeeds, and value() then reports
// "expected value".
bool TextParser::next_element(bool first, bool& more) {
  more = false;
  if (!skip_white_space()) return peek_fail("EOF while parsing a list");
  char c = s_[i_];
  if (c == ']') {
    ++i_;
    --depth_;
    return true;
  }
  if (!first) {
    if (c != ',') return peek_fail("expected `,` or `]`");
    ++i_;
    if (!skip_white_space()) return peek_fail(kEofValue);
    // A "]" is accepted in place of an element but not after a comma, so "[1,]" fails while "[]"
    // is fine.
    if (s_[i_] == ']') return peek_fail("trailing comma");
  }
  more = true;
  return true;
}

// With `more` set, the index stands past the ":" and the caller must read the value next. A
// repeated name passes here; the record readers are the ones that refuse it.
bool TextParser::next_member(bool first, bool& more, std::string& key, std::size_t& key_end) {
  more = false;
  if (!skip_white_space()) return peek_fail("EOF while parsing an object");
  char c = s_[i_];
  if (c == '}') {
    ++i_;
    --depth_;
    return true;
  }
  if (first) {
    if (c != '"') return peek_fail("key must be a string");
  } else {
    if (c != ',') return peek_fail("expected `,` or `}`");
    ++i_;
    if (!skip_white_space()) return peek_fail(kEofValue);
    if (s_[i_] == '}') return peek_fail("trailing comma");
    if (s_[i_] != '"') return peek_fail("key must be a string");
  }
  ++i_;
  // string() appends and checks the whole buffer, so text left from an earlier name would end up
  // in this one.
  key.clear();
  if (!string(key)) return false;
  if (!skip_white_space()) return peek_fail("EOF while parsing an object");
  key_end = i_;
  if (s_[i_] != ':') return peek_fail("expected `:`");
  ++i_;
  more = true;
  return true;
}

// The index stands past '['.
bool TextParser::array(Node& out) {
  out = Node::array();
  auto& elements = out.elements();
  for (bool first = true;; first = false) {
    bool more = false;
    if (!next_element(first, more)) return false;
    if (!more) return true;
    // The element is parsed in place. The nested call fills this last element and does not touch
    // the list holding it, so the reference stays valid.
    elements.emplace_back();
    if (!value(elements.back())) return false;
  }
}

// The index stands past '{'.
bool TextParser::object(Node& out) {
  out = Node::object();
  for (bool first = true;; first = false) {
    bool more = false;
    std::string key;
    std::size_t key_end = 0;
    if (!next_member(first, more, key, key_end)) return false;
    if (!more) return true;
    // The member goes in with a null value, which is then parsed in place.
    out.add_member(std::move(key), Node(), key_end);
    if (!value(out.members().back().second)) return false;
  }
}

Result<Node> parse_node(std::string_view text, const ParseOptions& options) {
  TextParser parser(text, options);
  Node node;
  // end() runs only after value() has succeeded, so the error taken is the first one.
  if (!parser.value(node) || !parser.end()) return std::unexpected(parser.take_error());
  return node;
}

// Text after the value is left alone, and the returned index tells where it begins: "12 abc" gives
// 12 and index 2.
Result<std::pair<Node, std::size_t>> parse_prefix(std::string_view text) {
  TextParser parser(text);
  Node node;
  if (!parser.value(node)) return std::unexpected(parser.take_error());
  return std::pair<Node, std::size_t>{std::move(node), parser.index()};
}

// Repeated names do not fail here; to_value merges them.
Result<Value> parse(std::string_view text) {
  auto node = parse_node(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_value(std::move(*node));
}

// ---- Cursor ----------------------------------------------------------------

Cursor::Cursor(std::string_view text) : parser_(std::make_unique<TextParser>(text)) {}
// The special members are defined here because the owning pointer needs the complete TextParser. A
// cursor that was moved from has no parser and cannot be used until it is assigned again.
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

std::size_t Cursor::offset() const { return parser_->index(); }

Result<bool> Cursor::open(char bracket) {
  bool opened = false;
  if (!parser_->open(bracket, opened)) return std::unexpected(parser_->take_error());
  // first_ is a stack with one flag per container opened through the cursor, true until its first
  // element or member has been met. It tells the parser whether a comma is due.
  if (opened) first_.push_back(true);
  return opened;
}

Result<bool> Cursor::open_array() { return open('['); }

Result<bool> Cursor::open_object() { return open('{'); }

// Needs an array that is still open, since the top flag is read unchecked. After true, the caller
// must consume one value; after false, the array is closed and the enclosing container is current
// again.
Result<bool> Cursor::next_element() {
  bool more = false;
  if (!parser_->next_element(first_.back(), more)) return std::unexpected(parser_->take_error());
  if (more) {
    first_.back() = false;
  } else {
    first_.pop_back();
  }
  return more;
}

// The object counterpart of next_element(), with the same need for an open container. An empty
// optional means the "}" was consumed.
Result<std::optional<MemberName>> Cursor::next_member() {
  bool more = false;
  MemberName member;
  if (!parser_->next_member(first_.back(), more, member.name, member.name_end)) {
    return std::unexpected(parser_->take_error());
  }
  if (!more) {
    first_.pop_back();
    return std::optional<MemberName>();
  }
  first_.back() = false;
  return std::optional<MemberName>(std::move(member));
}

// Builds the next value whole, nested contents included. It does not touch first_, because the
// containers inside are opened and closed within this call.
Result<Node> Cursor::value() {
  Node node;
  if (!parser_->value(node)) return std::unexpected(parser_->take_error());
  return node;
}

Result<void> Cursor::finish() {
  if (!parser_->end()) return std::unexpected(parser_->take_error());
  return {};
}

// ---- Converting ------------------------------------------------------------

namespace {

// Shared by the copying and the moving conversion; `N` is `const Node` or `Node`.
template <class N>
Value convert(N& node) {
  constexpr bool kMove = !std::is_const_v<N>;
  // Casts strings to an rvalue when converting a Node that may be emptied, and to const otherwise,
  // so one body serves both conversions.
  auto pass = [](auto& x) -> decltype(auto) {
    if constexpr (kMove) {
      return std::move(x);
    } else {
      return static_cast<const std::remove_reference_t<decltype(x)>&>(x);
    }
  };
  switch (node.kind()) {
    case Node::Kind::Null: return Value();
    case Node::Kind::Bool: return Value(node.as_bool());
    case Node::Kind::Int: return Value(node.as_int());
    case Node::Kind::UInt: return Value(node.as_uint());
    case Node::Kind::Float: return Value(node.as_float());
    case Node::Kind::String: return Value(pass(node.as_string()));
    case Node::Kind::Array: {
      Value out = Value::array();
      auto& array = out.template get_ref<Value::array_t&>();
      array.reserve(node.elements().size());
      // The element has the constness of its parent, so the choice between moving and copying
      // carries down the tree.
      for (auto& element : node.elements()) array.push_back(convert(element));
      return out;
    }
    case Node::Kind::Object: {
      Value out = Value::object();
      auto& object = out.template get_ref<Value::object_t&>();
      auto& members = node.members();
      // More than speed depends on this: the index below holds views of names stored in `object`.
      // Growing could move the strings and leave those views dangling, and the member count is an
      // upper limit on the entries.
      object.reserve(members.size());
      // A repeated name keeps its first place and its last value. Small
      // objects search the members so far; large ones keep an index.
      constexpr std::size_t kLinear = 16;
      std::unordered_map<std::string_view, std::size_t> index;
      for (auto& [key, value] : members) {
        Value* existing = nullptr;
        if (members.size() <= kLinear) {
          for (auto& entry : object) {
            // Names already in `object` are distinct, so at most one entry matches.
            if (entry.first == key) existing = &entry.second;
          }
        } else if (auto it = index.find(key); it != index.end()) {
          existing = &(object.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
        }
        if (existing != nullptr) {
          *existing = convert(value);
          continue;
        }
        object.emplace_back(pass(key), convert(value));
        // The view is taken from the stored name, as the member's own name may just have been
        // moved away.
        if (members.size() > kLinear) index.emplace(object.back().first, object.size() - 1);
      }
      return out;
    }
  }
  return Value();
}

}  // namespace

Value to_value(const Node& node) { return convert(node); }

// A named rvalue reference is an lvalue, so `N` is deduced as plain Node and the strings are moved
// out. The node's contents must not be relied on afterwards.
Value to_value(Node&& node) { return convert(node); }

// Builds a tree with no text behind it, so no end or colon positions are recorded. Error positions
// drawn from such nodes do not point into any source.
Node from_value(const Value& value) {
  using T = Value::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return Node::null();
    case T::boolean: return Node::boolean(value.get<bool>());
    case T::number_integer: return Node::integer(value.get<std::int64_t>());
    // Small values are stored as Int, as the parser does. Otherwise read_i64 would refuse a 5 that
    // happened to be held as unsigned.
    case T::number_unsigned: {
      auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Node::integer(static_cast<std::int64_t>(v));
      }
      return Node::unsigned_integer(v);
    }
    case T::number_float: return Node::floating(value.get<double>());
    case T::string: return Node::string(value.get<std::string>());
    case T::binary: {
      std::vector<Node> bytes;
      // JSON has no binary type, so the bytes become an array of integers from 0 to 255.
      for (auto b : value.get_binary()) bytes.push_back(Node::integer(b));
      return Node::array(std::move(bytes));
    }
    case T::array: {
      std::vector<Node> elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(from_value(element));
      return Node::array(std::move(elements));
    }
    case T::object: {
      Node out = Node::object();
      out.members().reserve(value.size());
      out.key_ends().reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) out.add_member(it.key(), from_value(it.value()));
      return out;
    }
  }
  return Node::null();
}

// Writes compact text and leaves non-ASCII characters as they are. Invalid UTF-8 is replaced,
// where the library's default would throw.
std::string dump(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

// ---- Describing values -----------------------------------------------------

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come in scientific form; lay them out in full.
  char buf[64];
  // 1.5e-07 gives the digits "15" and the exponent -7. The point then lies six places before the
  // digits, and the text is 0.00000015.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading "+", which to_chars writes for exponents of zero and
  // above.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  auto n = static_cast<long>(digits.size());
  long point = exponent + 1;  // digits before the decimal point
  // Three layouts follow from where the point falls: before the digits, after them with zeros
  // filled in, or among them. 1e+21 becomes a 1 with 21 zeros and ".0", 1.25e+01 becomes 12.5, and
  // zero becomes 0.0.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Supplies the "found" half of type errors. Scalars show their value, while arrays and objects are
// named by kind alone, which keeps the message short however large they are.
std::string describe(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return node.as_bool() ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Int: return fmt::format("integer `{}`", node.as_int());
    case Node::Kind::UInt: return fmt::format("integer `{}`", node.as_uint());
    case Node::Kind::Float: return fmt::format("floating point `{}`", float_text(node.as_float()));
    case Node::Kind::String: return "string " + quote::debug(node.as_string());
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "null";
}

// ---- Field readers ---------------------------------------------------------

namespace {

// The error stands at the node's end, just past the offending value.
std::unexpected<Error> invalid_type(const Node& node, std::string_view expected) {
  return std::unexpected(Error{fmt::format("invalid type: {}, expected {}", describe(node), expected), node.end()});
}

// The optional form of a reader: null is none, anything else as the reader says.
template <class R>
auto optional_of(const Node& node, R reader) -> Result<std::optional<typename decltype(reader(node))::value_type>> {
  // Only an explicit null becomes none here; a value of the wrong type is still an error. Absent
  // fields do not reach a reader at all.
  if (node.is_null()) return std::nullopt;
  auto value = reader(node);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value);
}

}  // namespace

Result<std::string> read_string(const Node& node) {
  if (!node.is_string()) return invalid_type(node, "a string");
  return node.as_string();
}

Result<std::optional<std::string>> read_opt_string(const Node& node) { return optional_of(node, read_string); }

Result<bool> read_bool(const Node& node) {
  if (!node.is_bool()) return invalid_type(node, "a boolean");
  return node.as_bool();
}

Result<std::optional<bool>> read_opt_bool(const Node& node) { return optional_of(node, read_bool); }

// Floats are refused even when whole: 1.0 is an invalid type, not the integer 1. A UInt is
// reported as an invalid value instead, because the type is right and only the range is wrong.
Result<std::int64_t> read_i64(const Node& node) {
  if (node.kind() == Node::Kind::Int) return node.as_int();
  if (node.kind() == Node::Kind::UInt) {
    return std::unexpected(Error{fmt::format("invalid value: integer `{}`, expected i64", node.as_uint()), node.end()});
  }
  return invalid_type(node, "i64");
}

Result<std::optional<std::int64_t>> read_opt_i64(const Node& node) { return optional_of(node, read_i64); }

Result<std::uint64_t> read_u64(const Node& node) {
  if (node.kind() == Node::Kind::UInt) return node.as_uint();
  if (node.kind() == Node::Kind::Int) {
    // Non-negative numbers normally arrive as Int, so this is the common path. "-0" parses as the
    // integer 0 and is accepted too.
    if (node.as_int() >= 0) return static_cast<std::uint64_t>(node.as_int());
    return std::unexpected(Error{fmt::format("invalid value: integer `{}`, expected u64", node.as_int()), node.end()});
  }
  return invalid_type(node, "u64");
}

Result<std::optional<std::uint64_t>> read_opt_u64(const Node& node) { return optional_of(node, read_u64); }

Result<std::vector<std::string>> read_string_list(const Node& node) {
  if (!node.is_array()) return invalid_type(node, "a sequence");
  std::vector<std::string> out;
  out.reserve(node.elements().size());
  for (const auto& element : node.elements()) {
    // The first wrong element fails the whole list, and the error is placed at that element.
    if (!element.is_string()) return invalid_type(element, "a string");
    out.push_back(element.as_string());
  }
  return out;
}

Result<std::optional<std::vector<std::string>>> read_opt_string_list(const Node& node) {
  return optional_of(node, read_string_list);
}

// ---- Records ---------------------------------------------------------------

namespace {

std::string too_many_fields(std::size_t given, std::size_t field_count) {
  return field_count == 1 ? fmt::format("invalid length {}, expected 1 element in sequence", given)
                          : fmt::format("invalid length {}, expected {} elements in sequence", given, field_count);
}

}  // namespace

// Fills a record from an object by name or from an array by position, handing field indexes to the
// callbacks. Object fields are read in the order the text gives them, so when an error comes back
// some fields may already have been set.
Result<void> read_fields(const Node& node, std::size_t field_count,
                         const std::function<std::string_view(std::size_t)>& name_of,
                         const std::function<Presence(std::size_t)>& presence_of,
                         const std::function<Result<void>(std::size_t, const Node&)>& read_at,
                         const RecordShape& shape) {
  auto fail = [](std::string message, std::size_t offset) -> Result<void> {
    return std::unexpected(Error{std::move(message), offset});
  };
  // A reader's error without a position surfaced just past its value.
  auto read_one = [&](std::size_t i, const Node& value) -> Result<void> {
    auto done = read_at(i, value);
    // A reader that already gave a position, perhaps from deeper inside the value, keeps it.
    if (!done && done.error().offset == kNoOffset) done.error().offset = value.end();
    return done;
  };

  if (node.is_object()) {
    std::vector<std::string_view> names(field_count);
    for (std::size_t i = 0; i < field_count; ++i) names[i] = name_of(i);
    std::vector<bool> seen(field_count, false);
    const auto& members = node.members();
    for (std::size_t m = 0; m < members.size(); ++m) {
      const auto& [key, value] = members[m];
      auto it = std::find(names.begin(), names.end(), std::string_view(key));
      // Unknown names are skipped without complaint.
      if (it == names.end()) continue;
      auto i = static_cast<std::size_t>(it - names.begin());
      if (seen[i]) {
        // A member without a recorded colon position gives an error without one, instead of an
        // index past the list.
        std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : kNoOffset;
        return fail(fmt::format("duplicate field `{}`", key), key_end);
      }
      seen[i] = true;
      if (auto done = read_one(i, value); !done) return done;
    }
    for (std::size_t i = 0; i < field_count; ++i) {
      // The two forms differ here: an object must name the Required fields, while an array may
      // leave off its end only fields that are Optional.
      if (!seen[i] && presence_of(i) == Presence::Required) {
        return fail(fmt::format("missing field `{}`", names[i]), node.end());
      }
    }
    return {};
  }

  if (node.is_array()) {
    const auto& elements = node.elements();
    std::size_t given = elements.size();
    // Surplus elements are not read. They are reported after the fields have been checked, so a
    // bad field is the error that comes back first.
    for (std::size_t i = 0; i < std::min(given, field_count); ++i) {
      if (auto done = read_one(i, elements[i]); !done) return done;
    }
    for (std::size_t i = given; i < field_count; ++i) {
      if (presence_of(i) != Presence::Optional) {
        // The length named is the index of the first absent field that is not Optional. With one
        // element given and an Optional second field, a third field that is not Optional reports
        // length 2.
        return fail(fmt::format("invalid length {}, expected {}", i, shape.expecting), node.end());
      }
    }
    if (given > field_count) return fail(too_many_fields(given, field_count), node.end());
    return {};
  }

  return fail(fmt::format("invalid type: {}, expected {}", describe(node), shape.struct_name), node.end());
}

// Follows the same rules as read_fields, but straight from the text, without building a node for
// the whole record. `read_at` must consume exactly one value from the cursor, or the next step
// starts in the wrong place.
Result<void> read_fields_text(Cursor& cursor, std::size_t field_count,
                              const std::function<std::string_view(std::size_t)>& name_of,
                              const std::function<Presence(std::size_t)>& presence_of,
                              const std::function<Result<void>(std::size_t, Cursor&)>& read_at,
                              const RecordShape& shape) {
  auto fail = [](std::string message, std::size_t offset) -> Result<void> {
    return std::unexpected(Error{std::move(message), offset});
  };
  // A reader's error without a position surfaced where the reader stopped.
  auto read_one = [&](std::size_t i) -> Result<void> {
    auto done = read_at(i, cursor);
    // No node holds an end position here, so the cursor's own index serves.
    if (!done && done.error().offset == kNoOffset) done.error().offset = cursor.offset();
    return done;
  };
  auto skip_value = [&]() -> Result<void> {
    // The value is parsed in full and dropped, so a syntax error inside an unknown field still
    // fails the record.
    auto skipped = cursor.value();
    if (!skipped) return std::unexpected(std::move(skipped.error()));
    return {};
  };

  // The order of attempts works because a bracket that does not match consumes nothing but white
  // space. What is neither an object nor an array is read as a value at the end, just to describe
  // it.
  auto object = cursor.open_object();
  if (!object) return std::unexpected(std::move(object.error()));
  if (*object) {
    std::vector<std::string_view> names(field_count);
    for (std::size_t i = 0; i < field_count; ++i) names[i] = name_of(i);
    std::vector<bool> seen(field_count, false);
    while (true) {
      auto member = cursor.next_member();
      if (!member) return std::unexpected(std::move(member.error()));
      if (!*member) break;
      auto it = std::find(names.begin(), names.end(), std::string_view((*member)->name));
      if (it == names.end()) {
        if (auto skipped = skip_value(); !skipped) return skipped;
        continue;
      }
      auto i = static_cast<std::size_t>(it - names.begin());
      // Refused before the second value is read, at the offset of its ":".
      if (seen[i]) return fail(fmt::format("duplicate field `{}`", (*member)->name), (*member)->name_end);
      seen[i] = true;
      if (auto done = read_one(i); !done) return done;
    }
    for (std::size_t i = 0; i < field_count; ++i) {
      if (!seen[i] && presence_of(i) == Presence::Required) {
        // The closing "}" has been consumed, so this is the same offset that read_fields takes
        // from the node's end.
        return fail(fmt::format("missing field `{}`", names[i]), cursor.offset());
      }
    }
    return {};
  }

  auto array = cursor.open_array();
  if (!array) return std::unexpected(std::move(array.error()));
  if (*array) {
    std::size_t given = 0;
    while (true) {
      auto more = cursor.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      // Surplus elements are skipped but still counted, since the error names the full number
      // given.
      auto done = given < field_count ? read_one(given) : skip_value();
      if (!done) return done;
      ++given;
    }
    for (std::size_t i = given; i < field_count; ++i) {
      if (presence_of(i) != Presence::Optional) {
        return fail(fmt::format("invalid length {}, expected {}", i, shape.expecting), cursor.offset());
      }
    }
    if (given > field_count) return fail(too_many_fields(given, field_count), cursor.offset());
    return {};
  }

  auto node = cursor.value();
  if (!node) return std::unexpected(std::move(node.error()));
  return fail(fmt::format("invalid type: {}, expected {}", describe(*node), shape.struct_name), node->end());
}

// Lets a reader written for nodes serve at a cursor. The value is fully parsed before `read` sees
// it, so a syntax error comes ahead of any type error within that value.
Result<void> read_parsed(Cursor& cursor, const std::function<Result<void>(const Node&)>& read) {
  auto node = cursor.value();
  if (!node) return std::unexpected(std::move(node.error()));
  auto done = read(*node);
  if (!done && done.error().offset == kNoOffset) done.error().offset = node->end();
  return done;
}

// ---- Lists -------------------------------------------------------------------

Result<void> read_elements(const Node& node, const std::function<Result<void>(const Node&)>& read_element) {
  if (!node.is_array()) return invalid_type(node, "a sequence");
  for (const auto& element : node.elements()) {
    auto done = read_element(element);
    // Each element is judged on its own, so the error points past the element and not past the
    // list.
    if (!done && done.error().offset == kNoOffset) done.error().offset = element.end();
    if (!done) return done;
  }
  return {};
}

// Holds one element at a time instead of the whole list. Elements before a syntax error have
// therefore already been passed to `read_element`, whereas read_elements starts from a tree that
// parsed completely.
Result<void> read_elements_text(Cursor& cursor, const std::function<Result<void>(const Node&)>& read_element) {
  auto array = cursor.open_array();
  if (!array) return std::unexpected(std::move(array.error()));
  if (!*array) {
    // Nothing has been consumed but white space, so the value can still be read whole, to name it
    // in the error.
    auto node = cursor.value();
    if (!node) return std::unexpected(std::move(node.error()));
    return invalid_type(*node, "a sequence");
  }
  while (true) {
    auto more = cursor.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    // The "]" has been consumed. Text after the list is left to the caller, who can check for it
    // with Cursor::finish().
    if (!*more) return {};
    if (auto done = read_parsed(cursor, read_element); !done) return done;
  }
}

}  // namespace vantu::json
