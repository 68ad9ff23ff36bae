// The strict JSON reader and the compact writer.
//
// Text is parsed into a `Node` tree that keeps what the record readers need
// and a plain value tree drops: every member of an object in input order,
// repeated names included, and the byte offset just past each value. Records
// are read from a Node by name (object) or by position (array) with one set
// of rules and fixed error texts; a Node made from an in-memory value has no
// offsets, so its errors carry no position.
//
// Error offsets follow one convention: the number of bytes the reader had
// consumed when the error surfaced (one more for an error found by looking at
// the next character). `Error::text` turns that into " at line L column C".
//
// Lists can also be read straight from the text with a `Cursor`: each element
// is parsed and read before the next is looked at, so the first unreadable
// element's error wins over a fault further on in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantu::json {

using Value = nlohmann::ordered_json;

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);
// Arrays and objects nest at most this deep.
inline constexpr int kMaxDepth = 127;

struct Position {
  std::size_t line = 1;    // from 1
  std::size_t column = 0;  // bytes since the start of the line
  bool operator==(const Position&) const = default;
};

// The line and column of a byte offset in `text`.
Position position_at(std::string_view text, std::size_t offset);

struct Error {
  std::string message;
  std::size_t offset = kNoOffset;  // kNoOffset: read from a value, no position

  // The message, followed by " at line L column C" when it has an offset.
  std::string text(std::string_view source) const;
};

template <class T>
using Result = std::expected<T, Error>;

class Node {
 public:
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

  Node() = default;
  static Node null() { return Node(); }
  static Node boolean(bool v);
  static Node integer(std::int64_t v);
  static Node unsigned_integer(std::uint64_t v);
  static Node floating(double v);
  static Node string(std::string v);
  static Node array(std::vector<Node> elements = {});
  static Node object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Float; }

  bool as_bool() const { return bool_; }
  std::int64_t as_int() const { return int_; }
  std::uint64_t as_uint() const { return uint_; }
  double as_float() const { return float_; }
  const std::string& as_string() const { return string_; }
  std::string& as_string() { return string_; }

  const std::vector<Node>& elements() const { return elements_; }
  std::vector<Node>& elements() { return elements_; }
  // Members in input order; a repeated name appears once per occurrence.
  const std::vector<std::pair<std::string, Node>>& members() const { return members_; }
  std::vector<std::pair<std::string, Node>>& members() { return members_; }
  // Offsets just past each member's key and the white space after it (where
  // its ':' stands), parallel to members(); kNoOffset from a value.
  const std::vector<std::size_t>& key_ends() const { return key_ends_; }
  std::vector<std::size_t>& key_ends() { return key_ends_; }

  // The last member of that name, or nullptr.
  const Node* find(std::string_view key) const;
  void add_member(std::string key, Node value, std::size_t key_end = kNoOffset);

  // Offset just past this value in the source text; kNoOffset from a value.
  std::size_t end() const { return end_; }
  void set_end(std::size_t end) { end_ = end; }

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Node> elements_;
  std::vector<std::pair<std::string, Node>> members_;
  std::vector<std::size_t> key_ends_;
  std::size_t end_ = kNoOffset;
};

// ---- Reading text ----------------------------------------------------------

// How forgiving a parse is. Every record reader parses strictly (the
// default); a reader of lines that must be answered whatever they hold (the
// MCP server's requests) can take what JSON's grammar allows but a strict
// reading refuses.
struct ParseOptions {
  // An escaped lone UTF-16 surrogate ("\ud800", as JavaScript writes half a
  // pair) reads as U+FFFD instead of failing with "lone leading surrogate".
  bool lone_surrogate_as_replacement = false;
  // A number beyond a double's range (1e400) reads as an infinite float
  // instead of failing with "number out of range".
  bool huge_number_as_infinity = false;

  static ParseOptions lenient() { return ParseOptions{true, true}; }
};

// Parses one JSON value that fills the whole text (white space around it is
// allowed). Integers are i64 when they fit, else u64 when they fit, else
// floats (-0 is the integer 0; -0.0 stays a float); strings must be valid
// UTF-8.
Result<Node> parse_node(std::string_view text, const ParseOptions& options = {});
// Parses the first value and returns it with the offset just past it,
// leaving whatever follows to the caller.
Result<std::pair<Node, std::size_t>> parse_prefix(std::string_view text);
// Text to a value tree; a repeated member name keeps its last value.
Result<Value> parse(std::string_view text);

class TextParser;

// A member's name as a cursor reads it, and where its ":" stands (the offset
// of a "duplicate field" error).
struct MemberName {
  std::string name;
  std::size_t name_end = 0;
};

