/*
 * Turns one mutation and an owner's rule list into the rules to write, leaving the list itself
 * untouched. apply_mutation checks the identifiers and the revision limit, sends a proposal
 * straight to propose, and for other kinds finds the rule at the revision the caller saw before
 * choosing the step. Removal writes a tombstone with a higher revision, so a removed id stays
 * taken and stale changes conflict. Instructions are stored collapsed but compared by their
 * normalized key, so a change of case is kept and still counts as equivalent.
 */
#include "shared/rule_mutations.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::rules {

namespace {

constexpr std::string_view kInvalidOperation = "Invalid rule operation.";
constexpr std::string_view kProposalTaken = "This proposal already exists or was deleted.";
constexpr std::string_view kChangedBeforeReactivating = "This rule changed. Review it before reactivating.";

using Refusal = std::unexpected<RuleError>;

// std::unexpected converts to a std::expected of any value type with this error, so one helper
// serves all the steps. `current` carries the rule that stands in the way, when there is one.
Refusal refuse(RuleErrorCode code, std::string_view message, std::optional<Rule> current = std::nullopt) {
  return Refusal(new_rule_error(code, std::string(message), std::move(current)));
}

// White_Space, plus the byte-order mark, which pasted text often carries.
bool is_rule_space(char32_t c) { return c == 0xFEFF || unicode::is_white_space(c); }

// The C0 and C1 controls and DEL. Tab, newline and U+0085 are in these ranges but are white space
// too, so this test must run on text that is already collapsed.
bool is_unreadable(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A space is written only when a visible character follows a gap, and a gap counts only after some
// output. Both ends are thus trimmed without a second pass: "  Call   mom\tweekly " gives "Call
// mom weekly".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    if (is_rule_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    unicode::append_utf8(out, c);
  }
  return out;
}

// The pointer refers into the caller's vector and lasts only as long as that vector is unchanged.
const Rule* find_by_id(const std::vector<Rule>& rules, std::string_view id) {
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == id; });
  return it == rules.end() ? nullptr : &*it;
}

// The rule a change was made against, refused when it is gone, has moved on
// or was deleted.
std::expected<const Rule*, RuleError> find_expected_rule(const std::vector<Rule>& rules, std::string_view id,
                                                         std::uint64_t expected_revision) {
  const Rule* rule = find_by_id(rules, id);
  if (!rule) return refuse(RuleErrorCode::NotFound, "This rule no longer exists.");
  // The revision is compared before the deleted state. If revision 7 was deleted and became 8, a
  // caller naming 7 hears that the rule changed, and one naming 8 hears that it was deleted.
  if (rule->revision != expected_revision) {
    return refuse(RuleErrorCode::Conflict, "This rule changed. Review the latest version before confirming.", *rule);
  }
  if (rule->state == RuleState::Deleted) return refuse(RuleErrorCode::Conflict, "This rule was deleted.", *rule);
  // apply_mutation has already limited the mutation's own revision; this also covers the target
  // revision held in a stored proposal.
  if (expected_revision > kMaxExpectedRevision) return refuse(RuleErrorCode::Invalid, kInvalidOperation);
  return rule;
}

// The limit in find_expected_rule keeps the new revision at or below kMaxRevision. created_at is
// carried over.
Rule touch_rule(const Rule& rule, std::string_view now) {
  Rule out = rule;
  out.revision = rule.revision + 1;
  out.updated_at = std::string(now);
  return out;
}

// Keeps the id and created_at but drops the text and the proposal's links to its target.
Rule tombstone_rule(const Rule& rule, std::string_view now) {
  Rule out = touch_rule(rule, now);
  out.instruction.clear();
  out.state = RuleState::Deleted;
  out.proposal_kind.reset();
  out.target_rule_id.reset();
  out.target_revision.reset();
  return out;
}

// Refuses an instruction that a live rule (pending ones included) already
// says, leaving out the rules with the excluded ids.
std::expected<void, RuleError> ensure_no_equivalent(const std::vector<Rule>& rules, std::string_view instruction,
                                                    std::optional<std::string_view> excluded,
                                                    std::optional<std::string_view> also_excluded = std::nullopt) {
  // The new text's key is the same for the whole scan, so it is built once.
  const std::string key = normalize_instruction(instruction);
  for (const Rule& rule : rules) {
    // Without the exclusions a rule being edited would collide with its own old text.
    if ((excluded && rule.id == *excluded) || (also_excluded && rule.id == *also_excluded)) continue;
    if (rule.state == RuleState::Deleted) continue;
    if (normalize_instruction(rule.instruction) == key) {
      // The first match in list order is the one reported.
      return refuse(RuleErrorCode::Duplicate, "An equivalent rule already exists.", rule);
    }
  }
  return {};
}

