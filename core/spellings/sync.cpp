/*
 * Brings the sync service's pages and answers into the local spelling tables, and hands out the
 * queued changes and the cursor that a sync needs. Pulled pages and push answers take the same
 * path: they are checked, then applied inside one savepoint that first reads the account's block,
 * and each record is merged by store_record. The cursor and the queue entry are updated only after
 * the records are stored, so a failure leaves both as they were. Blocking an account wipes its
 * rows and leaves a state row that later applies run into.
 */
#include "core/spellings/sync.h"

#include <algorithm>
#include <utility>

namespace vantu::spellings {

namespace {

// One queued change as stored; a missing body means a deletion.
struct OutboxRow {
  std::string op_id;
  std::string id;
  std::optional<std::string> body;
  std::optional<std::string> error;
};

// A missing body here means a tombstone. No row at all is a different case, which store_record
// sees as an empty optional around this type.
struct LocalRow {
  std::optional<std::string> body;
  std::uint64_t seq = 0;
};

// The block is read inside the savepoint, so a page that arrives after the account was blocked
// cannot refill the wiped tables. The cursor is written last: if one record fails, the whole page
// is undone and the next pull starts from the old cursor.
SpellingResult<void> apply_page_inside(store::Store& store, std::string_view uid, const PullResult& page) {
  if (auto block = read_block_state(store, uid); !block) return block;
  for (const Record& record : page.spellings) {
    if (auto stored = store_record(store, uid, record); !stored) return stored;
  }
  // Creates the state row on the first pull. On later pulls only the cursor changes, and the
  // stored block and error stay.
  auto cursor = store::execute(store,
                               "INSERT INTO learned_spelling_state(owner_id,cursor) VALUES(?,?) "
                               "ON CONFLICT(owner_id) DO UPDATE SET cursor=excluded.cursor",
                               owner_key(uid), static_cast<std::int64_t>(page.cursor));
  if (!cursor) return store::as_failure(cursor.error());
  return {};
}

SpellingResult<void> apply_answer_inside(store::Store& store, std::string_view uid, const PushResult& answer) {
  if (auto block = read_block_state(store, uid); !block) return block;
  auto queued = pending_operations(store, uid);
  if (!queued) return std::unexpected(std::move(queued.error()));
  auto change = std::find_if(queued->begin(), queued->end(),
                             [&](const PendingSpellingOperation& op) { return op.op_id == answer.op_id; });
  // Success, not an error, so the same answer arriving twice changes nothing the second time.
  if (change == queued->end()) return {};  // acknowledged, forgotten or dropped already

  // The answer is checked against the change that was actually queued. This must come before
  // front() below, which needs a non-empty list.
  if (auto checked = validate_push_result(answer, uid, change->operation()); !checked) {
    return std::unexpected(std::move(checked.error().message));
  }
  if (auto stored = store_record(store, uid, answer.spellings.front()); !stored) return stored;
  // Removes by op_id, not by spelling, so another change queued for the same spelling is still
  // sent. If the record was a deletion, store_record has already dropped the entry and this
  // removes nothing.
  auto removed = store::execute(store, "DELETE FROM learned_spelling_outbox WHERE owner_id=? AND op_id=?",
                                owner_key(uid), answer.op_id);
  if (!removed) return store::as_failure(removed.error());
  return {};
}

SpellingResult<void> block_inside(store::Store& store, std::optional<std::string_view> uid) {
  std::string owner = owner_key(uid);
  for (std::string_view sql : {std::string_view("DELETE FROM learned_spellings WHERE owner_id=?"),
                               std::string_view("DELETE FROM learned_spelling_outbox WHERE owner_id=?")}) {
    if (auto deleted = store::execute(store, sql, owner); !deleted) return store::as_failure(deleted.error());
  }
  // Links hold the raw uid, NULL when signed out. IS matches NULL, whereas = would match no
  // signed-out link.
  if (auto links = store::execute(store, "DELETE FROM task_capture_links WHERE owner_id IS ?", uid); !links) {
    return store::as_failure(links.error());
  }
  // The state row must outlive the wipe, since it carries the block. The message stored here is
  // the reason read_block_state later returns.
  auto state = store::execute(store,
                              "INSERT INTO learned_spelling_state(owner_id,blocked,error) VALUES(?,1,?) "
                              "ON CONFLICT(owner_id) DO UPDATE SET blocked=1,error=excluded.error,cursor=0",
                              owner, kDeletedMessage);
  if (!state) return store::as_failure(state.error());
  return {};
}

// Runs `body` inside "vantu_spellings"; any failure rolls all of it back.
template <class F>
SpellingResult<void> in_savepoint(store::Store& store, F&& body) {
  auto savepoint = store::begin_savepoint(store, kSpellingsSavepoint);
  if (!savepoint) return store::as_failure(savepoint.error());
  if (auto done = body(); !done) return done;
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

}  // namespace

// Checks the block alone; unlike ensure_current_owner, it does not ask whether the store is bound
// to this account.
SpellingResult<void> ensure_not_blocked(store::Store& store, std::optional<std::string_view> uid) {
  return read_block_state(store, uid);
}

// An account without a state row reads as 0, the same value a block resets the cursor to.
SpellingResult<std::uint64_t> read_cursor(store::Store& store, std::string_view uid) {
  auto cursor = store::query_optional(store, "SELECT cursor FROM learned_spelling_state WHERE owner_id=?",
                                      store::read_int64, owner_key(uid));
  if (!cursor) return store::as_failure(cursor.error());
  return static_cast<std::uint64_t>(cursor->value_or(0));
}

SpellingResult<std::vector<PendingSpellingOperation>> pending_operations(store::Store& store, std::string_view uid) {
  // "body IS NOT NULL" is 0 for a deletion and 1 for a body, so deletions go first and each group
  // keeps its queue order. A body with ordinal 1 and a deletion with ordinal 2 come out as
  // deletion, then body. At most 100 are returned at a time.
  auto rows = store::query_rows(
      store,
      "SELECT op_id,id,body,error FROM learned_spelling_outbox WHERE owner_id=? "
      "ORDER BY body IS NOT NULL,ordinal LIMIT 100",
      [](const store::Row& r) { return OutboxRow{r.text(0), r.text(1), r.opt_text(2), r.opt_text(3)}; },
      owner_key(uid));
  if (!rows) return store::as_failure(rows.error());
  std::vector<PendingSpellingOperation> out;
  out.reserve(rows->size());
  for (OutboxRow& row : *rows) {
    PendingSpellingOperation op{std::move(row.op_id), std::move(row.id), std::nullopt, std::move(row.error)};
    // Read, not checked: the body is checked when its acknowledgment arrives.
    if (row.body) {
      auto hint = deserialize_hint(*row.body);
      if (!hint) return std::unexpected(std::move(hint.error()));
      op.body = std::move(*hint);
    }
    out.push_back(std::move(op));
  }
  return out;
}

// Merges one service record into the local row. A record without a body turns the row into a
// tombstone whatever the local seq is.
SpellingResult<void> store_record(store::Store& store, std::string_view uid, const Record& record) {
  std::string owner = owner_key(uid);
  auto local = store::query_optional(
      store, "SELECT body,seq FROM learned_spellings WHERE owner_id=? AND id=?",
      [](const store::Row& r) { return LocalRow{r.opt_text(0), static_cast<std::uint64_t>(r.int64(1))}; }, owner,
      record.id);
  if (!local) return store::as_failure(local.error());

  std::optional<std::string> body;
  if (record.body) {
    if (!*local) {
      body = serialize_hint(*record.body);
    } else if ((*local)->body) {
      // The higher seq keeps its body, and a tie goes to the service. With local seq 7 and record
      // seq 5 the local body stays; with 5 and 5 the record's body is written.
      body = (*local)->seq > record.seq ? *(*local)->body : serialize_hint(*record.body);
    }
    // A local tombstone is never given a body again.
  }
  // The stored seq never goes down, even when the body is not taken: a tombstone at 4 that meets a
  // live record at 9 stays a tombstone, now at 9.
  std::uint64_t seq = *local ? std::max((*local)->seq, record.seq) : record.seq;

  auto written = store::execute(store,
                                "INSERT INTO learned_spellings(owner_id,id,body,seq) VALUES(?,?,?,?) "
                                "ON CONFLICT(owner_id,id) DO UPDATE SET body=excluded.body,seq=excluded.seq",
                                owner, record.id, body, static_cast<std::int64_t>(seq));
  if (!written) return store::as_failure(written.error());
  // Once the service reports a deletion, queued changes for that spelling are pointless and would
  // send it again. When a local tombstone meets a live record, the queue is left alone so that the
  // local deletion still goes out.
  if (!record.body) {
    auto dropped =
        store::execute(store, "DELETE FROM learned_spelling_outbox WHERE owner_id=? AND id=?", owner, record.id);
    if (!dropped) return store::as_failure(dropped.error());
  }
  return {};
}

// The whole page is checked against the stored cursor before the savepoint opens, so a page that
// does not pass writes nothing.
SpellingResult<void> apply_pull_page(store::Store& store, std::string_view uid, const PullResult& page) {
  auto cursor = read_cursor(store, uid);
  if (!cursor) return std::unexpected(std::move(cursor.error()));
  if (auto checked = validate_pull_page(page, uid, *cursor); !checked) {
    return std::unexpected(std::move(checked.error().message));
  }
  return in_savepoint(store, [&] { return apply_page_inside(store, uid, page); });
}

// An answer for another account is refused before the queue is read, because op ids are looked up
// under this uid's key.
SpellingResult<void> apply_push_result(store::Store& store, std::string_view uid, const PushResult& answer) {
  if (answer.user_id != uid) return std::unexpected(std::string(kForeignAckMessage));
  return in_savepoint(store, [&] { return apply_answer_inside(store, uid, answer); });
}

// Passing no error clears the stored one. The cursor and the block are not touched.
SpellingResult<void> record_sync_error(store::Store& store, std::string_view uid,
                                       std::optional<std::string_view> error) {
  auto written = store::execute(store,
                                "INSERT INTO learned_spelling_state(owner_id,error) VALUES(?,?) "
                                "ON CONFLICT(owner_id) DO UPDATE SET error=excluded.error",
                                owner_key(uid), error);
  if (!written) return store::as_failure(written.error());
  return {};
}

// Also works signed out, where the rows under the local owner key and the links without an owner
// are removed.
SpellingResult<void> block_account(store::Store& store, std::optional<std::string_view> uid) {
  return in_savepoint(store, [&] { return block_inside(store, uid); });
}

}  // namespace vantu::spellings
