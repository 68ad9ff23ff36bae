// The check, just before a capture's answer is used, that the rules in force
// are still the ones the capture was organised with: a capture must never
// land under rules the user and the sync service no longer agree on.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/rules/snapshot.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::rules {

inline constexpr std::string_view kRulesChanged =
    "Your rules changed while this capture was being processed. Please try again.";

// Success only when `current` is ready, has no queued change waiting for the
// service or refused by it, and its effective rules equal `started`'s (both
// sorted by id, compared on id, revision and instruction); else
// kRulesChanged. Rules that do not take effect do not matter. Pure.
std::expected<void, std::string> compare_rule_snapshots(const RuleSnapshot& current, const RuleSnapshot& started);

// Takes the current snapshot of `started.owner` as rules::snapshot does (its
// failure is returned unchanged) and compares it with compare_rule_snapshots.
// Reads only.
std::expected<void, std::string> ensure_snapshot_unchanged(lib::AppState& state, const RuleSnapshot& started);

}  // namespace vantu::rules
