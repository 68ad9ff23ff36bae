// Reading a command's arguments out of the call.
//
// Every route reads its arguments in its own order, each under its camelCase
// key, by one set of rules: an arguments value that is not an object reads
// as an object without keys; keys no argument names are ignored; an absent
// key is none for an optional argument and "missing required key" otherwise;
// null is none for an optional argument and a type mismatch otherwise; a
// byte payload fails every read. The first failure is the call's answer:
// "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/invocation.h"
#include "app/ipc/argument_records.h"
#include "shared/base/json.h"
#include "shared/rule_records.h"

namespace vantu::ipc {

// "invalid args `{key}` for command `{command}`: {reason}".
std::string arg_error(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}".
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload".
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// The call's arguments as the reading rules see them. Text is parsed once,
// when the reader is made; text that is not JSON fails every read with the
// parser's error.
class Arguments {
 public:
  explicit Arguments(const Payload& payload);

  // The value under `key` (nullptr when absent), or the reason why no
  // argument can be read from this call at all.
  std::expected<const json::Node*, std::string> lookup(std::string_view command, std::string_view key) const;

 private:
  bool bytes_ = false;
  std::string unreadable_;  // the parser's error, when the text is not JSON
  json::Node root_;
};

// ---- Value readers for the argument types json.h has no reader for ---------
// Each reads one present value strictly; its error message is the reason.

// Any JSON number, as a double.
json::Result<double> read_f64(const json::Node& node);
json::Result<std::optional<double>> read_opt_f64(const json::Node& node);
// A whole number from 0 to 4294967295.
json::Result<std::uint32_t> read_u32(const json::Node& node);
json::Result<std::optional<std::uint32_t>> read_opt_u32(const json::Node& node);
// Any JSON value as it came, null included.
json::Result<json::Value> read_any(const json::Node& node);

// ---- Argument kinds ---------------------------------------------------------

enum class ArgKind {
  Text,
  OptText,
  Bool,
  OptBool,
  Number,
  OptNumber,
  Int,
  OptInt,
  OptU32,
  TextList,
  OptTextList,
  Json,
  Settings,
  AnswerPairs,
  OptSpokenReplan,
  Mutation,
};

// One argument of a route as the table lists it.
struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional;
};

// An argument key as a template parameter.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// An argument type: its key, kind, C++ type and value reader. Optional
// types read null as none; an absent key is handled by the caller.
template <Key K, ArgKind Kind, bool Optional, class T, auto Reader>
struct Arg {
  static constexpr std::string_view key = K.view();
  static constexpr ArgKind kind = Kind;
  static constexpr bool optional = Optional;
  using type = T;
  static json::Result<T> read(const json::Node& node) { return Reader(node); }
};

template <Key K>
using Text = Arg<K, ArgKind::Text, false, std::string, json::read_string>;
template <Key K>
using OptText = Arg<K, ArgKind::OptText, true, std::optional<std::string>, json::read_opt_string>;
template <Key K>
using Bool = Arg<K, ArgKind::Bool, false, bool, json::read_bool>;
template <Key K>
using OptBool = Arg<K, ArgKind::OptBool, true, std::optional<bool>, json::read_opt_bool>;
template <Key K>
using Number = Arg<K, ArgKind::Number, false, double, read_f64>;
template <Key K>
using OptNumber = Arg<K, ArgKind::OptNumber, true, std::optional<double>, read_opt_f64>;
template <Key K>
using Int = Arg<K, ArgKind::Int, false, std::int64_t, json::read_i64>;
template <Key K>
using OptInt = Arg<K, ArgKind::OptInt, true, std::optional<std::int64_t>, json::read_opt_i64>;
template <Key K>
using OptU32 = Arg<K, ArgKind::OptU32, true, std::optional<std::uint32_t>, read_opt_u32>;
template <Key K>
using TextList = Arg<K, ArgKind::TextList, false, std::vector<std::string>, json::read_string_list>;
template <Key K>
using OptTextList =
    Arg<K, ArgKind::OptTextList, true, std::optional<std::vector<std::string>>, json::read_opt_string_list>;
template <Key K>
using JsonArg = Arg<K, ArgKind::Json, false, json::Value, read_any>;
template <Key K>
using AnswerPairsArg = Arg<K, ArgKind::AnswerPairs, false, std::vector<store::AnswerPair>, read_answer_pairs>;
template <Key K>
using OptSpokenReplanArg =
    Arg<K, ArgKind::OptSpokenReplan, true, std::optional<SpokenReplan>, read_opt_spoken_replan>;
template <Key K>
using MutationArg = Arg<K, ArgKind::Mutation, false, rules::RuleMutation, rules::read_rule_mutation>;

// Reads argument A for `command` into `out`; on failure leaves the call's
// error text in `error` and answers false.
template <class A>
bool read_arg(std::string_view command, const Arguments& args, typename A::type& out, std::string& error) {
  auto found = args.lookup(command, A::key);
  if (!found) {
    error = arg_error(A::key, command, found.error());
    return false;
  }
  if (*found == nullptr) {
    if constexpr (A::optional) {
      out = typename A::type{};
      return true;
    } else {
      error = arg_error(A::key, command, missing_key_reason(command, A::key));
      return false;
    }
  }
  auto value = A::read(**found);
  if (!value) {
    error = arg_error(A::key, command, value.error().message);
    return false;
  }
  out = std::move(*value);
  return true;
}

}  // namespace vantu::ipc
