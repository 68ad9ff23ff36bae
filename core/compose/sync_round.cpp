/*
 * Runs one sync round between the local store and a transport. run_round enrols new projects,
 * publishes folders and AI exclusions, then takes the listed projects one at a time through claim,
 * upload, push, recovery and pull, and last settles operations set aside earlier. The store may
 * change while a service call is under way, so the account, and where it matters the right to
 * edit, are checked again before an answer is written down. A failure inside one project is listed
 * in the shared report and the next project still runs, while a change of account ends the round.
 */
#include "core/compose/sync_round.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

#include "core/permissions/blocked_recovery.h"
#include "core/sync/outbox.h"
#include "core/permissions/permissions.h"
#include "core/store/attachments.h"
#include "core/permissions/roles.h"
#include "core/sync/sharing.h"
#include "core/sync/schema.h"
#include "core/sync/set_aside.h"

namespace vantu::sync {

namespace {

using store::Store;
using sync_types::Op;
using sync_types::StoredOp;

// The one claim failure after which claim still gives the project a cursor and lets it go on.
constexpr int kNotFound = 404;

// A log position as the store keeps it; a position past what a signed
// integer holds reads as the largest, so a cursor can only move forward.
std::int64_t position_of(std::uint64_t seq) {
  // The smaller value is taken while both are still unsigned, so the cast cannot come out
  // negative: 9223372036854775808 becomes 9223372036854775807, and 42 stays 42.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(seq, kMax));
}

// Writes a remote operation for permission recovery, which wants no counts.
std::expected<void, std::string> apply_remote_op(Store& store, std::string_view project_id, const Op& op) {
  // apply_op needs a report to fill in. recover adds the total that recovery itself returns to the
  // round's report, so these counts are let go.
  store::ApplyReport ignored;
  return store::apply_op(store, project_id, op, ignored);
}

// The page counters that reach the round's report.
void add_page(SyncReport& report, const store::ApplyReport& page) {
  // Called once for each page pull applies; 2 tasks applied and 1 deleted add 3 to task_changes.
  // The occurrence re-pull does not come through here: sync_project adds its count to
  // occurrence_changes itself.
  report.task_changes += page.tasks_applied + page.tasks_deleted;
  report.project_changes += page.projects_applied;
  report.unknown_fields += page.fields_ignored;
  report.already_applied += page.ops_already_applied;
  report.files_orphaned += page.attachments_orphaned;
  report.files_pending_download += page.attachments_applied;
  report.files_removed += page.attachments_deleted;
  report.comment_changes += page.comments_applied + page.comments_deleted;
  report.occurrence_changes += page.occurrences_changed;
}

// The round over one store and one transport; each step takes the store's
// mutex for its short sections and releases it before any service call.
class Round {
 public:
  // Keeps references only, so the mutex, the store and the transport must outlive the round.
  Round(std::mutex& mutex, Store& store, SyncTransport& transport)
      : mutex_(mutex), store_(store), transport_(transport) {}

  // Handed out as mutable because run_round adds failures to it, compares its counters around each
  // project and finally moves it out.
  SyncReport& report() { return report_; }

  void publish_placements();
  void publish_ai_exclusions();
  std::expected<std::vector<std::string>, std::string> projects();
  // The project's work; the error is the project's failure. Failures that let
  // the project go on are listed in the report directly.
  std::expected<void, std::string> sync_project(const std::string& project_id);
  void settle_set_aside(const std::set<std::string, std::less<>>& quiet_projects);

 private:
  // Claims a project that has no cursor yet; answers whether its uploads may run.
  std::expected<bool, std::string> claim(const std::string& project_id);
  std::expected<void, std::string> upload_attachments(const std::string& project_id);
  // A project deleted on this device: no `projects` row, and its tombstone.
  std::expected<bool, std::string> deleted_here(const std::string& project_id);
  // Whether the project has its cursor, the mark of an answered claim.
  std::expected<bool, std::string> enrolled(const std::string& project_id);
  // Drops what a project deleted before it ever reached the service queued.
  std::expected<void, std::string> drop_never_sent(const std::string& project_id);
  // `deleted` pushes a project deleted here, which has no row left to be
  // editable: the batch need only still be queued.
  std::expected<void, std::string> push(const std::string& project_id, bool deleted = false);
  // A project deleted here that the service knew: its queued deletes wait
  // for a pass after the delete to read the service's count of its other
  // members; with none they go, with some they never do.
  std::expected<void, std::string> push_deleted(const std::string& project_id);
  std::expected<void, std::string> recover(const std::string& project_id, const std::string& owner);
  std::expected<void, std::string> pull(const std::string& project_id, const std::string& owner);

