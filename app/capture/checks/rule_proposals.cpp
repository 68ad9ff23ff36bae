/*
 * Turns each proposal into a new mutation, a reference to a rule that already stands, or an error
 * that ends the plan. Every proposal is first matched to a live rule, by id or by normalized text,
 * and the matched rule's state together with the intent then picks the proposal kind. Mutations
 * are applied to a private working copy of the current rules, so proposals must be handled in
 * order and the caller's snapshots stay unchanged.
 */
#include "app/capture/checks/rule_proposals.h"

#include <algorithm>
#include <optional>

#include "core/base/ids.h"
#include "shared/rule_mutations.h"

namespace vantu::rules::capture {

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The pointer refers into `rules` and dies when that vector grows; null means the id is absent or
// its rule deleted.
const Rule* find_live(const std::vector<Rule>& rules, std::string_view id) {
  auto it = std::find_if(rules.begin(), rules.end(),
                         [&](const Rule& r) { return r.id == id && r.state != RuleState::Deleted; });
  return it == rules.end() ? nullptr : &*it;
}

// Keeps the first rule of each id.
void add_once(std::vector<Rule>& list, const Rule& rule) {
  bool present = std::any_of(list.begin(), list.end(), [&](const Rule& r) { return r.id == rule.id; });
  if (!present) list.push_back(rule);
}

}  // namespace

std::expected<RuleProposalPlan, std::string> plan_rule_mutations(const RuleSnapshot& started,
                                                                 const RuleSnapshot& current,
                                                                 std::span<const RuleProposal> proposals,
                                                                 std::string_view now) {
  // The limit is inclusive: 100 proposals pass and 101 are refused before any of them is read.
  if (started.owner != current.owner || proposals.size() > kMaxProposals) return fail(kAccountOrTooMany);
  std::vector<Rule> working = current.rules;
  RuleProposalPlan plan;

  for (const auto& proposal : proposals) {
    auto instruction = validate_instruction(proposal.instruction);
    if (!instruction) return std::unexpected(instruction.error().message);
    const std::string key = normalize_instruction(*instruction);

    // Copied out: `working` grows below.
    std::optional<Rule> matched;
    // Without an id the first live rule with the same normalized text is the match, and no
    // revision is compared with `started`.
    if (!proposal.match_rule_id) {
      auto it = std::find_if(working.begin(), working.end(), [&](const Rule& r) {
        return r.state != RuleState::Deleted && normalize_instruction(r.instruction) == key;
      });
      if (it != working.end()) matched = *it;
    } else {
      const Rule* now_rule = find_live(working, *proposal.match_rule_id);
      const Rule* then_rule = find_live(started.rules, *proposal.match_rule_id);
      // The rule must be live in both snapshots at one revision. A rule planned earlier in this
      // loop cannot be named by id, since its new id is not in `started`.
      if (!now_rule || !then_rule || now_rule->revision != then_rule->revision) return fail(kMatchingRuleChanged);
      matched = *now_rule;
    }

    std::optional<RuleProposalKind> kind;  // none: nothing to propose
    if (!matched) {
      // Nothing matched, so there is no rule to update or bring back and only a Create makes
      // sense.
      if (proposal.intent != RuleProposalKind::Create) return fail(kExistingRuleMissing);
      kind = RuleProposalKind::Create;
    } else {
      bool same_text = normalize_instruction(matched->instruction) == key;
      bool update = proposal.intent == RuleProposalKind::Update;
      switch (matched->state) {
        case RuleState::Active:
          // Only an Update with different words changes an active rule. A Create that names an
          // active rule by id counts as covered even if its words differ.
          if (same_text || !update) {
            add_once(plan.already_active, *matched);
          } else {
            kind = RuleProposalKind::Update;
          }
          break;
        case RuleState::Pending:
          // A pending rule with the same words is reported again without a second mutation;
          // different words are refused whatever the intent.
          if (!same_text) return fail(kPendingRuleInTheWay);
          add_once(plan.proposed, *matched);
          break;
        default:  // inactive; deleted rules are never matched
          // A Create with the words of an inactive rule becomes a Reactivate. Different words make
          // it an Update, even if the intent was Reactivate.
          kind = same_text && !update ? RuleProposalKind::Reactivate : RuleProposalKind::Update;
          break;
      }
    }
    if (!kind) continue;

    RuleMutation mutation;
    mutation.op_id = ids::new_ulid();
    // This id belongs to the new proposal rule; the rule it would change is named only by
    // target_rule_id and target_revision.
    mutation.rule_id = ids::new_ulid();
    mutation.kind = RuleMutationKind::Propose;
    mutation.expected_revision = 0;
    mutation.proposal_kind = *kind;
    if (*kind != RuleProposalKind::Create) {
      mutation.target_rule_id = matched->id;
      mutation.target_revision = matched->revision;
    }
    // A reactivation brings back the rule's own words.
    mutation.instruction = *kind == RuleProposalKind::Reactivate ? matched->instruction : *instruction;

    auto changed = apply_mutation(working, mutation, now);
    if (!changed) return std::unexpected(changed.error().message);
    if (changed->empty()) return fail(kNothingPrepared);
    // From here on a later proposal with the same text finds this rule in `working` and adds no
    // mutation of its own.
    working.push_back(changed->front());
    add_once(plan.proposed, changed->front());
    plan.mutations.push_back(std::move(mutation));
  }
  return plan;
}

}  // namespace vantu::rules::capture