std::expected<std::vector<Rule>, RuleError> propose(const std::vector<Rule>& rules, const RuleMutation& m,
                                                    std::string_view now) {
  // A proposal creates its rule, so it must name revision 0 and an unused id; the lookup sees
  // tombstones too.
  if (m.expected_revision != 0 || find_by_id(rules, m.rule_id)) return refuse(RuleErrorCode::Conflict, kProposalTaken);
  auto instruction = validate_instruction(m.instruction);
  if (!instruction) return Refusal(std::move(instruction.error()));

  const bool targeted = m.proposal_kind == RuleProposalKind::Reactivate || m.proposal_kind == RuleProposalKind::Update;
  if (targeted) {
    // The presence tests come first in the chain because the later ones dereference the values.
    bool target_ok = m.target_rule_id && is_valid_id(*m.target_rule_id) && m.target_revision &&
                     *m.target_revision >= 1 && *m.target_revision <= kMaxExpectedRevision;
    if (!target_ok) return refuse(RuleErrorCode::Invalid, "Choose the existing rule to review.");
    auto target = find_expected_rule(rules, *m.target_rule_id, *m.target_revision);
    if (!target) return Refusal(std::move(target.error()));
    const Rule& t = **target;
    if (t.state == RuleState::Pending) {
      return refuse(RuleErrorCode::Invalid, "Confirm or decline the existing proposal first.");
    }
    // Comparing keys lets a reactivation alter case or spacing: "call MOM weekly" still matches
    // "Call mom weekly".
    const bool same_text = normalize_instruction(t.instruction) == normalize_instruction(*instruction);
    if (m.proposal_kind == RuleProposalKind::Reactivate && (t.state != RuleState::Inactive || !same_text)) {
      return refuse(RuleErrorCode::Conflict, kChangedBeforeReactivating, t);
    }
    // The target is left out because a reactivation repeats its text by design.
    if (auto e = ensure_no_equivalent(rules, *instruction, *m.target_rule_id); !e) return Refusal(std::move(e.error()));
  } else {
    // Reached when the kind is absent or Create; either target field alone is enough to refuse.
    if (m.target_rule_id || m.target_revision) {
      return refuse(RuleErrorCode::Invalid, "A new rule cannot replace another rule.");
    }
    if (auto e = ensure_no_equivalent(rules, *instruction, std::nullopt); !e) return Refusal(std::move(e.error()));
  }

  // Counted before the new rule is added: 99 live rules admit one more, 100 do not. A targeted
  // proposal takes a place as well, until it is confirmed or declined.
  auto live = std::count_if(rules.begin(), rules.end(), [](const Rule& r) { return r.state != RuleState::Deleted; });
  if (static_cast<std::size_t>(live) >= kMaxRules) {
    return refuse(RuleErrorCode::Invalid,
                  fmt::format("You can keep up to {} rules. Remove one before adding another.", kMaxRules));
  }

  Rule rule;
  rule.id = m.rule_id;
  rule.instruction = std::move(*instruction);
  rule.state = RuleState::Pending;
  rule.revision = 1;
  rule.created_at = std::string(now);
  rule.updated_at = std::string(now);
  // `targeted` is true only when a kind is present, so the dereference has a value. An absent kind
  // is stored as Create.
  rule.proposal_kind = targeted ? *m.proposal_kind : RuleProposalKind::Create;
  if (targeted) {
    rule.target_rule_id = m.target_rule_id;
    // Remembers which version of the target was reviewed, so confirm_proposal can refuse if it has
    // moved on.
    rule.target_revision = m.target_revision;
  }
  return std::vector<Rule>{std::move(rule)};
}

// Without a target the proposal itself becomes the active rule. With one, the target takes over
// the text and the proposal ends as a tombstone.
std::expected<std::vector<Rule>, RuleError> confirm_proposal(const std::vector<Rule>& rules, const Rule& proposal,
                                                             std::string_view now) {
  if (proposal.state != RuleState::Pending) {
    return refuse(RuleErrorCode::Invalid, "Only a pending proposal can be confirmed.");
  }
  if (!proposal.target_rule_id) {
    // Checked again because other rules may have changed since the proposal was written. Its own
    // id is excluded, as it is in the list.
    if (auto e = ensure_no_equivalent(rules, proposal.instruction, proposal.id); !e) {
      return Refusal(std::move(e.error()));
    }
    Rule confirmed = touch_rule(proposal, now);
    confirmed.state = RuleState::Active;
    confirmed.proposal_kind.reset();
    return std::vector<Rule>{std::move(confirmed)};
  }

  // A missing target revision becomes 0, which matches no rule written here, since those start at
  // 1.
  auto target = find_expected_rule(rules, *proposal.target_rule_id, proposal.target_revision.value_or(0));
  if (!target) return Refusal(std::move(target.error()));
  const Rule& t = **target;
  if (t.state == RuleState::Pending) return refuse(RuleErrorCode::Conflict, "The target rule changed.", t);
  if (auto e = ensure_no_equivalent(rules, proposal.instruction, proposal.id, t.id); !e) {
    return Refusal(std::move(e.error()));
  }
  const bool reactivate = proposal.proposal_kind == RuleProposalKind::Reactivate;
  if (reactivate && t.state != RuleState::Inactive) {
    return refuse(RuleErrorCode::Conflict, kChangedBeforeReactivating, t);
  }
  // Built from the target, so its id and created_at survive. With a target at 5 and a proposal at
  // 1, the results carry 6 and 2.
  Rule changed = touch_rule(t, now);
  changed.instruction = proposal.instruction;
  // An update leaves the state alone, so an inactive target stays inactive.
  if (reactivate) changed.state = RuleState::Active;
  return std::vector<Rule>{std::move(changed), tombstone_rule(proposal, now)};
}

