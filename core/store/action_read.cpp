/*
 * Reads actions strictly from parsed JSON. The tag is found first and turned into a kind, whose
 * number picks a reader from a table; that reader fills the kind's record through its Shape. Undo
 * records inside an action come back to the same shaped reader by way of the FieldReader
 * specializations. The first error ends the reading and no partial result is returned. Entry
 * points that take text add the error's position to the message, while those that take a value
 * return the message alone.
 */
#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/store/action_json.h"
#include "core/store/action_shape.h"
#include "shared/base/json_fields.h"

namespace vantu::store {
namespace {

using action_shape::Need;
using action_shape::Shape;
using action_shape::UndoRecord;
using json::Error;
using json::Node;
using json::Result;

// Declared here because the specializations below call it. Its definition comes after them, since
// they must be known before a table with such fields is instantiated.
template <class T>
Result<T> read_shaped(const Node& node);

}  // namespace
}  // namespace vantu::store

namespace vantu::json {

// An undo record held in an action: null is none, anything else must be the record.
template <store::action_shape::UndoRecord R>
struct FieldReader<std::optional<R>> {
  // The two optional layers differ: an error is a malformed record, while an empty inner optional
  // is a valid null.
  static Result<std::optional<R>> read(const Node& node) {
    if (node.is_null()) return std::optional<R>();
    auto record = store::read_shaped<R>(node);
    if (!record) return std::unexpected(record.error());
    return std::optional<R>(std::move(*record));
  }
};

// A list kept as a record: null or absent is none.
template <>
struct FieldReader<std::optional<std::vector<std::string>>> {
  static Result<std::optional<std::vector<std::string>>> read(const Node& node) {
    if (node.is_null()) return std::optional<std::vector<std::string>>();
    auto list = read_string_list(node);
    if (!list) return std::unexpected(list.error());
    return std::optional<std::vector<std::string>>(std::move(*list));
  }
};

}  // namespace vantu::json

