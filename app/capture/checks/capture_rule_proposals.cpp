/*
 * Plans the rule proposals of a run's answer against fresh rules, writes them in one savepoint,
 * and picks how the run goes on from there. save_proposals_row hands the payload's snapshot to
 * save_rule_proposals, which locks, compares, plans and calls apply_rule_mutations for the writes.
 * The rows then talk through the run: recheck_after_save_row reads awaiting_approval to choose
 * between failing and the review card, and rule_summaries_row reads it with already_active to
 * choose the summary. Both lists are filled by the save, so the rows must run in that order.
 */
#include "app/capture/checks/capture_rule_proposals.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/capture/checks/rule_proposals.h"
#include "app/accounts/captures_savepoint.h"
#include "app/rules/owner.h"
#include "app/rules/snapshot.h"
#include "app/rules/snapshot_check.h"
#include "app/rules/sync.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/prompt/checks.h"
#include "core/rules/store.h"
#include "core/store/store.h"

namespace vantu::pipeline {
namespace {

// The capture is still the current one and nobody signed in or out since it
// began.
std::expected<void, std::string> ensure_same_capture(lib::AppState& state, std::uint64_t gen, std::uint64_t session) {
  if (!is_capture_current(state, gen) || process_auth().generation.load() != session) {
    return std::unexpected(std::string(kCaptureEndedBeforeRules));
  }
  return {};
}

std::expected<void, std::string> ensure_owner_and_capture(lib::AppState& state, std::string_view owner,
                                                          std::uint64_t gen, std::uint64_t session) {
  if (auto same = rules::ensure_current_owner(owner); !same) return same;
  return ensure_same_capture(state, gen, session);
}

}  // namespace

std::expected<void, std::string> apply_rule_mutations(std::span<const rules::RuleMutation> mutations,
                                                      std::string_view owner, store::Store& store,
                                                      const lib::AppHandle& app, std::uint64_t gen,
                                                      std::uint64_t session, std::string_view now) {
  auto& state = app.state();
  for (const auto& mutation : mutations) {
    // Asked again for every mutation, so a capture that ends halfway through the list stops before
    // its next rule; the rules already written go when the caller drops the savepoint.
    if (auto ok = ensure_owner_and_capture(state, owner, gen, session); !ok) return ok;
    if (auto written = rules::mutate(store, owner, mutation, now); !written) {
      return std::unexpected(written.error().message());
    }
  }
  // Catches a capture or session that ended during the last write, which the check at the top of
  // the loop can't see.
  return ensure_owner_and_capture(state, owner, gen, session);
}

std::expected<ProposalOutcome, std::string> save_rule_proposals(const lib::AppHandle& app,
                                                                const rules::RuleSnapshot& started,
                                                                std::span<const rules::RuleProposal> proposals,
                                                                std::uint64_t gen, std::uint64_t session) {
  auto& state = app.state();
  const std::string& owner = started.owner;
  // Fails early without waiting for the locks. The same check runs again once they are held,
  // because the wait may outlast the capture.
  if (auto ok = ensure_owner_and_capture(state, owner, gen, session); !ok) return std::unexpected(ok.error());

  // Declared outside the locked block because the events and the result below still need it after
  // the locks are dropped.
  std::expected<rules::capture::RuleProposalPlan, std::string> plan;
  {
    auto db = state.store.lock();
    AccountLock account(process_auth());
    if (auto ok = ensure_owner_and_capture(state, owner, gen, session); !ok) return std::unexpected(ok.error());
    auto current = rules::build_snapshot(*db, owner);
    if (!current) return std::unexpected(std::move(current.error()));
    // Compared before planning, so even an empty proposal list is refused once the rules have
    // changed.
    if (!current->ready || rules::effective_fingerprint(*current) != rules::effective_fingerprint(started)) {
      return std::unexpected(std::string(rules::kRulesChanged));
    }
    std::string now = utc_now_rfc3339();
    plan = rules::capture::plan_rule_mutations(started, *current, proposals, now);
    if (!plan) return std::unexpected(std::move(plan.error()));
    // A plan with nothing to write, such as one proposal matching an active rule, opens no
    // savepoint and below sends no event and starts no sync.
    if (!plan->mutations.empty()) {
      // Dropped unreleased, the savepoint rolls back everything written in it.
      auto savepoint = store::begin_savepoint(*db, kProposalsSavepoint);
      if (!savepoint) return std::unexpected(store::sqlite_error_message(savepoint.error()));
      // An early return destroys the savepoint before the two locks, which were declared earlier,
      // so the rollback runs while both are still held.
      if (auto applied = apply_rule_mutations(plan->mutations, owner, *db, app, gen, session, now); !applied) {
        return std::unexpected(std::move(applied.error()));
      }
      if (auto released = savepoint->release(); !released) {
        return std::unexpected(store::sqlite_error_message(released.error()));
      }
    }
  }
  // Runs after the release and outside the locks, so no listener is told of rules that were rolled
  // back.
  if (!plan->mutations.empty()) {
    rules::emit_rules_changed(app, owner);
    rules::spawn_sync(app, owner);
  }
  return ProposalOutcome{std::move(plan->proposed), std::move(plan->already_active)};
}

StepResult save_proposals_row(OrganizerRun& run) {
  auto& state = run.app.state();
  const auto& p = run.payload;
  // A stale capture ends quietly here, but one that goes stale inside save_rule_proposals comes
  // back as an error with its sentence.
  if (!is_capture_current(state, p.gen)) return StepEnd::Ended;
  if (auto same = rules::ensure_snapshot_unchanged(state, p.rules_snapshot); !same) {
    return std::unexpected(std::move(same.error()));
  }
  if (auto same = auth_coordinator::check_same_account(process_auth(), p.account); !same) {
    return std::unexpected(std::move(same.error()));
  }
  auto saved = save_rule_proposals(run.app, p.rules_snapshot, run.answer.rule_proposals, p.gen, p.account.generation);
  if (!saved) return std::unexpected(std::move(saved.error()));
  run.awaiting_approval = std::move(saved->awaiting_approval);
  run.already_active = std::move(saved->already_active);
  return StepEnd::Next;
}

StepResult recheck_after_save_row(OrganizerRun& run) {
  auto& state = run.app.state();
  if (!is_capture_current(state, run.payload.gen)) return StepEnd::Ended;
  auto same = rules::ensure_snapshot_unchanged(state, run.payload.rules_snapshot);
  if (same) return StepEnd::Next;
  // The capture may have ended while the rules were compared; without this second look an old
  // capture would report a failure.
  if (!is_capture_current(state, run.payload.gen)) return StepEnd::Ended;
  // With no rule saved there is nothing to review, so the run fails; matches in already_active
  // don't count.
  if (run.awaiting_approval.empty()) return std::unexpected(std::move(same.error()));
  return stop_rule_review(run, kRulesChangedReview, std::move(same.error()));
}

StepResult rule_summaries_row(OrganizerRun& run) {
  if (!run.reminder_declined) {
    if (auto notice = prompt::missing_reminder_notice(run.payload.transcript, run.answer)) {
      // The note outlives the summary: with a missing reminder and a saved rule, the summary ends
      // as the approval sentence and the note still tells of the reminder.
      run.payload.notes.push_back(std::move(*notice));
      run.answer.summary = std::string(kReminderNotSet);
    }
  }
  if (!run.awaiting_approval.empty()) {
    run.answer.summary = std::string(kRuleAwaitingApproval);
  } else if (!run.already_active.empty() && run.answer.actions.empty()) {
    // Used when the answer has no actions; with one create_task beside the matched rule, the
    // summary about the task stays.
    run.answer.summary = std::string(kRuleAlreadyActive);
  }
  return StepEnd::Next;
}

}  // namespace vantu::pipeline
