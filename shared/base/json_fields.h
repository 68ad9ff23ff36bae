// Reading a record from a constant table of its fields, for the record
// readers that keep one table per record (actions, settings) so the reader
// and the writer cannot disagree. A table is a tuple of rules, each with a
// `key` and a pointer to `member`; each member is read by FieldReader of its
// type, which a module extends with specialisations for its own types.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/base/json.h"

namespace vantu::json {

// How a member of type M is read from a value.
template <class M>
struct FieldReader;

template <>
struct FieldReader<std::string> {
  static Result<std::string> read(const Node& node) { return read_string(node); }
};
template <>
struct FieldReader<std::optional<std::string>> {
  static Result<std::optional<std::string>> read(const Node& node) { return read_opt_string(node); }
};
template <>
struct FieldReader<std::int64_t> {
  static Result<std::int64_t> read(const Node& node) { return read_i64(node); }
};
template <>
struct FieldReader<std::optional<std::int64_t>> {
  static Result<std::optional<std::int64_t>> read(const Node& node) { return read_opt_i64(node); }
};
template <>
struct FieldReader<bool> {
  static Result<bool> read(const Node& node) { return read_bool(node); }
};
template <>
struct FieldReader<std::optional<bool>> {
  static Result<std::optional<bool>> read(const Node& node) { return read_opt_bool(node); }
};
template <>
struct FieldReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(const Node& node) { return read_string_list(node); }
};

template <const auto& Fields>
inline constexpr std::size_t table_size = std::tuple_size_v<std::remove_cvref_t<decltype(Fields)>>;

namespace detail {

template <class T, const auto& Fields, std::size_t I>
Result<void> read_table_field(T& record, const Node& node) {
  constexpr auto& rule = std::get<I>(Fields);
  using M = std::remove_cvref_t<decltype(record.*(rule.member))>;
  auto value = FieldReader<M>::read(node);
  if (!value) return std::unexpected(value.error());
  record.*(rule.member) = std::move(*value);
  return {};
}

template <class T, const auto& Fields, std::size_t... I>
constexpr auto table_readers(std::index_sequence<I...>) {
  return std::array<Result<void> (*)(T&, const Node&), sizeof...(I)>{&read_table_field<T, Fields, I>...};
}

}  // namespace detail

// Reads the fields of `Fields` from `node` into `record` by read_fields'
// rules; `presence_of(i)` says what an absent field i means. Fields not
// given keep their value in `record`.
template <class T, const auto& Fields, class PresenceOf>
Result<void> read_table(const Node& node, T& record, const RecordShape& shape, PresenceOf presence_of) {
  constexpr std::size_t count = table_size<Fields>;
  static constexpr auto readers = detail::table_readers<T, Fields>(std::make_index_sequence<count>{});
  static constexpr auto names =
      std::apply([](const auto&... rule) { return std::array<std::string_view, count>{rule.key...}; }, Fields);
  return read_fields(
      node, count, [](std::size_t i) { return names[i]; }, presence_of,
      [&record](std::size_t i, const Node& value) { return readers[i](record, value); }, shape);
}

}  // namespace vantu::json
