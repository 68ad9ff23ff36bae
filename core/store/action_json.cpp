/*
 * Turns actions into compact JSON by walking the field table that Shape declares for each kind.
 * Text and value output share one path: the value tree is built first and then dumped, so they
 * cannot disagree on keys or omissions. Undo records inside an action go through the same field
 * walk, one level down.
 */
#include "core/store/action_json.h"

#include <cstdint>
#include <optional>
#include <tuple>

#include "core/store/action_shape.h"

namespace vantu::store {
namespace {

using action_shape::Shape;
using action_shape::UndoRecord;
using action_shape::Write;

json::Value value_of(const std::string& text) { return json::Value(text); }
json::Value value_of(std::int64_t number) { return json::Value(number); }
json::Value value_of(bool flag) { return json::Value(flag); }
json::Value value_of(const std::vector<std::string>& texts) {
  json::Value list = json::Value::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

// Declared ahead because the two depend on each other: a nested record's value_of calls this, and
// this reaches value_of through put.
template <class T>
void put_fields(json::Value& object, const T& record);

template <UndoRecord R>
json::Value value_of(const R& record) {
  json::Value object = json::Value::object();
  put_fields(object, record);
  return object;
}

template <class M>
void put(json::Value& object, std::string_view key, const M& value, Write) {
  object[std::string(key)] = value_of(value);
}

// An empty optional becomes null unless its rule is Omit, which leaves the key out. An empty
// add_dictionary action thus has "written":null but no "created_id".
template <class M>
void put(json::Value& object, std::string_view key, const std::optional<M>& value, Write rule) {
  if (value) {
    object[std::string(key)] = value_of(*value);
  } else if (rule != Write::Omit) {
    object[std::string(key)] = nullptr;
  }
}

// Writes every field of `record` in declared order.
template <class T>
void put_fields(json::Value& object, const T& record) {
  // The comma fold runs left to right, so the table's order is the order of the keys.
  std::apply([&](const auto&... field) { (put(object, field.key, record.*(field.member), field.write), ...); },
             Shape<T>::fields);
}

}  // namespace

json::Value action_to_value(const Action& action) {
  json::Value object = json::Value::object();
  // Set before the fields so that the tag leads the object.
  object["type"] = std::string(action.type_name());
  action.visit([&](const auto& kind) { put_fields(object, kind); });
  return object;
}

void action_to_json(const Action& action, std::string& out) { out += json::dump(action_to_value(action)); }

void write_actions_json(std::string& out, std::span<const Action> actions) {
  out += '[';
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (i > 0) out += ',';
    action_to_json(actions[i], out);
  }
  out += ']';
}

}  // namespace vantu::store
