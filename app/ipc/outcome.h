// Turning a body's typed result into the answer the page receives: text as a
// string, integers as numbers, booleans, none as null, a list as an array and
// a row through its `to_json` form; a failure stays its sentence.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/ipc/row_forms.h"
#include "app/ipc/route.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// The answer's JSON value for one typed result.
template <class T>
json::Value answer_value(const T& value) {
  if constexpr (std::same_as<T, json::Value>) {
    return value;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_convertible_v<const T&, std::string_view>) {
    return json::Value(value);
  } else if constexpr (requires { value.has_value(); *value; }) {
    return value ? answer_value(*value) : json::Value(nullptr);
  } else if constexpr (requires { value.begin(); value.end(); }) {
    json::Value list = json::Value::array();
    for (const auto& element : value) list.push_back(answer_value(element));
    return list;
  } else if constexpr (requires { { to_json(value) } -> std::same_as<json::Value>; }) {
    return to_json(value);
  } else {
    return json::Value(value);  // a row with an adl `to_json(json&, const T&)`
  }
}

// A body's typed outcome as its answer; nothing (void) answers null.
template <class T>
Outcome to_outcome(const std::expected<T, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return json::Value(nullptr);
  } else {
    return answer_value(*result);
  }
}

}  // namespace vantu::ipc
