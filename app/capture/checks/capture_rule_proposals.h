// The rule proposals of a capture's answer, saved as rules awaiting the
// user's approval before the task changes are committed, and the chain rows
// around that save: the checks before and after it and the summaries of
// saved and already active rules. The save is all or nothing, and lands only
// while the capture, the account and the rules it was planned against still
// hold.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/run/run_state.h"
#include "core/rules/snapshot.h"
#include "shared/rule_records.h"

namespace vantu::lib {
class AppHandle;
}
namespace vantu::store {
class Store;
}

namespace vantu::pipeline {

inline constexpr std::string_view kCaptureEndedBeforeRules = "This capture ended before its rules could be saved.";
inline constexpr std::string_view kRuleAwaitingApproval = "Rule awaiting approval.";
inline constexpr std::string_view kRuleAlreadyActive = "Rule already active.";
inline constexpr std::string_view kRulesChangedReview =
    "The rule is saved for approval. Task changes were not applied because the rules changed.";
inline constexpr std::string_view kReminderNotSet = "The requested reminder was not set.";
inline constexpr std::string_view kProposalsSavepoint = "capture_rule_proposals";

// What a capture's save left behind: the rules now awaiting approval because
// of it, and the active rules a proposal matched so nothing needed saving.
struct ProposalOutcome {
  std::vector<rules::Rule> awaiting_approval;
  std::vector<rules::Rule> already_active;
};

// Saves `proposals` for review against the capture's `started` snapshot,
// under the store lock and then the account lock, in one savepoint; owner,
// capture generation `gen` and session generation `session` are checked
// before anything is read and again before every write. Any failure leaves
// no rule changed and is one sentence for the user. An empty list writes
// nothing and returns two empty lists.
std::expected<ProposalOutcome, std::string> save_rule_proposals(const lib::AppHandle& app,
                                                                const rules::RuleSnapshot& started,
                                                                std::span<const rules::RuleProposal> proposals,
                                                                std::uint64_t gen, std::uint64_t session);

// The planned mutations written in order inside the caller's open savepoint,
// each after the owner and generation checks, and the checks once more at
// the end; the first failure's sentence. The caller rolls back on failure.
std::expected<void, std::string> apply_rule_mutations(std::span<const rules::RuleMutation> mutations,
                                                      std::string_view owner, store::Store& store,
                                                      const lib::AppHandle& app, std::uint64_t gen,
                                                      std::uint64_t session, std::string_view now);

// ---- Chain rows ----

// Row 30: currency (quietly ends), rules, account, then the save; its
// outcome is kept on the run.
StepResult save_proposals_row(OrganizerRun& run);
// Row 31: currency and rules once more; changed rules after a saved rule end
// on the rule-review card instead of failing.
StepResult recheck_after_save_row(OrganizerRun& run);
// Row 32: the missing-reminder notice, then the saved or already active
// rule summary over it.
StepResult rule_summaries_row(OrganizerRun& run);

}  // namespace vantu::pipeline