  std::mutex& mutex_;
  Store& store_;
  SyncTransport& transport_;
  // Adds up over all projects of the round and is never reset between them; what one project did
  // can only be told from the difference before and after it.
  SyncReport report_;
};

// Copies the pending list under the mutex and then publishes without holding it. A list that
// cannot be read leaves nothing to publish this round and is not a failure of the round.
void Round::publish_placements() {
  std::vector<store::PendingPlacement> pending;
  {
    auto lock = lock_store(mutex_);
    if (auto listed = store::pending_placements(store_)) pending = std::move(*listed);
  }
  for (const auto& placement : pending) {
    // Three answers are possible: an error, false for a project the service has not enrolled, and
    // true. Only true marks the placement as published; after the other two it is left as it was,
    // for a later round.
    auto published = transport_.publish_placement(placement.project_id, placement.folder);
    // Recording a placement for an account that is no longer signed in would
    // hide it from the next one; the round ends at its next account check.
    if (!transport_.account_unchanged()) return;
    if (!published) {
      fmt::print(stderr, "sync: could not publish where {} is filed ({})\n", placement.project_id, published.error());
    } else if (!*published) {
      fmt::print(stderr, "sync: {} is not enrolled yet, will publish its folder next round\n", placement.project_id);
    } else {
      auto lock = lock_store(mutex_);
      // Records the folder that was sent, not a fresh read, since the row may have changed while
      // the mutex was free. No folder is passed on as an empty optional.
      std::optional<std::string_view> folder;
      if (placement.folder) folder = *placement.folder;
      (void)store::mark_placement_published(store_, placement.project_id, folder);
    }
  }
}

// Works as publish_placements does: list under the mutex, publish without it, and mark only what
// the service accepted. The account check after each call comes before the marking, so one
// account's answer is not recorded for the next.
void Round::publish_ai_exclusions() {
  std::vector<store::PendingAiExclusion> pending;
  {
    auto lock = lock_store(mutex_);
    if (auto listed = store::pending_ai_exclusions(store_)) pending = std::move(*listed);
  }
  for (const auto& exclusion : pending) {
    auto published = transport_.publish_ai_exclusion(exclusion.project_id, exclusion.excluded);
    if (!transport_.account_unchanged()) return;
    if (!published) {
      fmt::print(stderr, "sync: could not publish the AI exclusion for {} ({})\n", exclusion.project_id,
                 published.error());
    } else if (!*published) {
      fmt::print(stderr, "sync: {} is not enrolled yet, will publish its AI exclusion next round\n",
                 exclusion.project_id);
    } else {
      auto lock = lock_store(mutex_);
      (void)store::mark_ai_exclusion_published(store_, exclusion.project_id, exclusion.excluded);
    }
  }
}

// Joins two lists: shared projects, and projects with queued changes that belong to the current
// account or to nobody. The second brings in a project deleted here, which has no row in projects.
// A project the account was removed from is left out of the first list, but can still come in
// through its queued changes. UNION drops repeats, and the ids come back sorted, so M is synced
// before P and P before S.
std::expected<std::vector<std::string>, std::string> Round::projects() {
  // Another account's project that no pass claimed yet waits for its
  // maker, with everything queued in it.
  static const std::string sql =
      "SELECT id FROM projects WHERE shared = 1 AND id NOT IN (SELECT project_id FROM project_permissions WHERE role "
      "= 'removed' AND owner_id = (SELECT owner_id FROM project_access_current_owner)) AND NOT " +
      store::made_by_another_account("id") +
      " UNION SELECT DISTINCT project_id FROM outbox WHERE (owner_id IS NULL OR owner_id = (SELECT owner_id FROM "
      "project_access_current_owner)) AND NOT " +
      store::made_by_another_account("project_id") + " ORDER BY 1";
  auto lock = lock_store(mutex_);
  auto ids = store::query_rows(store_, sql, store::read_text);
  if (!ids) return std::unexpected(store::sqlite_error_message(ids.error()));
  return std::move(*ids);
}

// Both halves are needed. A missing row alone may be a project this device never had, and a
// tombstone beside an existing row does not count as deleted.
std::expected<bool, std::string> Round::deleted_here(const std::string& project_id) {
  auto lock = lock_store(mutex_);
  auto gone = store::query_row(store_,
                               "SELECT NOT EXISTS(SELECT 1 FROM projects WHERE id = ?1) AND "
                               "EXISTS(SELECT 1 FROM deleted_projects WHERE project_id = ?1)",
                               store::read_int64, project_id);
  if (!gone) return std::unexpected(store::sqlite_error_message(gone.error()));
  return *gone != 0;
}

// Takes one project through its steps in a fixed order. Push comes before recover because a push
// the service refuses blocks the queued changes, and recover can then deal with them in the same
// pass.
std::expected<void, std::string> Round::sync_project(const std::string& project_id) {
  if (!transport_.account_unchanged()) return std::unexpected(std::string(kRoundAccountChanged));

  // What a project deleted here still has queued is its last word (the
  // deletes of its tasks, made while it was editable), so it goes out once
  // a pass has read that nobody else is in it (push_deleted); with
  // no row to be read-only, setting it aside would keep it for good and
  // recovery would write into a project that is gone. Nothing is pulled
  // into it either.
  // One that never reached the service (no cursor: no claim ever answered)
  // has nobody to tell, and claiming it now would hand the account's other
  // devices a project that is gone.
  auto gone = deleted_here(project_id);
  if (!gone) return std::unexpected(gone.error());
  if (*gone) {
    auto known = enrolled(project_id);
    if (!known) return std::unexpected(known.error());
    if (!*known) return drop_never_sent(project_id);
    return push_deleted(project_id);
  }

  std::string owner;
  {
    auto lock = lock_store(mutex_);
    // Runs before anything is uploaded or pushed, so changes the account may no longer make are
    // blocked first. The returned list is not used here; recover asks for it again.
    if (auto blocked = permissions::block_project_changes(store_, project_id, false); !blocked) {
      return std::unexpected(blocked.error());
    }
    auto current = permissions::current_owner_id(store_);
    if (!current) return std::unexpected(store::sqlite_error_message(current.error()));
    // The account is read once and handed to the later steps. apply_pulled_ops compares it with
    // the store's current owner before each batch, so operations fetched for one account are not
    // written under another.
    owner = std::move(*current);
  }

  auto may_upload = claim(project_id);
  if (!may_upload) return std::unexpected(may_upload.error());
  // A claim that failed only skips the uploads; its failure is already in the report, and push,
  // recover and pull still run.
  if (*may_upload) {
    if (auto uploaded = upload_attachments(project_id); !uploaded) return uploaded;
  }
  if (auto pushed = push(project_id); !pushed) return pushed;
  if (auto recovered = recover(project_id, owner); !recovered) return recovered;

  std::int64_t cursor = 0;
  {
    auto lock = lock_store(mutex_);
    auto read = read_cursor(store_, project_id);
    if (!read) return std::unexpected(read.error());
    cursor = *read;
  }
  // A cursor at 0 means pull will read the log from its start, occurrences included, so there is
  // nothing to fetch again and the re-pull is only recorded as done. With a cursor of 57 the
  // occurrences are fetched again from position 0. An error is listed but does not keep the
  // ordinary pull from running.
  auto repulled = repull_occurrences_once(mutex_, store_, project_id, cursor > 0, transport_, owner);
  if (repulled) {
    report_.occurrence_changes += *repulled;
  } else {
    report_.failures.emplace_back(project_id, repulled.error());
  }
  return pull(project_id, owner);
}

// Looks for the row, not its value: ensure_cursor writes 0, so a project that was claimed but has
// pulled nothing yet is enrolled. read_cursor cannot tell these apart.
std::expected<bool, std::string> Round::enrolled(const std::string& project_id) {
  auto lock = lock_store(mutex_);
  auto known = store::query_row(store_, "SELECT EXISTS(SELECT 1 FROM sync_state WHERE project_id = ?1)",
                                store::read_int64, project_id);
  if (!known) return std::unexpected(store::sqlite_error_message(known.error()));
  return *known != 0;
}

// Removes the project's queued changes whichever account made them, without a service call. Zero
// rows is a success too.
std::expected<void, std::string> Round::drop_never_sent(const std::string& project_id) {
  auto lock = lock_store(mutex_);
  auto dropped = store::execute(store_, "DELETE FROM outbox WHERE project_id = ?1", project_id);
  if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
  fmt::print(stderr, "sync: dropped {} queued changes of {}: deleted here before it reached the service\n", *dropped,
             project_id);
  return {};
}

// The stored count decides: null means no count has been read since the delete, so the queue is
// kept for a later pass; 2 drops the queue; 0 sends it.
std::expected<void, std::string> Round::push_deleted(const std::string& project_id) {
  {
    auto lock = lock_store(mutex_);
    auto others = store::query_row(store_, "SELECT others_seen FROM deleted_projects WHERE project_id = ?1",
                                   [](const store::Row& r) {
                                     // Null has to stay apart from 0. Read as 0 it would mean that
                                     // nobody else is in the project, and the deletes would go out
                                     // before the count was known.
                                     return r.is_null(0) ? std::optional<std::int64_t>() : std::optional(r.int64(0));
                                   },
                                   project_id);
    if (!others) return std::unexpected(store::sqlite_error_message(others.error()));
    if (!*others) return {};
    if (**others > 0) {
      // Everyone else keeps the project: a delete of its tasks would reach
      // them without the project's own.
      auto dropped = store::execute(store_, "DELETE FROM outbox WHERE project_id = ?1", project_id);
      if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
      fmt::print(stderr, "sync: dropped {} queued changes of {}: deleted here while others still share it\n",
                 *dropped, project_id);
      return {};
    }
  }
  // The block above has released the mutex by now. push locks it again, and a std::mutex locked
  // twice by one thread would hang.
  return push(project_id, true);
}

// Asks the service only while the project has no cursor, so a project already enrolled costs one
// local query. An error ends the project's pass; false only holds back its uploads.
std::expected<bool, std::string> Round::claim(const std::string& project_id) {
  auto known = enrolled(project_id);
  if (!known) return std::unexpected(known.error());
  if (*known) return true;
  auto claimed = transport_.claim_project(project_id);
  if (!transport_.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));
  // Only the service's own "not found" means it has no such project; any
  // other failure leaves the project unclaimed for the next round.
  if (!claimed && claimed.error().status != kNotFound) {
    report_.failures.emplace_back(project_id, "could not claim: " + claimed.error().message);
    return false;
  }
  if (claimed && *claimed) report_.claimed.push_back(project_id);
  auto lock = lock_store(mutex_);
  // Reached when the service claimed the project, answered false, or said not found. The new
  // cursor makes enrolled true from here on, so the next round does not claim again.
  if (auto marked = ensure_cursor(store_, project_id); !marked) return std::unexpected(marked.error());
  return true;
}

namespace {

// A file whose bytes went while its task is away here (deleted, or moved
// out, since it was queued) has no row to send: should the task come back
// in that project, the file's row goes then, as the account that sent it.
std::expected<void, std::string> note_file_unsent_while_task_away(Store& store, std::string_view attachment_id) {
  // The owner is taken from the store at this moment, so the caller must still hold the mutex
  // under which it finished the upload. A file whose task is still here matches no row, and that
  // is a success.
  auto noted = store::execute(store,
                              "UPDATE departed_files SET unsent = 1, unsent_owner = (SELECT owner_id FROM "
                              "project_access_current_owner) WHERE attachment_id = ?1 AND EXISTS(SELECT 1 FROM "
                              "attachments WHERE id = ?1 AND task_id IS NULL)",
                              attachment_id);
  if (!noted) return std::unexpected(store::sqlite_error_message(noted.error()));
  return {};
}

}  // namespace

// Sends the files one by one from a list read at the start. A file that cannot be read or sent is
// noted or held and the loop goes on, so one bad file does not keep back the others; only a store
// error or an account change stops it.
std::expected<void, std::string> Round::upload_attachments(const std::string& project_id) {
  std::vector<store::QueuedUpload> uploads;
  {
    auto lock = lock_store(mutex_);
    auto owner = permissions::current_owner_id(store_);
    if (!owner) return std::unexpected(store::sqlite_error_message(owner.error()));
    auto pending = store::pending_attachment_uploads(store_, project_id, *owner);
    if (!pending) return std::unexpected(pending.error());
    uploads = std::move(*pending);
  }
  for (const auto& upload : uploads) {
    std::vector<std::uint8_t> bytes;
    {
      auto lock = lock_store(mutex_);
      if (!transport_.account_unchanged()) continue;
      auto editable = permissions::can_edit_project(store_, project_id);
      if (!editable) return std::unexpected(store::sqlite_error_message(editable.error()));
      // The role may have changed since the list was read. Nothing is sent or noted, so the upload
      // keeps its place for a pass in which the project can be edited.
      if (!*editable) continue;
      auto read = store::upload_attachment_bytes(store_, upload.attachment_id);
      if (!read) {
        store::note_attachment_upload_failure(store_, upload.attachment_id, read.error());
        continue;
      }
      bytes = std::move(*read);
    }

    auto sent = transport_.upload_attachment(project_id, upload.attachment_id, upload.mime, bytes);
    if (!transport_.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));

    auto lock = lock_store(mutex_);
    if (!sent) {
      // A final refusal holds the upload with the service's message, while other errors are noted
      // as a failed try. Both count in uploads_failed.
      if (sent.error().is_final) {
        store::hold_attachment_upload(store_, upload.attachment_id, sent.error().message);
      } else {
        store::note_attachment_upload_failure(store_, upload.attachment_id, sent.error().message);
      }
      ++report_.uploads_failed;
      continue;
    }
    // Asked a second time because the mutex was free during the upload. If the account became a
    // viewer meanwhile, the bytes have gone but the upload is held instead of finished.
    auto editable = permissions::can_edit_project(store_, project_id);
    if (!editable) return std::unexpected(store::sqlite_error_message(editable.error()));
    if (!*editable) {
      store::hold_attachment_upload(store_, upload.attachment_id, kUploadWriteAccessChanged);
    } else if (auto finished = store::finish_attachment_upload(store_, upload.attachment_id, project_id);
               !finished) {
      store::note_attachment_upload_failure(store_, upload.attachment_id, finished.error());
    } else if (auto unsent = note_file_unsent_while_task_away(store_, upload.attachment_id);
               !unsent) {
      fmt::print(stderr, "sync: could not note file {} for its task's return ({})\n", upload.attachment_id,
                 unsent.error());
    }
  }
  return {};
}

