/*
 * Saves an organizer answer in one store transaction, guarded by two locks and by checks repeated
 * inside it. The step gathers the run's input, takes the store lock and then the commit lock, and
 * passes commit_capture hooks that ask again whether the capture may land. Success puts the
 * committed result into the run; failure returns the error or, when rules await approval, shows a
 * review card. Plan messages go through the same store call with account checks alone.
 */
#include "app/capture/apply/commit_step.h"

#include <chrono>
#include <optional>

#include "app/capture/apply/timings.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/run/run_state.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/prompt/checks.h"
#include "shared/platform_name.h"

namespace vantu::pipeline {

CommitLock lock_commit() { return std::make_unique<AccountLock>(process_auth()); }

std::expected<void, std::string> ensure_not_cancelled(lib::AppState& state, const AccountStamp& account,
                                                      std::uint64_t generation) {
  // Currency comes first, so a capture that is both cancelled and under another account reports
  // the cancellation.
  if (!is_capture_current(state, generation)) return std::unexpected(std::string(capture_history::kCaptureCancelled));
  return auth_coordinator::check_same_account(process_auth(), account);
}

store::CommitChecks commit_checks(const CaptureCancelCheck& check) {
  // Held as a pointer because capturing a reference with [=] would copy the whole AppState. The
  // account and generation are copied, so the hooks do not depend on `check`, which commit_step
  // passes as a temporary; the state itself must outlive them.
  lib::AppState* state = &check.state;
  AccountStamp account = check.account;
  std::uint64_t generation = check.generation;
  return store::CommitChecks{
      .after_begin = [=]() -> std::expected<void, std::string> {
        if (!is_capture_current(*state, generation)) {
          return std::unexpected(std::string(capture_history::kCaptureCancelled));
        }
        return auth_coordinator::check_same_account(process_auth(), account);
      },
      .before_commit = [=]() { return ensure_not_cancelled(*state, account, generation); },
  };
}

std::expected<store::CommittedCapture, std::string> commit_capture(store::Store& store,
                                                                   std::span<const store::Action> actions,
                                                                   const store::CaptureInput& input,
                                                                   store::TaskOrigin origin,
                                                                   const store::CaptureMeta& meta,
                                                                   const CaptureCancelCheck& check) {
  return store::commit_capture(store, actions, input, origin, meta, commit_checks(check));
}

std::expected<store::CommittedCapture, std::string> commit_plan_capture(
    store::Store& store, std::span<const store::Action> actions, const store::CaptureInput& input,
    store::TaskOrigin origin, const store::CaptureMeta& meta, const AccountStamp& account,
    store::PassedOverNotes passed_over) {
  // One callable serves both moments, and it owns its copy of the account.
  auto same = [account]() { return auth_coordinator::check_same_account(process_auth(), account); };
  return store::commit_capture(store, actions, input, origin, meta,
                               store::CommitChecks{same, same, std::move(passed_over)});
}

}  // namespace vantu::pipeline

// ---- Chain row 34 ----------------------------------------------------------

namespace vantu::pipeline {

inline constexpr std::string_view kCommitFailedReview =
    "The rule is saved for approval. Task changes could not be saved.";

StepResult commit_step(OrganizerRun& run) {
  auto& state = run.app.state();
  const auto& p = run.payload;
  // Taken before the locks, so db_ms includes the time spent waiting for them.
  auto started = std::chrono::steady_clock::now();

  std::vector<store::AnswerPair> answers;
  answers.reserve(p.answers.size());
  for (const auto& [question, answer] : p.answers) answers.push_back(store::AnswerPair{question, answer});
  // Caps the value before the signed cast: anything above INT64_MAX is stored as INT64_MAX instead
  // of wrapping to a negative time.
  constexpr auto kMax = static_cast<capture_recovery::SttMillis>(INT64_MAX);
  // db_ms is 0 because the transaction's length is unknown until it ends; the measured value goes
  // to run.db_ms. total_ms likewise stops at `started` and leaves the commit out.
  store::CaptureInput input{
      .transcript = p.transcript,
      .clip_text = p.clip_text,
      .had_image = p.clip_image_png_b64.has_value(),
      .had_screenshot = p.screenshot_jpeg_b64.has_value(),
      .summary = run.answer.summary,
      .audio = p.audio_wav,
      .answers = std::move(answers),
      .stt_ms = static_cast<std::int64_t>(p.stt_ms > kMax ? kMax : p.stt_ms),
      .llm_ms = static_cast<std::int64_t>(run.llm_ms),
      .db_ms = 0,
      .total_ms = static_cast<std::int64_t>(whole_ms(p.started, started)),
      .rule_usage = prompt::rule_usage(run.answer.used_rule_ids, p.rules_snapshot.effective),
  };
  store::CaptureMeta meta{
      .capture_id = p.capture_id,
      .platform = std::string(kPlatformName),
      .input_kind = p.input_kind,
      .owner_id = p.account.owner_uid,
      .created_at = p.created_at,
      .requires_recovery_row = true,
  };

  // Wrapped in an optional so the lock can be dropped partway through the function.
  std::optional<lib::Guarded<store::Store>::Locked> db(state.store.lock());
  // Checked after the wait for the store lock, during which a cancel may have arrived. It ends the
  // run without an error.
  if (!is_capture_current(state, p.gen)) return StepEnd::Ended;
  CommitLock commit_lock = lock_commit();
  if (auto same = auth_coordinator::check_same_account(process_auth(), p.account); !same) {
    commit_lock.reset();
    return std::unexpected(std::move(same.error()));
  }
  auto committed = commit_capture(**db, run.answer.actions, input, store::TaskOrigin::Voice, meta,
                                  CaptureCancelCheck{state, p.account, p.gen});
  if (!committed) {
    // With no rules awaiting approval, nothing from this run needs showing, so the plain error
    // goes back.
    if (run.awaiting_approval.empty()) {
      commit_lock.reset();
      return std::unexpected(std::move(committed.error()));
    }
    // The rules this run saved stay saved: the card says so, with the
    // commit's sentence, before the commit lock goes.
    db.reset();
    // The store lock is already released here, but the commit lock is still held, so no sign-in or
    // sign-out can land before the card is shown.
    auto shown = stop_rule_review(run, kCommitFailedReview, std::move(committed.error()));
    commit_lock.reset();
    return shown;
  }
  // Locks go in the reverse of the order they were taken.
  commit_lock.reset();
  db.reset();
  run.db_ms = whole_ms(started, std::chrono::steady_clock::now());
  run.committed = std::move(*committed);
  return StepEnd::Next;
}

}  // namespace vantu::pipeline
