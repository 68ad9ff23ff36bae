// The JSON form of a rule snapshot, the one form the web interface and a
// saved capture see: keys `owner`, `rules`, `effective`, `operations`,
// `ready` in that order, all required, none nullable. Writing and reading
// back gives an equal snapshot, so a capture's saved rules compare equal to
// the ones it started with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/rules/snapshot.h"
#include "shared/base/json.h"

namespace vantu::rules {

// The snapshot as a value tree; every list written, [] when empty. Cannot fail.
json::Value serialize_rule_snapshot(const RuleSnapshot& snapshot);

// A queued change from a parsed node: an object whose `ordinal`, `owner_id`,
// `op_id`, `rule_id`, `mutation` and `affected_ids` are required and whose
// `error` may be missing or null; other keys are skipped, but an unknown key
// inside `mutation` refuses it.
json::Result<RuleOperation> read_rule_operation(const json::Node& node);
// A snapshot from a parsed node, for records that embed one (the capture
// payload); anything but an object is refused. Errors carry the node's offsets.
json::Result<RuleSnapshot> read_rule_snapshot(const json::Node& node);

// One snapshot that fills the whole text; errors end with their position.
std::expected<RuleSnapshot, std::string> deserialize_rule_snapshot(std::string_view text);

}  // namespace vantu::rules