std::expected<std::vector<Rule>, RuleError> set_active(const Rule& rule, const RuleMutation& m, std::string_view now) {
  if (rule.state == RuleState::Pending) return refuse(RuleErrorCode::Invalid, "Confirm this rule before enabling it.");
  // An absent flag is refused, not read as off.
  if (!m.active) return refuse(RuleErrorCode::Invalid, "Choose whether the rule is on or off.");
  RuleState wanted = *m.active ? RuleState::Active : RuleState::Inactive;
  // The empty list means success with nothing to write, so the revision does not rise.
  if (rule.state == wanted) return std::vector<Rule>{};
  Rule changed = touch_rule(rule, now);
  changed.state = wanted;
  return std::vector<Rule>{std::move(changed)};
}

std::expected<std::vector<Rule>, RuleError> update(const std::vector<Rule>& rules, const Rule& rule,
                                                   const RuleMutation& m, std::string_view now) {
  if (rule.state == RuleState::Pending) {
    return refuse(RuleErrorCode::Invalid, "Confirm or decline this proposal before editing.");
  }
  auto instruction = validate_instruction(m.instruction);
  if (!instruction) return Refusal(std::move(instruction.error()));
  // Excluding the rule itself lets an edit change only the letter case.
  if (auto e = ensure_no_equivalent(rules, *instruction, rule.id); !e) return Refusal(std::move(e.error()));
  // Letter case alone is a change; spacing alone is not.
  if (*instruction == rule.instruction) return std::vector<Rule>{};
  Rule changed = touch_rule(rule, now);
  changed.instruction = std::move(*instruction);
  return std::vector<Rule>{std::move(changed)};
}

}  // namespace

std::expected<std::string, RuleError> validate_instruction(const std::optional<std::string>& instruction) {
  if (!instruction) return refuse(RuleErrorCode::Invalid, "Write an instruction for the rule.");
  // Collapsing comes first so that runs of white space count as one character and tabs or newlines
  // are not taken for unreadable controls.
  std::string collapsed = collapse_white_space(*instruction);
  // The limit counts characters, not bytes: 500 two-byte letters pass.
  bool readable = !collapsed.empty() && unicode::char_count(collapsed) <= kMaxInstructionChars;
  for (std::size_t pos = 0; readable && pos < collapsed.size();) {
    readable = !is_unreadable(unicode::next_code_point(collapsed, pos));
  }
  if (!readable) {
    return refuse(RuleErrorCode::Invalid,
                  fmt::format("A rule needs 1\u2013{} characters of readable text.", kMaxInstructionChars));
  }
  return collapsed;
}

std::string normalize_instruction(std::string_view instruction) {
  // The whole text is lower-cased at once because the mapping can depend on neighbouring letters,
  // as with a final sigma.
  return unicode::to_lower(collapse_white_space(instruction));
}

std::expected<std::vector<Rule>, RuleError> apply_mutation(const std::vector<Rule>& rules,
                                                           const RuleMutation& mutation, std::string_view now) {
  if (!is_valid_id(mutation.op_id) || !is_valid_id(mutation.rule_id) ||
      mutation.expected_revision > kMaxExpectedRevision) {
    return refuse(RuleErrorCode::Invalid, kInvalidOperation);
  }
  // Branches off before the lookup, which would refuse the new id as not found.
  if (mutation.kind == RuleMutationKind::Propose) return propose(rules, mutation, now);

  auto found = find_expected_rule(rules, mutation.rule_id, mutation.expected_revision);
  if (!found) return Refusal(std::move(found.error()));
  const Rule& rule = **found;
  switch (mutation.kind) {
    case RuleMutationKind::Confirm:
      return confirm_proposal(rules, rule, now);
    case RuleMutationKind::Decline:
      if (rule.state != RuleState::Pending) {
        return refuse(RuleErrorCode::Invalid, "Only a pending proposal can be declined.");
      }
      return std::vector<Rule>{tombstone_rule(rule, now)};
    case RuleMutationKind::SetActive:
      return set_active(rule, mutation, now);
    case RuleMutationKind::Update:
      return update(rules, rule, mutation, now);
    case RuleMutationKind::Delete:
      // Takes a rule in any live state; for a pending one the result equals a decline.
      return std::vector<Rule>{tombstone_rule(rule, now)};
    // Already handled above; a kind outside the enumeration also ends at the refusal below.
    case RuleMutationKind::Propose:
      break;
  }
  return refuse(RuleErrorCode::Invalid, kInvalidOperation);
}

}  // namespace vantu::rules
