/*
 * Converts settings records to JSON and back by walking the field list that `Shape` holds for each
 * record type. A read builds a node tree, from text or from a ready value, and then fills a record
 * that starts as the defaults; nested records come back into the same generic reader through the
 * FieldReader specialisations. The text reader words its errors with the source at hand, while the
 * value readers pass on the bare message. Writing runs the other way through the write_value
 * overloads, and the file text is that same value with one key replaced.
 */
#include "app/settings/json.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/settings/shape.h"
#include "shared/base/json_fields.h"

namespace vantu::settings {
namespace {

using json::Error;
using json::Node;
using json::Result;
using shape::Shape;

// Declared ahead because the FieldReader specialisations below call it for nested records, while
// reading a whole Settings needs those specialisations in turn.
template <class T>
Result<T> read_shaped(const Node& node, T record);

}  // namespace
}  // namespace vantu::settings

namespace vantu::json {

// null, or an array of exactly two numbers (integers taken as floats).
template <>
struct FieldReader<std::optional<settings::Pair>> {
  using Pair = settings::Pair;
  static Result<std::optional<Pair>> read(const Node& node) {
    constexpr std::string_view kExpected = "a tuple of size 2";
    if (node.is_null()) return std::optional<Pair>();
    if (!node.is_array()) {
      return std::unexpected(
          Error{fmt::format("invalid type: {}, expected {}", json::describe(node), kExpected), node.end()});
    }
    const auto& elements = node.elements();
    std::array<double, 2> values{};
    // Elements are checked before the length, so [1,"2",3] fails on the string and [1,2,3] on its
    // length 3. The bound of 2 keeps a longer array from writing past `values`.
    for (std::size_t i = 0; i < elements.size() && i < 2; ++i) {
      const Node& element = elements[i];
      switch (element.kind()) {
        case Node::Kind::Int: values[i] = static_cast<double>(element.as_int()); break;
        case Node::Kind::UInt: values[i] = static_cast<double>(element.as_uint()); break;
        case Node::Kind::Float: values[i] = element.as_float(); break;
        // Null lands here too, so a pair whose non-finite element was written as null cannot be
        // read back.
        default:
          return std::unexpected(
              Error{fmt::format("invalid type: {}, expected f64", json::describe(element)), element.end()});
      }
    }
    if (elements.size() != 2) {
      return std::unexpected(
          Error{fmt::format("invalid length {}, expected {}", elements.size(), kExpected), node.end()});
    }
    return std::optional<Pair>(Pair{values[0], values[1]});
  }
};

template <>
struct FieldReader<settings::PlanDays> {
  static Result<settings::PlanDays> read(const Node& node) { return settings::read_shaped(node, settings::PlanDays{}); }
};
template <>
struct FieldReader<settings::TriageSettings> {
  // Keys missing inside `triage` come from a fresh TriageSettings{}, so {"enabled":true} leaves
  // the other five fields at their defaults.
  static Result<settings::TriageSettings> read(const Node& node) {
    return settings::read_shaped(node, settings::TriageSettings{});
  }
};

}  // namespace vantu::json

namespace vantu::settings {
namespace {

// ---- Records, by their shape ------------------------------------------------

template <class T>
const json::RecordShape& record_shape() {
  // Built once per record type, on first use. The strings come before the shape made from them
  // and, being static, outlive it. For PlanDays the second reads "struct PlanDays with 7
  // elements".
  static const std::string struct_name = fmt::format("struct {}", Shape<T>::name);
  static const std::string expecting =
      fmt::format("struct {} with {} elements", Shape<T>::name, shape::field_count<T>);
  static const json::RecordShape value{struct_name, expecting};
  return value;
}

// Fields not given keep their value in `record`, which starts as the defaults.
template <class T>
Result<T> read_shaped(const Node& node, T record) {
  constexpr std::size_t count = shape::field_count<T>;
  auto read = [&](const Node& from) {
    return json::read_table<T, Shape<T>::fields>(from, record, record_shape<T>(),
                                                  [](std::size_t) { return Shape<T>::presence; });
  };
  // A positional array longer than the record: its fields are read first,
  // then the surplus is refused.
  if (node.is_array() && node.elements().size() > count) {
    // The copy holds exactly `count` elements, so an error among them wins over the surplus. The
    // message below still gives the full length: 32 for a Settings array with one element too
    // many.
    Node head = Node::array(std::vector<Node>(node.elements().begin(), node.elements().begin() + count));
    if (auto done = read(head); !done) return std::unexpected(done.error());
    return std::unexpected(
        Error{fmt::format("invalid length {}, expected fewer elements in array", node.elements().size()),
              node.end()});
  }
  if (auto done = read(node); !done) return std::unexpected(done.error());
  return record;
}

std::expected<Settings, std::string> read_value(const json::Value& value) {
  auto record = read_shaped(json::from_value(value), Settings::defaults());
  if (!record) return std::unexpected(std::move(record.error().message));
  return std::move(*record);
}

// ---- Writing ----------------------------------------------------------------

json::Value write_value(const std::string& v) { return v; }
json::Value write_value(bool v) { return v; }
json::Value write_value(std::int64_t v) { return v; }
// None is written as null rather than left out, so the key is present in the output either way.
json::Value write_value(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }
json::Value write_value(const std::vector<std::string>& v) { return json::Value(v); }

// JSON has no form for infinity or NaN.
json::Value write_number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

json::Value write_value(const std::optional<Pair>& v) {
  if (!v) return nullptr;
  return json::Value::array({write_number(v->first), write_number(v->second)});
}

template <class T>
json::Value write_shaped(const T& record);

json::Value write_value(const PlanDays& v) { return write_shaped(v); }
json::Value write_value(const TriageSettings& v) { return write_shaped(v); }

// The write_value overloads have to be declared before this definition: a plain bool, integer or
// std::string brings along no namespace in which a later overload could be found.
template <class T>
json::Value write_shaped(const T& record) {
  json::Value out = json::Value::object();
  // The comma fold runs from left to right, so keys are inserted in the order of the field list. A
  // nested record gets back here through its own write_value.
  std::apply([&](const auto&... field) { ((out[std::string(field.key)] = write_value(record.*(field.member))), ...); },
             Shape<T>::fields);
  return out;
}

}  // namespace

std::expected<Settings, std::string> parse_settings_json(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto record = read_shaped(*node, Settings::defaults());
  if (!record) return std::unexpected(record.error().text(text));
  return std::move(*record);
}

std::expected<Settings, std::string> parse_settings_arg(const json::Value& value) { return read_value(value); }

std::expected<Settings, std::string> settings_from_value(json::Value value) { return read_value(value); }

json::Value serialize_settings(const Settings& settings) { return write_shaped(settings); }

std::string settings_to_json(const Settings& settings) { return json::dump(serialize_settings(settings)); }

std::string settings_file_text(const Settings& settings, const std::optional<std::string>& unmoved) {
  json::Value value = serialize_settings(settings);
  if (unmoved) {
    // serialize_settings has already put this key in, so both branches replace its value in place
    // and the key order stays. The secret held in `settings` itself never reaches this text.
    value["google_client_secret"] = *unmoved;
  } else {
    value["google_client_secret"] = nullptr;
  }
  // Non-ASCII characters are written as they are, and bytes that are not valid UTF-8 become the
  // replacement character; the default handler would throw on them.
  return value.dump(2, ' ', false, json::Value::error_handler_t::replace);
}

}  // namespace vantu::settings