// Sends the account's queued operations batch by batch until the outbox gives none. Each further
// turn depends on the last having removed acknowledged operations. With a, b and c sent, a stored
// and b a duplicate, both are removed and c is read again next turn.
std::expected<void, std::string> Round::push(const std::string& project_id, bool deleted) {
  for (;;) {
    std::vector<StoredOp> batch;
    {
      auto lock = lock_store(mutex_);
      auto owner = permissions::current_owner_id(store_);
      if (!owner) return std::unexpected(store::sqlite_error_message(owner.error()));
      auto read = store::read_outbox_for_push(store_, project_id, kPushBatchLimit, *owner);
      if (!read) return std::unexpected(read.error());
      if (read->empty()) return {};
      batch = std::move(*read);
      // This check and the next run under the same lock as the read, just before sending. Stopping
      // here is not an error: the batch stays in the outbox, and recover, which follows for a
      // project that still exists, looks at what may no longer be sent.
      if (!transport_.account_unchanged()) return {};
      auto may_push = deleted ? permissions::ops_still_queued(store_, project_id, batch)
                              : permissions::can_push_ops(store_, project_id, batch);
      if (!may_push) return std::unexpected(store::sqlite_error_message(may_push.error()));
      if (!*may_push) return {};
    }

    auto answer = transport_.push_ops(project_id, batch);
    if (!transport_.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));
    if (!answer) {
      // A refused write is an answer about the account's role, not a failure of the pass: the
      // changes are blocked and push returns normally, so recover gets its turn. Other errors fail
      // the project and leave the batch queued.
      if (!answer.error().starts_with(kWriteRefusedPrefix)) return std::unexpected(answer.error());
      auto lock = lock_store(mutex_);
      if (auto blocked = permissions::block_project_changes(store_, project_id, true); !blocked) {
        return std::unexpected(blocked.error());
      }
      return {};
    }

    // A duplicate is an operation the service already holds, typically from a
    // push whose answer was lost: it is as acknowledged as a stored one.
    report_.duplicates += answer->duplicates.size();
    std::vector<std::string> acknowledged = answer->stored;
    acknowledged.insert(acknowledged.end(), answer->duplicates.begin(), answer->duplicates.end());
    // Holds views into the ids of batch, so batch must not change while the set is in use.
    std::unordered_set<std::string_view> in_batch;
    for (const auto& op : batch) in_batch.insert(op.op_id);
    const bool any_of_batch =
        std::ranges::any_of(acknowledged, [&](const std::string& id) { return in_batch.contains(id); });
    // Ids the service names that were not in the batch do not count. Without this stop, a batch
    // with nothing acknowledged would be read and sent again without end.
    if (!any_of_batch) {
      return std::unexpected(
          fmt::format("pushed {} ops to {} and none were acknowledged", batch.size(), project_id));
    }

    auto lock = lock_store(mutex_);
    auto removed = store::delete_acknowledged_ops(store_, project_id, batch, acknowledged);
    if (!removed) return std::unexpected(removed.error());
    report_.pushed += static_cast<std::uint64_t>(*removed);
  }
}