// Walks one text from the front, opening arrays and objects a step at a time
// and parsing whole values in between, with the syntax errors, offsets and
// nesting limit of `parse_node` over the text as a whole. The first error
// ends the walk; the cursor is not used after it.
class Cursor {
 public:
  explicit Cursor(std::string_view text);
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  ~Cursor();

  // After white space: opens an array (object) when one stands next and
  // says whether it did; anything else is left for `value`.
  Result<bool> open_array();
  Result<bool> open_object();
  // In the innermost open array: whether an element follows (the cursor then
  // stands before it), or false once the array has closed.
  Result<bool> next_element();
  // In the innermost open object: the next member's name (the cursor then
  // stands before its value), or none once the object has closed.
  Result<std::optional<MemberName>> next_member();
  // The next value, parsed whole; its offsets count from the start of the text.
  Result<Node> value();
  // Nothing but white space may follow: "trailing characters".
  Result<void> finish();
  // Bytes consumed so far.
  std::size_t offset() const;

 private:
  Result<bool> open(char bracket);
  std::unique_ptr<TextParser> parser_;
  std::vector<bool> first_;  // per open array or object: nothing read in it yet
};

// ---- Converting ------------------------------------------------------------

Value to_value(const Node& node);
// Moves the strings out of `node` instead of copying them.
Value to_value(Node&& node);
Node from_value(const Value& value);

// Compact text; invalid UTF-8 in strings is replaced, never an exception.
std::string dump(const Value& value);

// ---- Describing values in errors ------------------------------------------

// How an unexpected value is named in "invalid type: {}, expected ...":
// null, boolean `true`, integer `1`, floating point `30.0`, string "x",
// sequence, map.
std::string describe(const Node& node);
// The shortest text that reads back as `value`, whole values with ".0" and
// never an exponent (30.0, 0.5, 1000000000000000000000.0).
std::string float_text(double value);

// ---- Field readers ----------------------------------------------------------
// Each reads one value strictly, as the record rules say: no number from a
// string, no text from a number, nothing trimmed.

Result<std::string> read_string(const Node& node);
Result<std::optional<std::string>> read_opt_string(const Node& node);
Result<bool> read_bool(const Node& node);
Result<std::optional<bool>> read_opt_bool(const Node& node);
Result<std::int64_t> read_i64(const Node& node);
Result<std::optional<std::int64_t>> read_opt_i64(const Node& node);
Result<std::uint64_t> read_u64(const Node& node);
Result<std::optional<std::uint64_t>> read_opt_u64(const Node& node);
Result<std::vector<std::string>> read_string_list(const Node& node);
Result<std::optional<std::vector<std::string>>> read_opt_string_list(const Node& node);

// ---- Records -----------------------------------------------------------------

enum class Presence {
  Required,        // absent: "missing field `x`" (object) or "invalid length i, expected ..." (array)
  Optional,        // absent: left as the record's default (none, empty), in both forms
  OptionalByName,  // absent from an object: the default; an array must still hold it (as Required)
};

// One field of record type T: its name and how to read its value into T;
// a list field can also read its value straight from the text.
template <class T>
struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
  std::function<Result<void>(T&, const Node&)> read;
  std::function<Result<void>(T&, Cursor&)> read_text = {};  // empty: parse the value, then `read`
};

// A field read by `reader` into `member`.
template <class T, class M, class R>
Field<T> field(std::string_view name, M T::*member, R reader, Presence presence = Presence::Required) {
  return Field<T>{name, presence, [member, reader](T& record, const Node& node) -> Result<void> {
                    auto value = reader(node);
                    if (!value) return std::unexpected(value.error());
                    record.*member = std::move(*value);
                    return {};
                  }};
}

// ---- Lists -------------------------------------------------------------------
// A JSON array read element by element: the first element that fails ends the
// list with its error; anything but an array is "invalid type: {}, expected a
// sequence". An element reader's error without an offset gets the element's end.

Result<void> read_elements(const Node& node, const std::function<Result<void>(const Node&)>& read_element);
// The same straight from the text: each element is parsed, then read, before
// the next one is parsed.
Result<void> read_elements_text(Cursor& cursor, const std::function<Result<void>(const Node&)>& read_element);

namespace detail {
// An element reader for read_elements that appends what `read_element` reads.
template <class E, class R>
auto append_to(std::vector<E>& out, R& read_element) {
  return [&out, &read_element](const Node& element) -> Result<void> {
    auto value = read_element(element);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
    return {};
  };
}
}  // namespace detail

