// The record framework that every record reader stands on, over a record with
// one field of each reader kind.
#include <array>

#include "fuzz/fuzz.h"
#include "shared/base/json.h"

using namespace vantu;

namespace {

struct Sample {
  std::string text;
  std::optional<std::string> note;
  bool flag = false;
  std::optional<bool> maybe;
  std::int64_t count = 0;
  std::optional<std::uint64_t> revision;
  std::vector<std::string> tags;
  std::optional<std::vector<std::string>> more;
};

const std::array<json::Field<Sample>, 8> kFields = {
    json::field("text", &Sample::text, json::read_string),
    json::field("note", &Sample::note, json::read_opt_string, json::Presence::Optional),
    json::field("flag", &Sample::flag, json::read_bool),
    json::field("maybe", &Sample::maybe, json::read_opt_bool, json::Presence::Optional),
    json::field("count", &Sample::count, json::read_i64),
    json::field("revision", &Sample::revision, json::read_opt_u64, json::Presence::OptionalByName),
    json::field("tags", &Sample::tags, json::read_string_list),
    json::field("more", &Sample::more, json::read_opt_string_list, json::Presence::Optional),
};

constexpr json::RecordShape kShape{"struct Sample", "struct Sample with 8 elements"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto record = json::read_record_text<Sample>(text, kFields, kShape);
  if (!record) fuzz::require(!record.error().empty());
  // What the text path accepts, the value path (no positions, and no
  // repeated keys to refuse) accepts too.
  if (record) {
    auto node = json::parse_node(text);
    fuzz::require(node.has_value());
    auto from_value = json::read_record<Sample>(json::from_value(json::to_value(*node)), kFields, kShape);
    fuzz::require(from_value.has_value());
  }
  return 0;
}