// Collects the blocked changes under the mutex, builds their shared state from the service without
// it, then writes the recovery under it again. A failure in the last two steps is listed in the
// report and the call still succeeds, so the pull goes ahead.
std::expected<void, std::string> Round::recover(const std::string& project_id, const std::string& owner) {
  std::vector<permissions::EntityKey> blocked;
  {
    auto lock = lock_store(mutex_);
    auto listed = permissions::block_project_changes(store_, project_id, false);
    if (!listed) return std::unexpected(listed.error());
    blocked = std::move(*listed);
  }
  // With nothing blocked, the project's history is not fetched from the service.
  if (blocked.empty()) return {};

  auto states = permissions::fold_shared_history(project_id, blocked, transport_);
  if (!states) {
    report_.failures.emplace_back(project_id, states.error());
    return {};
  }
  auto lock = lock_store(mutex_);
  auto recovered = permissions::recover_blocked_changes(store_, project_id, owner, *states, apply_remote_op);
  if (!recovered) {
    report_.failures.emplace_back(project_id, recovered.error());
  } else {
    report_.task_changes += *recovered;
  }
  return {};
}

// Reads the log page by page from the stored cursor until a page is empty, the service has no
// more, or the page limit is reached.
std::expected<void, std::string> Round::pull(const std::string& project_id, const std::string& owner) {
  std::int64_t cursor = 0;
  {
    auto lock = lock_store(mutex_);
    auto read = read_cursor(store_, project_id);
    if (!read) return std::unexpected(read.error());
    cursor = *read;
  }
  for (int page_number = 1; page_number <= kPullPageLimit; ++page_number) {
    auto page = transport_.pull_ops(project_id, cursor);
    if (!page) return std::unexpected(page.error());
    // Checked before the page is counted or applied, so a page that arrives after an account
    // change leaves no trace.
    if (!transport_.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));
    if (page->ops.empty()) return {};

    // Counted before applying, so a project that received operations is not quiet in run_round
    // even if all of them turn out to be applied already.
    report_.pulled += page->ops.size();
    auto applied = apply_pulled_ops(mutex_, store_, project_id, page->ops, transport_, owner, false);
    if (!applied) return std::unexpected(applied.error());
    add_page(report_, *applied);
    if (!page->more) return {};

    // Progress is required only when more pages follow. From cursor 40, a page ending at 55
    // continues at 55; one ending at 40 would fetch the same page again, so it is an error.
    const std::int64_t next = std::max(applied->last_seq, cursor);
    if (next <= cursor) {
      return std::unexpected(fmt::format("pulled a page for {} but the cursor did not move", project_id));
    }
    // Stopping at the limit is not a failure. The project is listed as having more waiting, which
    // makes the round not clean when run_round ages the kept rows.
    if (page_number == kPullPageLimit) {
      report_.more_waiting.push_back(project_id);
      return {};
    }
    cursor = next;
  }
  return {};
}

