/*
 * Carries out each attachment operation as a few SQL statements and turns database failures into
 * error text. add_attachment stores a file and, for a shared project, queues it; the sync pass
 * takes the due rows from pending_attachment_uploads, reads the bytes with
 * upload_attachment_bytes, then reports the outcome. Success goes to finish_attachment_upload,
 * which swaps the queue row for an outbox row in one transaction; failures only change attempts,
 * last_error and held. A held row stays out of the due list until retry_attachment_upload clears
 * it.
 */
#include "core/store/attachments.h"

#include <array>
#include <type_traits>
#include <utility>

#include "core/base/ids.h"
#include "core/text/text.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// Bound as a parameter to COALESCE in both listings that need it, so the database fills in the
// text.
constexpr std::string_view kDeletedTask = "a deleted task";
constexpr std::string_view kNotQueued = "that upload is no longer queued";

}  // namespace

// The keys are written out in the order they are assigned here, and the tests compare that text.
json::Value to_json(const Attachment& attachment) {
  json::Value v = json::Value::object();
  v["id"] = attachment.id;
  v["task_id"] = attachment.task_id;
  v["filename"] = attachment.filename;
  v["mime"] = attachment.mime;
  v["size"] = attachment.size;
  v["created_at"] = attachment.created_at;
  v["present"] = attachment.present;
  return v;
}

json::Value to_json(const OrphanedAttachment& attachment) {
  json::Value v = json::Value::object();
  v["id"] = attachment.id;
  v["filename"] = attachment.filename;
  v["mime"] = attachment.mime;
  v["size"] = attachment.size;
  v["created_at"] = attachment.created_at;
  v["orphaned_from"] = attachment.orphaned_from;
  return v;
}

json::Value to_json(const PendingUpload& upload) {
  json::Value v = json::Value::object();
  v["attachment_id"] = upload.attachment_id;
  v["filename"] = upload.filename;
  v["task_title"] = upload.task_title;
  v["attempts"] = upload.attempts;
  // The key is there even without an error, with null as its value.
  v["last_error"] = upload.last_error ? json::Value(*upload.last_error) : json::Value(nullptr);
  return v;
}

// The whole trimmed text must match: "image/png; charset=x" is not cut at the semicolon and
// becomes "application/octet-stream". A match returns the constant's spelling, which is what
// lower-cases " IMAGE/PNG ".
std::string normalize_attachment_mime(std::string_view content_type) {
  static constexpr std::array<std::string_view, 4> kKept = {"image/png", "image/jpeg", "image/webp", "image/gif"};
  std::string_view trimmed = unicode::trim(content_type);
  for (auto kept : kKept) {
    if (unicode::ascii_iequals(trimmed, kept)) return std::string(kept);
  }
  return "application/octet-stream";
}

// truncate_chars also trims and turns a tab into a space, so the test for an empty name has to
// come after it: a name of nothing but white space is only empty by then. 130 letters give 120 and
// "...", 123 in all.
std::string clean_attachment_filename(std::string_view file_name) {
  std::string name = text::truncate_chars(file_name, ATTACHMENT_NAME_LIMIT);
  return name.empty() ? std::string("shared file") : name;
}

std::expected<std::string, std::string> add_attachment(Store& store, std::string_view task_id,
                                                       std::string_view file_name, std::string_view content_type,
                                                       std::span<const std::uint8_t> bytes) {
  std::string id = ids::new_ulid();
  std::string name = clean_attachment_filename(file_name);
  std::string mime = normalize_attachment_mime(content_type);
  // An unknown task fails here on the foreign key, before anything is queued. An empty span is
  // stored as a zero-length blob, not as NULL, so the file still counts as present.
  auto inserted = execute(store, "INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES (?1, ?2, ?3, ?4, ?5)",
                          id, task_id, name, mime, Blob{bytes});
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));

  // The queue carries the stored name and type, so that the bytes go out
  // labelled as they are kept here.
  std::string op_id = ids::new_ulid();
  // The SELECT yields a row only if the task's project is shared. For a private one the statement
  // inserts nothing and still succeeds, so the caller gets its id either way. op_id is chosen now
  // and kept in the queue row until finish_attachment_upload uses it.
  auto queued = execute(store,
                        "INSERT INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size) "
                        "SELECT ?1, p.id, t.id, ?2, ?3, ?4, ?5 FROM tasks t JOIN projects p ON p.id = t.project_id "
                        "WHERE t.id = ?6 AND p.shared = 1",
                        id, op_id, name, mime, static_cast<std::int64_t>(bytes.size()), task_id);
  if (!queued) return std::unexpected(sqlite_error_message(queued.error()));
  return id;
}

