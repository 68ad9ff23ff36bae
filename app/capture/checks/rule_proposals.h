// The rule proposals of an organizer's answer turned into a plan: the
// propose mutations to queue, the rules that will then wait for the user's
// review, and the active rules that already say what was proposed. Pure: it
// reads two snapshots and the proposals and writes nothing; the caller
// applies the plan inside its own savepoint.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/snapshot.h"
#include "shared/rule_records.h"

namespace vantu::rules::capture {

inline constexpr std::size_t kMaxProposals = 100;

inline constexpr std::string_view kAccountOrTooMany = "The account changed or there are too many proposals.";
inline constexpr std::string_view kMatchingRuleChanged = "The matching rule changed. Please ask again.";
inline constexpr std::string_view kExistingRuleMissing = "The existing rule could not be found.";
inline constexpr std::string_view kPendingRuleInTheWay = "Review or decline the pending rule before changing it.";
inline constexpr std::string_view kNothingPrepared = "No rule proposal was prepared.";

// Three lists in proposal order, none holding one rule id twice.
struct RuleProposalPlan {
  std::vector<Rule> proposed;        // rules waiting for review because of this capture
  std::vector<Rule> already_active;  // active rules that already cover a proposal
  std::vector<RuleMutation> mutations;  // one propose mutation per new proposal rule
  bool operator==(const RuleProposalPlan&) const = default;
};

// Plans `proposals` against the `current` rules, with `started` the snapshot
// the capture began with (a proposal naming a rule must find it at the same
// revision in both). Later proposals see the rules earlier ones created, so
// the same text twice yields one mutation. `now` stamps the planned rules.
// The first failure ends the whole plan with its sentence.
std::expected<RuleProposalPlan, std::string> plan_rule_mutations(const RuleSnapshot& started,
                                                                 const RuleSnapshot& current,
                                                                 std::span<const RuleProposal> proposals,
                                                                 std::string_view now);

}  // namespace vantu::rules::capture