// Retries first, then drops, then counts, so an operation that can be applied now is neither
// dropped nor reported as still set aside. The mutex is taken anew for each project, which lets
// other users of the store in between.
void Round::settle_set_aside(const std::set<std::string, std::less<>>& quiet_projects) {
  std::vector<std::string> projects;
  {
    auto lock = lock_store(mutex_);
    if (auto listed = store::projects_with_set_aside_ops(store_)) projects = std::move(*listed);
  }
  const auto quiet = [&](std::string_view project_id) { return quiet_projects.contains(project_id); };
  for (const auto& project_id : projects) {
    auto lock = lock_store(mutex_);
    report_.set_aside_applied += store::retry_set_aside_ops_in_round(store_, project_id);
    if (auto dropped = store::drop_stale_set_aside_task_ops(store_, project_id, quiet)) {
      report_.set_aside_dropped += *dropped;
    }
    if (auto remaining = store::count_set_aside_ops(store_, project_id)) {
      // A count below zero is raised to 0 before the cast; -1 would otherwise become
      // 18446744073709551615.
      report_.set_aside += static_cast<std::uint64_t>(std::max<std::int64_t>(*remaining, 0));
    }
  }
}

}  // namespace

// Waits until the mutex is free, and the returned lock releases it at the end of its scope. The
// caller must not hold it already, which is why helpers that lock for themselves are called
// outside the locked blocks.
std::unique_lock<std::mutex> lock_store(std::mutex& store_mutex) { return std::unique_lock(store_mutex); }