std::expected<std::vector<Attachment>, std::string> list_task_attachments(Store& store, std::string_view task_id) {
  // A size of 0 can mean an empty file or absent bytes; the last column tells the two apart.
  return as_text(query_rows(
      store,
      "SELECT id, task_id, filename, mime, COALESCE(length(bytes), 0), created_at, bytes IS NOT NULL "
      "FROM attachments WHERE task_id = ?1 ORDER BY created_at",
      [](const Row& r) {
        // The columns fill the struct by position, so the SELECT list and the field order must
        // change together.
        return Attachment{r.text(0), r.text(1), r.text(2), r.text(3), r.int64(4), r.text(5), r.flag(6)};
      },
      task_id));
}

std::expected<AttachmentBytes, std::string> get_attachment_bytes(Store& store, std::string_view attachment_id) {
  // An unknown id fails in the query itself, while a known row with NULL bytes passes it and gets
  // the message about downloading below.
  auto row = query_row(
      store, "SELECT mime, bytes FROM attachments WHERE id = ?1",
      [](const Row& r) { return std::pair{r.text(0), r.opt_blob(1)}; }, attachment_id);
  if (!row) return std::unexpected(sqlite_error_message(row.error()));
  if (!row->second) return std::unexpected("that file has not been downloaded to this device yet");
  return AttachmentBytes{std::move(row->first), std::move(*row->second)};
}

std::expected<void, std::string> fill_attachment_bytes(Store& store, std::string_view attachment_id,
                                                       std::span<const std::uint8_t> bytes) {
  // The IS NULL condition puts the check and the write in one statement, so a second fill changes
  // no row and the first bytes stay.
  auto changed =
      execute(store, "UPDATE attachments SET bytes = ?2 WHERE id = ?1 AND bytes IS NULL", attachment_id, Blob{bytes});
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  // No row changed means either an unknown id or bytes already there; one message covers both.
  if (*changed == 0) return std::unexpected("that file is already here, or is no longer referenced");
  return {};
}

// Only the file's row is named here; the schema removes the queue row.
std::expected<int, std::string> delete_attachment(Store& store, std::string_view attachment_id) {
  return as_text(execute(store, "DELETE FROM attachments WHERE id = ?1", attachment_id));
}

std::expected<std::vector<OrphanedAttachment>, std::string> list_orphaned_attachments(Store& store) {
  return as_text(query_rows(
      store,
      "SELECT id, filename, mime, COALESCE(length(bytes), 0), created_at, COALESCE(orphaned_from, ?1) "
      "FROM attachments WHERE task_id IS NULL ORDER BY created_at DESC",
      [](const Row& r) {
        return OrphanedAttachment{r.text(0), r.text(1), r.text(2), r.int64(3), r.text(4), r.text(5)};
      },
      kDeletedTask));
}

// The IS NULL condition lets an orphan be filed once: a second call changes nothing and returns 0.
// Filing clears the recorded origin and queues no upload, even under a task of a shared project.
std::expected<int, std::string> reattach_attachment(Store& store, std::string_view attachment_id,
                                                    std::string_view task_id) {
  return as_text(execute(store,
                         "UPDATE attachments SET task_id = ?2, orphaned_from = NULL WHERE id = ?1 AND task_id IS NULL",
                         attachment_id, task_id));
}

std::expected<std::vector<QueuedUpload>, std::string> pending_attachment_uploads(
    Store& store, std::string_view project_id, std::optional<std::string_view> account) {
  // Without an account ?2 is NULL and the owner filter drops away. Rows that failed stay due,
  // since only held keeps one out. rowid settles equal queued_at values, so files queued together
  // keep their order.
  return as_text(query_rows(
      store,
      "SELECT attachment_id, project_id, task_id, filename, mime, attempts FROM attachment_uploads "
      "WHERE project_id = ?1 AND held = 0 AND (?2 IS NULL OR owner_id IS NULL OR owner_id = ?2) "
      "ORDER BY queued_at, rowid",
      [](const Row& r) { return QueuedUpload{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5)}; },
      project_id, account));
}

std::expected<std::vector<std::uint8_t>, std::string> upload_attachment_bytes(Store& store,
                                                                              std::string_view attachment_id) {
  auto bytes = query_row(
      store, "SELECT bytes FROM attachments WHERE id = ?1", [](const Row& r) { return r.opt_blob(0); }, attachment_id);
  if (!bytes) return std::unexpected(sqlite_error_message(bytes.error()));
  if (!*bytes) return std::unexpected("that attachment has no bytes on this device");
  // The outer dereference is for the query result, the inner one for the optional blob; the move
  // avoids copying the bytes.
  return std::move(**bytes);
}

