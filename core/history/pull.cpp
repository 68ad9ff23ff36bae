/*
 * Applies one page of pulled records to the remote view and the working copy inside a single
 * savepoint. The page is first checked against the owner's block and stored cursor, then its
 * records are applied in page order, and the cursor is written last. A failure at any step returns
 * early, which drops the savepoint and undoes the whole page.
 */
#include "core/history/pull.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/history/meta.h"
#include "core/history/outbox.h"
#include "core/history/schema.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

constexpr std::string_view kReadRemote =
    "SELECT body,revision,seq FROM capture_history_remote WHERE owner_id=? AND id=?";
// An incoming seq that is equal or lower changes nothing and still counts as success, so an old
// record is not an error here.
constexpr std::string_view kUpsertRemote =
    "INSERT INTO capture_history_remote(owner_id,id,body,revision,seq) VALUES(?,?,?,?,?) "
    "ON CONFLICT(owner_id,id) DO UPDATE SET body=excluded.body,revision=excluded.revision,seq=excluded.seq "
    "WHERE excluded.seq > capture_history_remote.seq";
// A new row starts clean. An existing dirty row keeps its body, dirty flag and sync_error but
// takes the newer revision and seq: a dirty row at revision 1, seq 2 that receives 2/4 ends at 2/4
// with its local body.
constexpr std::string_view kUpsertWorking =
    "INSERT INTO capture_history(owner_id,id,body,revision,seq,dirty) VALUES(?,?,?,?,?,0)\n"
    "  ON CONFLICT(owner_id,id) DO UPDATE SET\n"
    "  body=CASE WHEN capture_history.dirty=0 THEN excluded.body ELSE capture_history.body END,\n"
    "  revision=excluded.revision,seq=excluded.seq WHERE excluded.seq>capture_history.seq";
constexpr std::string_view kStoreCursor =
    "INSERT INTO capture_history_state(owner_id,cursor,initialized) VALUES(?,?,1) "
    "ON CONFLICT(owner_id) DO UPDATE SET cursor=excluded.cursor,initialized=1";

struct StoredRemote {
  std::string body;
  std::uint64_t revision = 0;
  std::uint64_t seq = 0;
};

// Numbers reaching the store have passed the record checks, so they fit.

}  // namespace

std::expected<void, std::string> apply_remote_record(store::Store& store, std::string_view owner,
                                                     const captures::Record& record) {
  auto stored = store::query_optional(
      store, kReadRemote,
      [](const store::Row& r) {
        return StoredRemote{r.text(0), detail::read_unsigned(r, 1), detail::read_unsigned(r, 2)};
      },
      owner, record.id);
  if (!stored) return store::as_failure(stored.error());
  if (*stored) {
    auto body = captures::body_from_json((*stored)->body);
    if (!body) return std::unexpected(body.error());
    const auto& old = **stored;
    // With revision 3, seq 40 stored, 4/41 and 2/39 agree; 2/41 and 3/39 contradict; 3/40 agrees
    // only when the body is equal too.
    const bool contradicts = (record.seq > old.seq && record.revision <= old.revision) ||
                             (record.seq < old.seq && record.revision >= old.revision) ||
                             (record.seq == old.seq && (record.revision != old.revision || record.body != *body));
    if (contradicts) return std::unexpected(std::string(kContradiction));
  }
  auto written = store::execute(store, kUpsertRemote, owner, record.id, captures::canonical_text(record.body),
                                sql_int(record.revision), sql_int(record.seq));
  if (!written) return store::as_failure(written.error());
  return {};
}

std::expected<void, std::string> apply_pull_page(store::Store& store, std::string_view owner,
                                                 const captures::PullResult& page) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  auto blocked = blocked_error(store, owner);
  // The outer level is a failed read; the inner value, when present, is the block text.
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return std::unexpected(std::move(**blocked));
  auto cursor = read_cursor(store, owner);
  if (!cursor) return std::unexpected(cursor.error());
  if (auto check = captures::validate_pull_page(page, owner, *cursor); !check) {
    return std::unexpected(check.error().message);
  }

  for (const auto& record : page.captures) {
    if (captures::is_deleted(record.body)) {
      // The marker is kept in the remote view only: `continue` skips the working upsert, which
      // would otherwise put a row for the deleted record back.
      if (auto deleted = delete_transcript(store, owner, record.id, false); !deleted) return deleted;
      if (auto remote = apply_remote_record(store, owner, record); !remote) return remote;
      continue;
    }
    if (auto remote = apply_remote_record(store, owner, record); !remote) return remote;
    auto written = store::execute(store, kUpsertWorking, owner, record.id, captures::canonical_text(record.body),
                                  sql_int(record.revision), sql_int(record.seq));
    if (!written) return store::as_failure(written.error());
  }

  auto stored = store::execute(store, kStoreCursor, owner, sql_int(page.cursor));
  if (!stored) return store::as_failure(stored.error());
  // Without this release, dropping the savepoint would roll the page back.
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

}  // namespace vantu::capture_history