// A project without a row reads as 0, the same as one enrolled but not yet pulled.
std::expected<std::int64_t, std::string> read_cursor(Store& store, std::string_view project_id) {
  auto cursor = store::query_row(store, "SELECT COALESCE((SELECT last_seq FROM sync_state WHERE project_id = ?1), 0)",
                                 store::read_int64, project_id);
  if (!cursor) return std::unexpected(store::sqlite_error_message(cursor.error()));
  return *cursor;
}

// An existing row keeps its position: at 57 it stays 57 and only updated_at changes. Resetting it
// would make the next pull start from the beginning.
std::expected<void, std::string> ensure_cursor(Store& store, std::string_view project_id) {
  auto written = store::execute(store,
                                "INSERT INTO sync_state (project_id, last_seq, updated_at) VALUES (?1, 0, "
                                "datetime('now')) ON CONFLICT (project_id) DO UPDATE SET updated_at = "
                                "excluded.updated_at",
                                project_id);
  if (!written) return std::unexpected(store::sqlite_error_message(written.error()));
  return {};
}

// Sorts a copy of the operations by log position and applies it in batches, taking the mutex for
// each. If the batch limit were 100, 250 operations would go as 100, 100 and 50. An error in a
// later batch does not undo the earlier ones here, and their counts are not returned. The caller
// must not hold the mutex.
std::expected<store::ApplyReport, std::string> apply_pulled_ops(std::mutex& store_mutex, Store& store,
                                                                std::string_view project_id, std::span<const Op> ops,
                                                                SyncTransport& transport,
                                                                std::string_view expected_owner, bool repull) {
  std::vector<Op> sorted(ops.begin(), ops.end());
  std::ranges::stable_sort(sorted, {}, &Op::seq);

  store::ApplyReport total;
  for (std::size_t start = 0; start < sorted.size(); start += kApplyBatchLimit) {
    auto batch = std::span<const Op>(sorted).subspan(start, std::min(kApplyBatchLimit, sorted.size() - start));
    auto lock = lock_store(store_mutex);
    // Both the transport's account and the store's owner are checked under the lock that covers
    // the write, so neither check is separated from it by a wait for the mutex.
    if (!transport.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));
    auto owner = permissions::current_owner_id(store);
    if (!owner) return std::unexpected(store::sqlite_error_message(owner.error()));
    if (*owner != expected_owner) return std::unexpected(std::string(kAccountChangedDuringSync));
    auto applied = store::apply_page(store, project_id, batch, !repull);
    if (!applied) return std::unexpected(applied.error());
    lock.unlock();
    total.absorb(*applied);
  }
  return total;
}