std::expected<void, std::string> finish_attachment_upload(Store& store, std::string_view attachment_id,
                                                          std::string_view uploaded_to) {
  struct Queued {
    std::string project_id, task_id, op_id, filename, mime;
    std::int64_t size;
  };
  // A missing queue row becomes kNotQueued, so finishing the same upload twice fails the second
  // time.
  auto queued = read_error_message(
      query_row(
          store,
          "SELECT project_id, task_id, op_id, filename, mime, size FROM attachment_uploads WHERE attachment_id = ?1",
          [](const Row& r) { return Queued{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5)}; },
          attachment_id),
      kNotQueued);
  if (!queued) return std::unexpected(queued.error());
  // This is a success that writes nothing: the row stays queued under its new project. An empty
  // uploaded_to skips the comparison.
  if (!uploaded_to.empty() && queued->project_id != uploaded_to) return {};

  // The operation describes the file from its queue row, which holds the cleaned name and the
  // normalised type.
  json::Value fields = json::Value::object();
  fields["task_id"] = queued->task_id;
  fields["filename"] = queued->filename;
  fields["mime"] = queued->mime;
  fields["size"] = queued->size;
  std::string fields_text = json::dump(fields);

  // The outbox insert and the queue delete must both happen or neither. Each early return below
  // drops tx uncommitted, which rolls back and leaves the upload queued.
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(sqlite_error_message(tx.error()));
  // When the file has no task any more, EXISTS is false and no row is inserted, yet the statement
  // succeeds and the queue row is still deleted below. client_ts is UTC with milliseconds, 24
  // characters long.
  auto outbox = execute(store,
                        "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
                        "SELECT ?1, ?2, 'attachment', ?3, ?4, strftime('%Y-%m-%dT%H:%M:%fZ','now') "
                        "WHERE EXISTS(SELECT 1 FROM attachments a JOIN tasks t ON t.id = a.task_id WHERE a.id = ?3)",
                        queued->op_id, queued->project_id, attachment_id, fields_text);
  if (!outbox) return std::unexpected(sqlite_error_message(outbox.error()));
  auto dequeued = execute(store, "DELETE FROM attachment_uploads WHERE attachment_id = ?1", attachment_id);
  if (!dequeued) return std::unexpected(sqlite_error_message(dequeued.error()));
  return as_text(tx->commit());
}

// True for an unknown id as well, since an update that matches no row still runs.
bool note_attachment_upload_failure(Store& store, std::string_view attachment_id, std::string_view failure) {
  return execute(store, "UPDATE attachment_uploads SET attempts = attempts + 1, last_error = ?2 WHERE attachment_id = ?1",
                 attachment_id, failure)
      .has_value();
}

// held keeps the row out of the due list whatever its attempts say.
bool hold_attachment_upload(Store& store, std::string_view attachment_id, std::string_view failure) {
  return execute(store,
                 "UPDATE attachment_uploads SET attempts = attempts + 1, last_error = ?2, held = 1 "
                 "WHERE attachment_id = ?1",
                 attachment_id, failure)
      .has_value();
}

std::expected<std::vector<PendingUpload>, std::string> list_pending_uploads(Store& store,
                                                                         std::optional<std::string_view> account) {
  // The LEFT JOIN keeps uploads whose task is gone. A fresh row, with 0 attempts and not held, is
  // left out because it needs nothing from the user.
  return as_text(query_rows(
      store,
      "SELECT u.attachment_id, u.filename, COALESCE(t.title, ?1), u.attempts, u.last_error "
      "FROM attachment_uploads u LEFT JOIN tasks t ON t.id = u.task_id "
      "WHERE (u.attempts > 0 OR u.held = 1) AND (?2 IS NULL OR u.owner_id IS NULL OR u.owner_id = ?2) "
      "ORDER BY u.queued_at",
      [](const Row& r) { return PendingUpload{r.text(0), r.text(1), r.text(2), r.int64(3), r.opt_text(4)}; },
      kDeletedTask, account));
}

// Setting attempts back to 0 along with held also takes the row off the list_pending_uploads list
// until it fails again.
std::expected<void, std::string> retry_attachment_upload(Store& store, std::string_view attachment_id) {
  auto changed = execute(store,
                         "UPDATE attachment_uploads SET held = 0, attempts = 0, last_error = NULL WHERE attachment_id = ?1",
                         attachment_id);
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  if (*changed == 0) return std::unexpected(std::string(kNotQueued));
  return {};
}

// Unlike delete_attachment this touches only the queue. A row that is already gone is an error
// here.
std::expected<void, std::string> cancel_attachment_upload(Store& store, std::string_view attachment_id) {
  auto deleted = execute(store, "DELETE FROM attachment_uploads WHERE attachment_id = ?1", attachment_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  if (*deleted == 0) return std::unexpected("that file is no longer waiting to be sent");
  return {};
}

}  // namespace vantu::store