// A list of E from a node, each element read by `read_element` (Node -> Result<E>).
template <class E, class R>
Result<std::vector<E>> read_list(const Node& node, R read_element) {
  std::vector<E> out;
  if (node.is_array()) out.reserve(node.elements().size());
  auto done = read_elements(node, detail::append_to(out, read_element));
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// The same list read straight from the text.
template <class E, class R>
Result<std::vector<E>> read_list_text(Cursor& cursor, R read_element) {
  std::vector<E> out;
  auto done = read_elements_text(cursor, detail::append_to(out, read_element));
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// A field holding a list, read element by element from a node and from text.
template <class T, class E, class R>
Field<T> list_field(std::string_view name, std::vector<E> T::*member, R read_element,
                    Presence presence = Presence::Required) {
  Field<T> out = field(
      name, member, [read_element](const Node& node) { return read_list<E>(node, read_element); }, presence);
  out.read_text = [member, read_element](T& record, Cursor& cursor) -> Result<void> {
    auto list = read_list_text<E>(cursor, read_element);
    if (!list) return std::unexpected(std::move(list.error()));
    record.*member = std::move(*list);
    return {};
  };
  return out;
}

struct RecordShape {
  std::string_view struct_name;  // "struct PrevTask": for "invalid type: {}, expected struct PrevTask"
  std::string_view expecting;    // "struct PrevTask with 8 elements": for a short array
};

// Reads a record by the rules shared by every record reader:
// - an object: members in input order; unknown names skipped whatever their
//   value; a known name seen twice is "duplicate field `x`"; each known value
//   is read at once; afterwards the first required field not seen, in
//   declared order, is "missing field `x`".
// - an array: element i fills field i; when they run out, the first required
//   field left is "invalid length i, expected <expecting>"; extra elements
//   are "invalid length n, expected k elements in sequence".
// - anything else: "invalid type: <describe>, expected <struct_name>".
// An error carries the offset where it surfaced: just past the repeated key,
// just past the value that failed (a field reader's error without an offset
// gets that one), or just past the record for a missing field or a bad length.
template <class T>
Result<T> read_record(const Node& node, std::span<const Field<T>> fields, const RecordShape& shape, T record = T{});

// Type-erased core of read_record.
Result<void> read_fields(const Node& node, std::size_t field_count,
                         const std::function<std::string_view(std::size_t)>& name_of,
                         const std::function<Presence(std::size_t)>& presence_of,
                         const std::function<Result<void>(std::size_t, const Node&)>& read_at,
                         const RecordShape& shape);

// read_fields straight from the text: each member's value is read as soon
// as it is reached (`read_at` takes it from the cursor), so a field's error
// wins over a syntax fault after it. Offsets as read_fields.
Result<void> read_fields_text(Cursor& cursor, std::size_t field_count,
                              const std::function<std::string_view(std::size_t)>& name_of,
                              const std::function<Presence(std::size_t)>& presence_of,
                              const std::function<Result<void>(std::size_t, Cursor&)>& read_at,
                              const RecordShape& shape);

// Parses the next value and hands it to `read`; an error without an offset
// gets the value's end.
Result<void> read_parsed(Cursor& cursor, const std::function<Result<void>(const Node&)>& read);

// A record read straight from the text by the read_record rules; the cursor
// then stands just past it.
template <class T>
Result<T> read_record_from(Cursor& cursor, std::span<const Field<T>> fields, const RecordShape& shape,
                           T record = T{}) {
  auto done = read_fields_text(
      cursor, fields.size(), [&](std::size_t i) { return fields[i].name; },
      [&](std::size_t i) { return fields[i].presence; },
      [&](std::size_t i, Cursor& at) -> Result<void> {
        if (fields[i].read_text) return fields[i].read_text(record, at);
        return read_parsed(at, [&](const Node& value) { return fields[i].read(record, value); });
      },
      shape);
  if (!done) return std::unexpected(done.error());
  return record;
}

template <class T>
Result<T> read_record(const Node& node, std::span<const Field<T>> fields, const RecordShape& shape, T record) {
  auto done = read_fields(
      node, fields.size(), [&](std::size_t i) { return fields[i].name; },
      [&](std::size_t i) { return fields[i].presence; },
      [&](std::size_t i, const Node& value) { return fields[i].read(record, value); }, shape);
  if (!done) return std::unexpected(done.error());
  return record;
}

// A value that fills the whole text, read by `read` from the parsed node:
// parse, then read, either error placed in the text.
template <class Read>
auto read_text(std::string_view text, Read&& read)
    -> std::expected<typename std::invoke_result_t<Read&, const Node&>::value_type, std::string> {
  auto node = parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto value = read(*node);
  if (!value) return std::unexpected(value.error().text(text));
  return std::move(*value);
}

// A record read from text: parse, then read, with the position on errors.
template <class T>
std::expected<T, std::string> read_record_text(std::string_view text, std::span<const Field<T>> fields,
                                               const RecordShape& shape) {
  return read_text(text, [&](const Node& node) { return read_record<T>(node, fields, shape); });
}

}  // namespace vantu::json