namespace vantu::store {
namespace {

// ---- One record or kind, by its shape ---------------------------------------

// The error texts of a shape: "struct PrevTask" / "struct PrevTask with 8
// elements", or for a kind "struct variant Action::X with N elements".
template <class T>
const json::RecordShape& record_shape() {
  // Built once for each type on first use and kept, since the shape is handed out by reference. A
  // record with a single field reads "with 1 element", without the plural s.
  static const std::string struct_name =
      fmt::format("{} {}", UndoRecord<T> ? "struct" : "struct variant", Shape<T>::name);
  static const std::string expecting = fmt::format("{} with {} element{}", struct_name, action_shape::field_count<T>,
                                                   action_shape::field_count<T> == 1 ? "" : "s");
  static const json::RecordShape shape{struct_name, expecting};
  return shape;
}

template <class T>
Result<T> read_shaped(const Node& node) {
  constexpr std::size_t count = action_shape::field_count<T>;
  // The fields have different types, so their tuple cannot be indexed by a number known only at
  // run time. Copying the needs into an array lets the lambda look them up by field position.
  static constexpr auto needs =
      std::apply([](const auto&... field) { return std::array<Need, count>{field.need...}; }, Shape<T>::fields);
  // Starts from the type's defaults. An update_task without "task_id", for instance, ends up with
  // empty text there.
  T record{};
  auto done = json::read_table<T, Shape<T>::fields>(node, record, record_shape<T>(),
                                                     [](std::size_t i) { return needs[i]; });
  if (!done) return std::unexpected(done.error());
  return record;
}

// ---- Dispatch by kind -------------------------------------------------------

// Reads the fields of kind T from the held members (the tag among them is an
// unknown member to every kind) or the elements after the tag. Any error is
// reported just past the action, as the kind's fields are read only once the
// whole action has been taken in.
template <class T>
Result<Action> read_kind(const Node& held, std::size_t action_end) {
  auto kind = read_shaped<T>(held);
  if (!kind) return std::unexpected(Error{std::move(kind.error().message), action_end});
  return Action(std::move(*kind));
}

// Entry i reads the i-th alternative of the variant. This holds only while ActionKind numbers the
// kinds in that same order; otherwise a tag would be read as another kind.
template <std::size_t... I>
constexpr auto kind_readers(std::index_sequence<I...>) {
  return std::array<Result<Action> (*)(const Node&, std::size_t), sizeof...(I)>{
      &read_kind<std::variant_alternative_t<I, Action::Variant>>...};
}

// Indexed without a range check further down, which relies on the kind having come from a known
// type name.
constexpr auto kKindReaders = kind_readers(std::make_index_sequence<kActionKindCount>{});

// Joined on first use from the table of names, so a new kind shows up in the message without an
// edit here.
const std::string& unknown_variant_expected() {
  static const std::string text = [] {
    std::string joined = "one of ";
    for (std::size_t i = 0; i < kActionKindCount; ++i) {
      if (i > 0) joined += ", ";
      joined += fmt::format("`{}`", kActionTypeNames[i]);
    }
    return joined;
  }();
  return text;
}

// The tag's value: a string naming one of the kinds.
Result<ActionKind> read_tag(const Node& tag) {
  if (!tag.is_string()) {
    return std::unexpected(
        Error{fmt::format("invalid type: {}, expected variant identifier", json::describe(tag)), tag.end()});
  }
  // A string that names no kind is reported at the end of the tag, the same place as a tag that is
  // not a string.
  auto kind = action_variant_from_name(tag.as_string());
  if (!kind) return std::unexpected(Error{std::move(kind.error()), tag.end()});
  return *kind;
}

Error missing_type(const Node& action) { return Error{"missing field `type`", action.end()}; }

}  // namespace

// The lookup is exact as far as this function goes: whatever it does not find becomes the error
// with the full list of names.
std::expected<ActionKind, std::string> action_variant_from_name(std::string_view name) {
  if (auto kind = action_kind_from_type(name)) return *kind;
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", name, unknown_variant_expected()));
}

json::Result<Action> read_action(const Node& node) {
  if (node.is_object()) {
    // Also serves as the mark that a tag was seen, which is how a second one is noticed.
    std::optional<ActionKind> kind;
    const auto& members = node.members();
    const auto& key_ends = node.key_ends();
    // Goes through every member instead of stopping at the first tag, so a repeated "type" fails
    // wherever it stands. Tags are read as they are met, so an unreadable first tag is reported
    // before a duplicate.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first != "type") continue;
      if (kind) {
        // The error points just past the second key. A node with no recorded key ends gets no
        // offset instead of an index past the list.
        return std::unexpected(Error{"duplicate field `type`", i < key_ends.size() ? key_ends[i] : json::kNoOffset});
      }
      auto tag = read_tag(members[i].second);
      if (!tag) return std::unexpected(tag.error());
      kind = *tag;
    }
    if (!kind) return std::unexpected(missing_type(node));
    return kKindReaders[static_cast<std::size_t>(*kind)](node, node.end());
  }
  if (node.is_array()) {
    const auto& elements = node.elements();
    // An empty array has no first element to be the tag, so it fails just like an object without
    // "type".
    if (elements.empty()) return std::unexpected(missing_type(node));
    auto kind = read_tag(elements.front());
    if (!kind) return std::unexpected(kind.error());
    // Drops the tag so that the positions match the kind's fields: ["delete_folder","Home"] leaves
    // ["Home"], and "Home" becomes the name. This new node was never in the text, so the end of
    // the original array is passed for errors.
    Node rest = Node::array(std::vector<Node>(elements.begin() + 1, elements.end()));
    return kKindReaders[static_cast<std::size_t>(*kind)](rest, node.end());
  }
  return std::unexpected(
      Error{fmt::format("invalid type: {}, expected internally tagged enum Action", json::describe(node)), node.end()});
}

json::Result<std::vector<Action>> read_actions(const Node& node) { return json::read_list<Action>(node, read_action); }

// Gives the same list as read_actions for good input and differs in which error comes first. With
// a bad first action and broken JSON after it, this one reports the action.
json::Result<std::vector<Action>> read_actions_text(json::Cursor& cursor) {
  return json::read_list_text<Action>(cursor, read_action);
}

std::expected<Action, std::string> action_from_json(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto action = read_action(*node);
  if (!action) return std::unexpected(action.error().text(text));
  return std::move(*action);
}

std::expected<Action, std::string> action_from_value(const json::Value& value) {
  auto action = read_action(json::from_value(value));
  // A value has no text behind it, so there is no position to add.
  if (!action) return std::unexpected(std::move(action.error().message));
  return std::move(*action);
}

std::expected<std::vector<Action>, std::string> actions_from_json(std::string_view text) {
  // The cursor is shared by both steps: the list is read first, and finish then looks at what is
  // left. "[] x" yields an empty list and still fails at the x.
  json::Cursor cursor(text);
  auto actions = read_actions_text(cursor);
  if (!actions) return std::unexpected(actions.error().text(text));
  if (auto end = cursor.finish(); !end) return std::unexpected(end.error().text(text));
  return std::move(*actions);
}

std::expected<std::vector<Action>, std::string> actions_from_value(const json::Value& value) {
  auto actions = read_actions(json::from_value(value));
  if (!actions) return std::unexpected(std::move(actions.error().message));
  return std::move(*actions);
}

}  // namespace vantu::store
