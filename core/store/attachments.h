// Files on tasks, kept as blobs in the database, and the queue of files still
// to be sent to the sync service for tasks of shared projects. A file whose
// task goes away stays behind as an orphan that can be filed elsewhere.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

// The longest file name kept, before "..." is added.
inline constexpr std::size_t ATTACHMENT_NAME_LIMIT = 120;

struct Attachment {
  std::string id;
  std::string task_id;
  std::string filename;
  std::string mime;
  std::int64_t size = 0;  // 0 when the bytes are absent
  std::string created_at;
  bool present = false;  // the bytes are on this device
  bool operator==(const Attachment&) const = default;
};

struct OrphanedAttachment {
  std::string id;
  std::string filename;
  std::string mime;
  std::int64_t size = 0;
  std::string created_at;
  std::string orphaned_from;  // "a deleted task" when nothing was recorded
  bool operator==(const OrphanedAttachment&) const = default;
};

// A queued upload that needs the user: it failed at least once or is held.
struct PendingUpload {
  std::string attachment_id;
  std::string filename;
  std::string task_title;  // "a deleted task" when the queued task is gone
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  bool operator==(const PendingUpload&) const = default;
};

// A due upload, as the sync pass sends it.
struct QueuedUpload {
  std::string attachment_id;
  std::string project_id;
  std::string task_id;
  std::string filename;
  std::string mime;
  std::int64_t attempts = 0;
  bool operator==(const QueuedUpload&) const = default;
};

struct AttachmentBytes {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

json::Value to_json(const Attachment& attachment);
json::Value to_json(const OrphanedAttachment& attachment);
json::Value to_json(const PendingUpload& upload);

// One of the four image types we keep, lower-cased, else
// "application/octet-stream"; white space around it and ASCII case are ignored.
std::string normalize_attachment_mime(std::string_view content_type);
// One line of at most 120 characters (then "..."), or "shared file".
std::string clean_attachment_filename(std::string_view file_name);

// ---- Files on tasks ---------------------------------------------------------

// Stores the file under its cleaned name and normalised type and, when the
// task's project is shared, queues it for upload under the same name and type.
// Opens no transaction: a caller adding several files wraps them in one.
std::expected<std::string, std::string> add_attachment(Store& store, std::string_view task_id,
                                                       std::string_view file_name, std::string_view content_type,
                                                       std::span<const std::uint8_t> bytes);
// The task's files, oldest first; the blobs are not read.
std::expected<std::vector<Attachment>, std::string> list_task_attachments(Store& store, std::string_view task_id);
std::expected<AttachmentBytes, std::string> get_attachment_bytes(Store& store, std::string_view attachment_id);
// Stores downloaded bytes into a row that has none; never overwrites.
std::expected<void, std::string> fill_attachment_bytes(Store& store, std::string_view attachment_id,
                                                       std::span<const std::uint8_t> bytes);
// The number of rows deleted; the file's queue row goes with it.
std::expected<int, std::string> delete_attachment(Store& store, std::string_view attachment_id);
// Files without a task, newest first.
std::expected<std::vector<OrphanedAttachment>, std::string> list_orphaned_attachments(Store& store);
// Files an orphan under a task; 0 when it is no longer an orphan or is gone.
std::expected<int, std::string> reattach_attachment(Store& store, std::string_view attachment_id,
                                                    std::string_view task_id);

// ---- The upload queue -------------------------------------------------------

// The project's uploads that are not held, in queue order. With `account`,
// only those it queued and those that name nobody (queued with nobody signed
// in, or before uploads named theirs, as outbox rows of that time): another
// account's file waits for it.
std::expected<std::vector<QueuedUpload>, std::string> pending_attachment_uploads(
    Store& store, std::string_view project_id, std::optional<std::string_view> account = std::nullopt);
std::expected<std::vector<std::uint8_t>, std::string> upload_attachment_bytes(Store& store,
                                                                              std::string_view attachment_id);
// After the service accepted the bytes: writes the outbox operation that
// announces the file and drops the queue row, in a transaction of its own.
// A file whose task is gone here announces nothing and leaves the queue (the
// orphan stays here). With `uploaded_to`, the project the bytes went to: a row
// that moved to another project meanwhile, with its task, stays queued, to be
// uploaded there.
std::expected<void, std::string> finish_attachment_upload(Store& store, std::string_view attachment_id,
                                                          std::string_view uploaded_to = {});
// Counts a failed try. Reports only whether the statement ran.
bool note_attachment_upload_failure(Store& store, std::string_view attachment_id, std::string_view failure);
// Counts a failed try and holds the upload until the user retries it.
bool hold_attachment_upload(Store& store, std::string_view attachment_id, std::string_view failure);
// The uploads that failed or wait for a retry; with `account`, only those
// that account's pass would send (its own, and those that name nobody).
std::expected<std::vector<PendingUpload>, std::string> list_pending_uploads(
    Store& store, std::optional<std::string_view> account = std::nullopt);
// Makes a held or failing upload due again with a clean count.
std::expected<void, std::string> retry_attachment_upload(Store& store, std::string_view attachment_id);
// Drops the upload; the file stays on this device.
std::expected<void, std::string> cancel_attachment_upload(Store& store, std::string_view attachment_id);

}  // namespace vantu::store