// Fetches a project's occurrences again from the start of its log, once per project, and returns
// how many changed. An entity_repulls row marks it as done, so later rounds stop at the first
// query.
std::expected<std::uint64_t, std::string> repull_occurrences_once(std::mutex& store_mutex, Store& store,
                                                                  std::string_view project_id, bool has_cursor,
                                                                  SyncTransport& transport,
                                                                  std::string_view expected_owner) {
  {
    auto lock = lock_store(store_mutex);
    auto done = store::query_row(
        store, "SELECT EXISTS(SELECT 1 FROM entity_repulls WHERE project_id = ?1 AND entity = 'occurrence')",
        store::read_int64, project_id);
    if (!done) return std::unexpected(store::sqlite_error_message(done.error()));
    if (*done != 0) return 0;
  }

  std::uint64_t changed = 0;
  if (has_cursor) {
    // A position of its own, apart from the cursor in sync_state, since it starts over at 0 in a
    // log the device has already read.
    std::int64_t position = 0;
    for (;;) {
      auto page = transport.pull_entity(project_id, position, sync_types::Entity::Occurrence);
      if (!page) return std::unexpected(page.error());
      if (!transport.account_unchanged()) return std::unexpected(std::string(kAccountChangedDuringSync));
      if (page->ops.empty()) break;
      auto applied = apply_pulled_ops(store_mutex, store, project_id, page->ops, transport, expected_owner, true);
      if (!applied) return std::unexpected(applied.error());
      changed += applied->occurrences_changed;
      if (!page->more) break;
      // The highest position on the page, whatever order the operations came in. If it is not past
      // the last one, asking again would bring the same page forever.
      std::uint64_t highest = 0;
      for (const auto& op : page->ops) highest = std::max(highest, op.seq);
      const std::int64_t next = position_of(highest);
      if (next <= position) {
        return std::unexpected(fmt::format("re-pulled occurrences for {} but the position did not move", project_id));
      }
      position = next;
    }
  }

  // Written only after the last page was applied. Every error above returns before it, so an
  // interrupted re-pull starts again from 0 next round.
  auto lock = lock_store(store_mutex);
  auto recorded = store::execute(
      store, "INSERT OR IGNORE INTO entity_repulls (project_id, entity) VALUES (?1, 'occurrence')", project_id);
  if (!recorded) return std::unexpected(store::sqlite_error_message(recorded.error()));
  return changed;
}

