// One call's arguments as a page sends them, read the way every route of the
// program reads its own, those whose body needs the application handle
// included (their bodies are not run). Every argument reads or fails with
// its reason, and an accepted settings record reads back the same from what
// the program writes of it.
#include <variant>

#include "app/ipc/arguments.h"
#include "app/ipc/dispatch.h"
#include "app/ipc/settings_arg.h"
#include "app/settings/json.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

template <class T>
bool read_as(const json::Node& node, json::Result<T> (*read)(const json::Node&)) {
  auto value = read(node);
  if (!value) fuzz::require(!value.error().message.empty());
  return value.has_value();
}

// The value reader of each kind, as arguments.h pairs them.
bool read_kind(ipc::ArgKind kind, const json::Node& node) {
  using ipc::ArgKind;
  switch (kind) {
    case ArgKind::Text: return read_as(node, json::read_string);
    case ArgKind::OptText: return read_as(node, json::read_opt_string);
    case ArgKind::Bool: return read_as(node, json::read_bool);
    case ArgKind::OptBool: return read_as(node, json::read_opt_bool);
    case ArgKind::Number: return read_as(node, ipc::read_f64);
    case ArgKind::OptNumber: return read_as(node, ipc::read_opt_f64);
    case ArgKind::Int: return read_as(node, json::read_i64);
    case ArgKind::OptInt: return read_as(node, json::read_opt_i64);
    case ArgKind::OptU32: return read_as(node, ipc::read_opt_u32);
    case ArgKind::TextList: return read_as(node, json::read_string_list);
    case ArgKind::OptTextList: return read_as(node, json::read_opt_string_list);
    case ArgKind::Json: return read_as(node, ipc::read_any);
    case ArgKind::Mutation: return read_as(node, rules::read_rule_mutation);
    case ArgKind::AnswerPairs: return read_as(node, ipc::read_answer_pairs);
    case ArgKind::Settings: {
      auto settings = ipc::read_settings_arg(node);
      if (!settings) {
        fuzz::require(!settings.error().message.empty());
        return false;
      }
      auto again = settings::parse_settings_arg(settings::serialize_settings(*settings));
      fuzz::require(again.has_value() && settings::settings_to_json(*again) == settings::settings_to_json(*settings));
      return true;
    }
    case ArgKind::OptSpokenReplan: return read_as(node, ipc::read_opt_spoken_replan);
  }
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ipc::Payload payload{std::string(fuzz::as_text(data, size))};
  const ipc::Arguments args(payload);
  for (const ipc::Route& route : ipc::program_routes().routes()) {
    for (const ipc::ArgSpec& spec : route.args) {
      auto found = args.lookup(route.name, spec.key);
      if (!found) {
        fuzz::require(!found.error().empty());
        continue;
      }
      if (*found == nullptr) continue;
      (void)read_kind(spec.kind, **found);
    }
  }
  return 0;
}
