/*
 * Applies a list of actions and writes everything that records them inside one immediate
 * transaction. The shorter `commit_capture` makes up the capture's identity and hands it to the
 * longer one, which does the work in a fixed order: checks, applying, summary, capture row,
 * history, task links, removal of the recovery row, commit. Every early return after the
 * transaction begins leaves it uncommitted, which is how a failure undoes the steps before it.
 */
#include "core/compose/capture_commit.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/store/action_json.h"
#include "core/actions/apply.h"
#include "core/history/local.h"
#include "core/history/capture_recovery.h"
#include "core/language/dictionary_intent_guard.h"
#include "core/base/ids.h"
#include "core/spellings/spellings.h"
#include "core/store/captures.h"
#include "shared/base/json.h"
#include "shared/summary_counts.h"

namespace vantu::store {
namespace {

// The answers become an array of two-element arrays in the order given, so one answer "yes" to
// "c1" is stored as [["c1","yes"]].
std::string answers_text(std::span<const AnswerPair> answers) {
  json::Value pairs = json::Value::array();
  for (const auto& a : answers) pairs.push_back(json::Value::array({a.id, a.answer}));
  return json::dump(pairs);
}

}  // namespace

// The inner SELECT is a scalar subquery, so the outer one yields a row even when no owner is
// recorded; its column is then NULL and reads as none. An error here is therefore a database
// failure, not a missing owner.
DbResult<std::optional<std::string>> read_owner_uid(Store& store) {
  return query_row(store, "SELECT (SELECT uid FROM project_access_owner WHERE id=1)",
                   [](const Row& r) { return r.opt_text(0); });
}

// EXISTS yields one row holding 0 or 1, so an unknown id is a plain false and not a no-row error.
DbResult<bool> capture_exists(Store& store, std::string_view id) {
  return query_row(
      store, "SELECT EXISTS(SELECT 1 FROM captures WHERE id=?)", [](const Row& r) { return r.flag(0); }, id);
}

std::optional<std::string> capture_summary_text(std::string_view summary, std::size_t actions, const Applied& applied) {
  return summary_counts::summary_text(summary, actions, count_applied_changes(applied));
}

// The origin outranks the image: a voice capture with an image is still recorded as voice.
std::string_view capture_input_kind(TaskOrigin origin, bool had_image) {
  if (origin == TaskOrigin::Mcp || origin == TaskOrigin::Voice) return task_origin_word(origin);
  return had_image ? "image" : "typed";
}

std::expected<CommittedCapture, std::string> commit_capture(Store& store, std::span<const Action> actions,
                                                            const CaptureInput& input, TaskOrigin origin,
                                                            const CommitChecks& checks) {
  // Read before the transaction too, so that a sign-in or sign-out recorded
  // while this call waits for the write lock is caught below.
  auto owner = read_owner_uid(store);
  if (!owner) return std::unexpected(sqlite_error_message(owner.error()));
  // The id is new, so no recovery row is demanded and the audio can come from `input`.
  CaptureMeta meta{
      .capture_id = ids::new_ulid(),
      .platform = std::string(kPlatformName),
      .input_kind = std::string(capture_input_kind(origin, input.had_image)),
      .owner_id = std::move(*owner),
      .created_at = std::nullopt,
      .requires_recovery_row = false,
  };
  return commit_capture(store, actions, input, origin, meta, checks);
}

std::expected<CommittedCapture, std::string> commit_capture(Store& store, std::span<const Action> actions,
                                                            const CaptureInput& input, TaskOrigin origin,
                                                            const CaptureMeta& meta, const CommitChecks& checks) {
  using Failure = std::unexpected<std::string>;
  auto db_failure = [](const DbError& e) { return Failure(sqlite_error_message(e)); };

  // A copy of its own, because the steps below may change the list, while the caller's span is
  // const.
  std::vector<Action> applied_actions(actions.begin(), actions.end());

  // Takes the write lock up front, so no other connection can change what the checks below read
  // before the commit.
  auto tx = begin_immediate(store);
  if (!tx) return db_failure(tx.error());
  if (checks.after_begin) {
    if (auto passed = checks.after_begin(); !passed) return Failure(std::move(passed.error()));
  }

  // Read with the answers, as the guard before it read them: a change the
  // user approved in an answer is requested.
  bool dictionary_skipped = false;
  if (origin == TaskOrigin::Voice) {
    const std::string words = dictionary_intent::transcript_with_answers(input.transcript, input.answers);
    // Runs before `apply_actions`, so whatever is taken out of the list is neither applied nor
    // written to the capture row.
    dictionary_skipped = !dictionary_intent::extract_unrequested_dictionary_actions(words, applied_actions).empty();
  }

  auto owner_now = read_owner_uid(store);
  if (!owner_now) return db_failure(owner_now.error());
  // Two absent owners compare equal, so a capture without an account passes; none against a
  // recorded uid, or two different uids, is refused.
  if (*owner_now != meta.owner_id) return Failure(std::string(kCaptureAccountChanged));

  auto exists = capture_exists(store, meta.capture_id);
  if (!exists) return db_failure(exists.error());
  // Stops a capture that is committed twice under one id from applying its actions a second time.
  if (*exists) return Failure(std::string(kCaptureAlreadyApplied));

  std::optional<std::vector<std::uint8_t>> audio;
  auto saved_audio = read_recovery_audio(store, meta.capture_id, meta.owner_id);
  // `input.audio` is used for the no-rows error alone. Any other error ends the commit, since
  // taking it for a missing row could lose the saved audio.
  if (saved_audio) {
    audio = std::move(*saved_audio);
  } else if (!saved_audio.error().is_no_rows()) {
    return db_failure(saved_audio.error());
  } else if (meta.requires_recovery_row) {
    return Failure(std::string(capture_recovery::kDiscardedOrApplied));
  } else {
    audio = input.audio;
  }

  std::vector<bool> changed;
  // Fills `changed` with one flag per action, in the order of `applied_actions`.
  auto applied = apply_actions(store, applied_actions, origin, &changed);
  if (!applied) return db_failure(applied.error());

  std::optional<std::string> summary = input.summary;
  if (summary) {
    if (auto replaced = capture_summary_text(*summary, applied_actions.size(), *applied)) summary = std::move(replaced);
  }
  std::vector<std::string> notes = applied->pipeline_notes;
  // With three actions and flags true, false, true, `made` is 2, which is less than 3, so the
  // caller is asked for notes and the summary becomes the sentence for 2 changes. An empty list
  // gives 0 < 0 and skips this.
  if (const auto made = static_cast<std::uint64_t>(std::count(changed.begin(), changed.end(), true));
      checks.passed_over && made < changed.size()) {
    auto told = checks.passed_over(applied_actions, changed);
    if (!told) return Failure(std::move(told.error()));
    summary = summary_counts::changed_sentence(made);
    notes.insert(notes.end(), std::make_move_iterator(told->begin()), std::make_move_iterator(told->end()));
  }
  // Comes after both other replacements so that it wins over them; the notes gathered so far are
  // kept.
  if (dictionary_skipped) summary = std::string(dictionary_intent::kSkippedSummary);
  // This view points into `summary`, which must not be changed or moved before the row below is
  // built.
  std::optional<std::string_view> summary_view;
  if (summary) summary_view = *summary;

  NewCapture row{
      .id = meta.capture_id,
      .transcript = input.transcript,
      .clip_text = input.clip_text,
      .had_image = input.had_image,
      .had_screenshot = input.had_screenshot,
      .summary = summary_with_notes(summary_view, notes),
      .stt_ms = input.stt_ms,
      .llm_ms = input.llm_ms,
      .db_ms = input.db_ms,
      .total_ms = input.total_ms,
      .actions_json = {},
      .answers_json = input.answers.empty() ? std::nullopt : std::optional(answers_text(input.answers)),
      .audio_wav = std::move(audio),
      .rule_usage_json =
          input.rule_usage ? std::optional(rules::serialize_rule_usage(*input.rule_usage)) : std::nullopt,
      .created_at = meta.created_at,
  };
  row.actions_json.reserve(128);
  // Written after `apply_actions`, so the stored actions carry what undo needs.
  write_actions_json(row.actions_json, applied_actions);
  if (auto inserted = insert_capture(store, row); !inserted) return db_failure(inserted.error());

  if (auto recorded =
          capture_history::record_local_capture(store, meta.capture_id, meta.owner_id, meta.platform, meta.input_kind);
      !recorded) {
    return Failure(std::move(recorded.error()));
  }

  std::optional<std::string_view> uid;
  if (meta.owner_id) uid = *meta.owner_id;
  if (auto linked = spellings::link_task_to_capture(
          store, spellings::CaptureContext{meta.capture_id, uid, meta.input_kind}, applied_actions);
      !linked) {
    return Failure(std::move(linked.error()));
  }

  // Must follow the reading of the saved audio above. Sharing the transaction means the saved copy
  // disappears only together with the capture row's arrival. A DELETE that matches no row succeeds
  // in SQL, so a capture without a saved copy passes too.
  if (auto r = execute(store, "DELETE FROM capture_recovery WHERE id=?", meta.capture_id); !r) {
    return db_failure(r.error());
  }
  // The last point at which the caller can still have everything rolled back.
  if (checks.before_commit) {
    if (auto passed = checks.before_commit(); !passed) return Failure(std::move(passed.error()));
  }
  if (auto committed = tx->commit(); !committed) return db_failure(committed.error());

  // The results are moved out only now, as the steps above still read them. This `summary` lacks
  // the notes that the stored row has.
  return CommittedCapture{std::move(*applied), meta.capture_id, std::move(applied_actions), std::move(changed),
                          std::move(summary)};
}

}  // namespace vantu::store