// The caller must not hold the mutex. An error is returned only for an account change or an
// unreadable project list; other trouble ends up in the report or on stderr.
std::expected<SyncReport, std::string> run_round(std::mutex& store_mutex, Store& store, SyncTransport& transport) {
  if (!transport.account_unchanged()) return std::unexpected(std::string(kRoundAccountChanged));

  {
    auto lock = lock_store(store_mutex);
    // Comes first because projects() lists shared projects, so one enrolled here is synced in this
    // same round.
    if (auto enrolled = store::share_all_unshared_projects(store); !enrolled) {
      fmt::print(stderr, "sync: could not enrol new projects ({}) - syncing the rest\n", enrolled.error());
    }
  }

  Round round(store_mutex, store, transport);
  // Publishing runs before any claim below, so a project the service does not know yet may have
  // its folder and exclusion published only in the next round.
  round.publish_placements();
  round.publish_ai_exclusions();

  auto projects = round.projects();
  if (!projects) return std::unexpected(projects.error());

  // Quiet: pulled without failure and brought nothing.
  std::set<std::string, std::less<>> quiet_projects;
  for (const auto& project_id : *projects) {
    if (!transport.account_unchanged()) return std::unexpected(std::string(kRoundAccountChanged));
    const std::uint64_t pulled_before = round.report().pulled;
    const std::size_t failures_before = round.report().failures.size();
    if (auto synced = round.sync_project(project_id); !synced) {
      round.report().failures.emplace_back(project_id, synced.error());
    }
    // Compares the totals around the project: 12 pulled and 1 failure both before and after make
    // it quiet. Failures that sync_project listed without returning an error count as well, and so
    // a project whose claim or recovery failed is not quiet.
    if (round.report().pulled == pulled_before && round.report().failures.size() == failures_before) {
      quiet_projects.insert(project_id);
    }
  }
  // The loop checks the account before each project, so a change during the last one is caught
  // here, before set-aside operations are touched.
  if (!transport.account_unchanged()) return std::unexpected(std::string(kRoundAccountChanged));

  round.settle_set_aside(quiet_projects);
  {
    auto lock = lock_store(store_mutex);
    // Any failed project or unread page makes the round not clean, and the ageing step is told so.
    const bool clean = round.report().failures.empty() && round.report().more_waiting.empty();
    if (auto aged = store::age_kept_task_rows(store, clean); !aged) {
      fmt::print(stderr, "sync: could not age what departed tasks left behind ({})\n", aged.error());
    }
  }
  return std::move(round.report());
}

}  // namespace vantu::sync
