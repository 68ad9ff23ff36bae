/*
 * Learns spellings from corrected task titles, forgets them, and lists them for prompts and for
 * display. A capture is first linked to the tasks it created; a later title correction finds that
 * capture, compares both titles with its transcript and stores the resulting hint. Learning and
 * forgetting each run inside a savepoint, so the spelling row and its outbox entry change
 * together. Rows are kept per owner key, and a forgotten spelling stays as a row with a NULL body,
 * which blocks learning it again.
 */
#include "core/spellings/spellings.h"

#include <utility>

#include "core/base/ids.h"
#include "shared/spelling_extraction.h"

namespace vantu::spellings {

namespace {

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// A stored body read and checked; the reader's or the check's sentence when
// it is not a valid hint.
SpellingResult<Hint> read_checked_hint(std::string_view body) {
  // Parsing and validation fail with different error types; both are reduced here to a plain
  // sentence.
  auto hint = deserialize_hint(body);
  if (!hint) return std::unexpected(std::move(hint.error()));
  if (auto checked = validate_hint(*hint); !checked) return std::unexpected(std::move(checked.error().message));
  return std::move(*hint);
}

// The capture that created a task, and the transcript it first heard.
struct SourceCapture {
  std::string id;
  std::string transcript;
};

// Relies on all three source queries selecting the id first and the transcript second.
SourceCapture read_source(const store::Row& row) { return SourceCapture{row.text(0), row.text(1)}; }

// The owner is compared with IS because it may be NULL when nobody is signed in, and = never
// matches NULL. The title stored with the link must equal the title before the correction, and an
// undone capture does not count.
constexpr std::string_view kLinkedSourceSql =
    "SELECT c.id,COALESCE(c.original_transcript,c.transcript) FROM task_capture_links l\n"
    "        JOIN captures c ON c.id=l.capture_id JOIN capture_local_meta m ON m.capture_id=c.id\n"
    "        WHERE l.task_id=? AND l.owner_id IS ? AND m.owner_id IS ? AND l.input_kind='voice' AND "
    "m.input_kind='voice'\n"
    "        AND l.source_title=? AND c.undone_at IS NULL";

// Malformed action JSON is replaced by an empty array, since json_each would otherwise fail the
// whole query. Two rows are enough to tell a single match from an ambiguous one, so the limit is
// 2.
constexpr std::string_view kLocalActionsSourceSql =
    "SELECT c.id,COALESCE(c.original_transcript,c.transcript) FROM captures c JOIN capture_local_meta m ON "
    "m.capture_id=c.id,\n"
    "        json_each(CASE WHEN json_valid(c.actions_json) THEN c.actions_json ELSE '[]' END) a\n"
    "        WHERE m.owner_id IS ? AND m.input_kind='voice' AND c.undone_at IS NULL\n"
    "        AND json_extract(a.value,'$.type')='create_task' AND json_extract(a.value,'$.created_id')=?\n"
    "        AND json_extract(a.value,'$.title')=? LIMIT 2";

// Here actions_json is a field inside the body, so it is extracted first and then parsed as JSON
// itself; a missing or malformed one counts as an empty list. Captures that were undone or carry
// an error message are left out.
constexpr std::string_view kHistorySourceSql =
    "SELECT h.id,COALESCE(json_extract(h.body,'$.original_transcript'),json_extract(h.body,'$.transcript')) FROM "
    "capture_history h,\n"
    "        json_each(CASE WHEN json_valid(json_extract(h.body,'$.actions_json')) THEN "
    "json_extract(h.body,'$.actions_json') ELSE '[]' END) s\n"
    "        WHERE h.owner_id=? AND json_extract(h.body,'$.input_kind')='voice' AND "
    "json_extract(h.body,'$.undone_at') IS NULL\n"
    "        AND json_extract(h.body,'$.error_message') IS NULL AND json_extract(s.value,'$.type')='create_task'\n"
    "        AND json_extract(s.value,'$.created_id')=? AND json_extract(s.value,'$.title')=? LIMIT 2";

// The task's current project decides; the project saved in the hint is used only when the task
// lookup yields none. Projects excluded from AI or not editable are filtered before the limit, so
// their spellings do not use up the 20 places. Equal times are ordered by id.
constexpr std::string_view kPromptSql =
    "SELECT s.body FROM learned_spellings s WHERE s.owner_id=? AND s.body IS NOT NULL\n"
    "        AND EXISTS(SELECT 1 FROM projects p JOIN project_access a ON a.project_id=p.id\n"
    "          WHERE p.id=COALESCE((SELECT project_id FROM tasks WHERE "
    "id=json_extract(s.body,'$.source_task_id')),json_extract(s.body,'$.source_project_id'))\n"
    "          AND p.ai_excluded=0 AND a.can_edit=1)\n"
    "        ORDER BY json_extract(s.body,'$.created_at') DESC,s.id LIMIT 20";

// The voice capture that created the task with `title_before`: its link
// first, then a single local capture whose action list made it, then (signed
// in) a single capture of the account's history. None when no source or more
// than one qualifies.
SpellingResult<std::optional<SourceCapture>> find_source_capture(store::Store& store,
                                                                 std::optional<std::string_view> uid,
                                                                 std::string_view task_id,
                                                                 std::string_view title_before) {
  using Found = std::optional<SourceCapture>;
  // The uid is passed twice, once for the link's owner and once for the capture's.
  auto linked = store::query_optional(store, kLinkedSourceSql, read_source, task_id, uid, uid, title_before);
  if (!linked) return store::as_failure(linked.error());
  if (*linked) return std::move(*linked);

  auto local = store::query_rows(store, kLocalActionsSourceSql, read_source, uid, task_id, title_before);
  if (!local) return store::as_failure(local.error());
  if (local->size() == 1) return Found(std::move(local->front()));
  // Two local matches end the search with none; history is not asked to break the tie. It is asked
  // only when local captures gave no match and an account is signed in.
  if (local->size() > 1 || !uid) return Found();

  // History rows are matched by the bare uid, not by the prefixed owner key.
  auto history = store::query_rows(store, kHistorySourceSql, read_source, *uid, task_id, title_before);
  if (!history) return store::as_failure(history.error());
  if (history->size() == 1) return Found(std::move(history->front()));
  return Found();
}

struct TaskRow {
  std::string title;
  std::string project_id;
};

// Every step of learning after the savepoint is open; false when nothing is
// learned, which the caller still releases.
SpellingResult<bool> learn_inside(store::Store& store, std::optional<std::string_view> uid, std::string_view task_id,
                                  std::string_view title_before, std::string_view title_after,
                                  std::string_view created_at) {
  // Runs before any other read or write, so a changed or blocked account stops everything that
  // follows.
  if (auto owner = ensure_current_owner(store, uid); !owner) return std::unexpected(std::move(owner.error()));

  auto task = store::query_optional(
      store, "SELECT title,project_id FROM tasks WHERE id=?",
      [](const store::Row& r) { return TaskRow{r.text(0), r.text(1)}; }, task_id);
  if (!task) return store::as_failure(task.error());
  // The task must still carry the corrected title. If title_after is "Call John" but the row by
  // now says "Call Joan", nothing is learned.
  if (!*task || (*task)->title != title_after) return false;

  auto source = find_source_capture(store, uid, task_id, title_before);
  if (!source) return std::unexpected(std::move(source.error()));
  if (!*source) return false;

  auto extracted = extraction::extract_spelling(title_before, title_after, (*source)->transcript);
  if (!extracted) return false;

  Hint hint{std::move(extracted->heard),
            std::move(extracted->written),
            std::move(extracted->context),
            std::string(task_id),
            std::move((*source)->id),
            std::move((*task)->project_id),
            std::string(created_at)};
  // An invalid hint is an error here, not a quiet false. It must not be stored, because the list
  // readers fail as a whole on one invalid body.
  if (auto checked = validate_hint(hint); !checked) return std::unexpected(std::move(checked.error().message));

  // Built from the heard and written forms only, so the same pair corrected in another task gives
  // the same id.
  std::string id = spelling_id(hint.heard, hint.written);
  std::string owner = owner_key(uid);
  auto exists = spelling_exists(store, owner, id);
  if (!exists) return store::as_failure(exists.error());
  // Forgotten rows count as existing too, so a spelling the user has forgotten is not learned
  // again from a later correction.
  if (*exists) return false;
  auto count = count_active_spellings(store, owner);
  if (!count) return store::as_failure(count.error());
  // Comes after the existence check, so repeating a known spelling in a full list returns false
  // instead of this error. Forgotten rows take no place: with 3 active and 2 forgotten, the count
  // is 3.
  if (*count >= kMaxLearnedSpellings) return fail(kFullMessage);

  std::string body = serialize_hint(hint);
  auto inserted = store::execute(store, "INSERT INTO learned_spellings(owner_id,id,body) VALUES(?,?,?)", owner, id,
                                 body);
  if (!inserted) return store::as_failure(inserted.error());
  // Queues the same body that was just stored. A failure here is returned as an error, so the
  // caller's savepoint undoes the insert as well.
  if (auto queued = queue_operation(store, uid, id, body); !queued) return std::unexpected(std::move(queued.error()));
  return true;
}

SpellingResult<void> forget_inside(store::Store& store, std::optional<std::string_view> uid,
                                   std::string_view spelling_id) {
  if (auto owner = ensure_current_owner(store, uid); !owner) return owner;
  std::string owner = owner_key(uid);
  auto row = store::query_optional(
      store, "SELECT body FROM learned_spellings WHERE owner_id=? AND id=?",
      [](const store::Row& r) { return r.opt_text(0); }, owner, spelling_id);
  if (!row) return store::as_failure(row.error());
  // The outer optional says whether a row exists, the inner one whether it has a body. Only a row
  // with a NULL body ends here; an id with no row goes on and gets a forgotten row of its own.
  if (*row && !**row) return {};  // forgotten already

  // Keeps the row and clears its body instead of deleting it, because the existence check in
  // learning depends on the row. On conflict, seq keeps its value.
  auto tombstone = store::execute(store,
                                  "INSERT INTO learned_spellings(owner_id,id,body) VALUES(?,?,NULL) "
                                  "ON CONFLICT(owner_id,id) DO UPDATE SET body=NULL",
                                  owner, spelling_id);
  if (!tombstone) return store::as_failure(tombstone.error());
  // Removes this id's earlier queued entries before the removal is queued, so a waiting body does
  // not remain beside it. It must come first, or it would delete the new entry as well.
  auto dropped =
      store::execute(store, "DELETE FROM learned_spelling_outbox WHERE owner_id=? AND id=?", owner, spelling_id);
  if (!dropped) return store::as_failure(dropped.error());
  // A missing body is what marks the queued entry as a removal.
  return queue_operation(store, uid, spelling_id, std::nullopt);
}

}  // namespace

std::string db_message(const store::DbError& error) { return store::sqlite_error_message(error); }

// Leaves out forgotten rows, unlike spelling_exists, which counts them.
store::DbResult<std::int64_t> count_active_spellings(store::Store& store, std::string_view owner) {
  return store::query_row(store, "SELECT COUNT(*) FROM learned_spellings WHERE owner_id=? AND body IS NOT NULL",
                          store::read_int64, owner);
}

store::DbResult<bool> spelling_exists(store::Store& store, std::string_view owner, std::string_view spelling_id) {
  return store::query_row(
      store, "SELECT EXISTS(SELECT 1 FROM learned_spellings WHERE owner_id=? AND id=?)",
      [](const store::Row& r) { return r.flag(0); }, owner, spelling_id);
}

SpellingResult<void> link_task_to_capture(store::Store& store, const CaptureContext& capture,
                                          std::span<const store::Action> actions) {
  for (const store::Action& action : actions) {
    const auto* created = action.get_if<store::Action::CreateTask>();
    // Other kinds of action, and task creations without an id, leave no link.
    if (created == nullptr || !created->created_id) continue;
    // Selecting from tasks copies the title as it stands now, which the later lookup compares with
    // the title before a correction. A task that is not in the table adds no row, and a task
    // already linked keeps its first link.
    auto linked = store::execute(store,
                                 "INSERT OR IGNORE INTO task_capture_links(task_id,capture_id,owner_id,input_kind,"
                                 "source_title) SELECT id,?,?,?,title FROM tasks WHERE id=?",
                                 capture.capture_id, capture.uid, capture.input_kind, *created->created_id);
    if (!linked) return store::as_failure(linked.error());
  }
  return {};
}

SpellingResult<void> ensure_current_owner(store::Store& store, std::optional<std::string_view> uid) {
  // The inner select stands as a value, so a row comes back even when no owner is recorded; its
  // column is then NULL.
  auto bound = store::query_row(
      store, "SELECT (SELECT uid FROM project_access_owner WHERE id=1)",
      [](const store::Row& r) { return r.opt_text(0); });
  if (!bound) return store::as_failure(bound.error());
  // Both absent counts as the same owner. A recorded "u1" with no uid, or with "u2", does not
  // match.
  bool same = bound->has_value() == uid.has_value() && (!uid || **bound == *uid);
  if (!same) return fail(kAccountChangedMessage);
  return read_block_state(store, uid);
}

SpellingResult<void> read_block_state(store::Store& store, std::optional<std::string_view> uid) {
  struct State {
    bool blocked;
    std::optional<std::string> error;
  };
  auto state = store::query_optional(
      store, "SELECT blocked,error FROM learned_spelling_state WHERE owner_id=?",
      [](const store::Row& r) { return State{r.flag(0), r.opt_text(1)}; }, owner_key(uid));
  if (!state) return store::as_failure(state.error());
  // No state row means not blocked, and an error text stored without the blocked flag does not
  // refuse the owner.
  if (!*state || !(*state)->blocked) return {};
  // A blocked owner always gets a sentence, the stored one or the default.
  return std::unexpected((*state)->error.value_or(std::string(kDeletedMessage)));
}

SpellingResult<bool> learn_from_title_correction(store::Store& store, std::optional<std::string_view> uid,
                                                 std::string_view task_id, std::string_view title_before,
                                                 std::string_view title_after, std::string_view created_at) {
  // Opened before the first check, so the checks and both writes lie within one savepoint.
  auto savepoint = store::begin_savepoint(store, kSpellingsSavepoint);
  if (!savepoint) return store::as_failure(savepoint.error());
  auto learned = learn_inside(store, uid, task_id, title_before, title_after, created_at);
  if (!learned) return learned;  // the guard rolls back
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return learned;
}

SpellingResult<void> forget_spelling(store::Store& store, std::optional<std::string_view> uid,
                                     std::string_view spelling_id) {
  // Refuses a malformed id before the savepoint, so such a call touches no table.
  if (!is_spelling_id(spelling_id)) return fail(kInvalidSpellingIdMessage);
  auto savepoint = store::begin_savepoint(store, kSpellingsSavepoint);
  if (!savepoint) return store::as_failure(savepoint.error());
  // Returning without a release undoes the cleared body and the deleted outbox entries together.
  if (auto forgotten = forget_inside(store, uid, spelling_id); !forgotten) return forgotten;
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

SpellingResult<void> queue_operation(store::Store& store, std::optional<std::string_view> uid,
                                     std::string_view spelling_id, std::optional<std::string_view> body) {
  // Signed out, there is no account to queue for; the local change stands alone and this counts as
  // success.
  if (!uid) return {};
  // Each call makes a fresh operation id, as the table allows an owner only one row per op_id.
  auto queued = store::execute(store, "INSERT INTO learned_spelling_outbox(owner_id,op_id,id,body) VALUES(?,?,?,?)",
                               owner_key(uid), ids::new_ulid(), spelling_id, body);
  if (!queued) return store::as_failure(queued.error());
  return {};
}

// Refuses a changed or blocked account, which list_spellings does not.
SpellingResult<std::vector<PromptSpelling>> list_for_prompt(store::Store& store,
                                                            std::optional<std::string_view> uid) {
  if (auto owner = ensure_current_owner(store, uid); !owner) return std::unexpected(std::move(owner.error()));
  auto bodies = store::query_rows(store, kPromptSql, store::read_text, owner_key(uid));
  if (!bodies) return store::as_failure(bodies.error());
  std::vector<PromptSpelling> out;
  out.reserve(bodies->size());
  for (const std::string& body : *bodies) {
    auto hint = read_checked_hint(body);
    // One unreadable or invalid stored body fails the whole list instead of being skipped.
    if (!hint) return std::unexpected(std::move(hint.error()));
    out.push_back(PromptSpelling{std::move(hint->heard), std::move(hint->written), std::move(hint->context)});
  }
  return out;
}

// Newest first, with the id deciding between equal times so the order stays stable. It checks
// neither the signed-in account nor the blocked flag.
SpellingResult<std::vector<ListedSpelling>> read_spellings(store::Store& store, std::optional<std::string_view> uid) {
  auto rows = store::query_rows(
      store,
      "SELECT id,body FROM learned_spellings WHERE owner_id=? AND body IS NOT NULL "
      "ORDER BY json_extract(body,'$.created_at') DESC,id LIMIT 500",
      [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); }, owner_key(uid));
  if (!rows) return store::as_failure(rows.error());
  std::vector<ListedSpelling> out;
  out.reserve(rows->size());
  for (auto& [id, body] : *rows) {
    auto hint = read_checked_hint(body);
    if (!hint) return std::unexpected(std::move(hint.error()));
    out.push_back(ListedSpelling{std::move(id), std::move(*hint)});
  }
  return out;
}

// Does not call ensure_current_owner, so a blocked account still gets its spellings together with
// the stored error.
SpellingResult<LearnedSpellingList> list_spellings(store::Store& store, std::optional<std::string_view> uid) {
  std::string owner = owner_key(uid);
  auto error = store::query_optional(
      store, "SELECT error FROM learned_spelling_state WHERE owner_id=?",
      [](const store::Row& r) { return r.opt_text(0); }, owner);
  if (!error) return store::as_failure(error.error());
  auto pending = store::query_row(store, "SELECT COUNT(*) FROM learned_spelling_outbox WHERE owner_id=?",
                                  store::read_int64, owner);
  if (!pending) return store::as_failure(pending.error());
  auto spellings = read_spellings(store, uid);
  if (!spellings) return std::unexpected(std::move(spellings.error()));

  LearnedSpellingList list;
  // Carries the bare uid, "u1" and not "user:u1"; signed out, it stays empty.
  if (uid) list.owner = std::string(*uid);
  list.spellings = std::move(*spellings);
  list.pending = *pending;
  // A missing state row and a row with a NULL error both leave the list without an error.
  if (*error) list.error = std::move(**error);
  return list;
}

}  // namespace vantu::spellings
