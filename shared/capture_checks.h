// The checks every transcript-history record passes on its way to or from the
// sync service, and the deletion marker of a body.
//
// The checks are pure: they look only at their arguments, stop at the first
// failure and return it as a CaptureError with code "invalid" and one of the
// sentences below. They never correct their input; a caller applies nothing
// of a value that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "shared/capture_records.h"

namespace vantu::captures {

// ---- Limits ----------------------------------------------------------------------

// Numbers exchanged with the service stay exactly representable as doubles.
inline constexpr std::uint64_t kMaxSafeInteger = 9007199254740991;  // 2^53 - 1
inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr std::size_t kMaxChanges = 50;
inline constexpr std::size_t kMaxBodyBytes = 262144;
inline constexpr std::size_t kMaxRecordBytes = 262144;
inline constexpr std::size_t kMaxMutationBytes = 1048576;
inline constexpr std::size_t kMaxPageBytes = 524288;

// ---- Messages --------------------------------------------------------------------

inline constexpr std::string_view kInvalidIdentityMessage = "Invalid transcript identity or revision.";
inline constexpr std::string_view kInvalidProvenanceMessage =
    "The transcript history has invalid provenance or timestamps.";
inline constexpr std::string_view kInvalidJsonMessage = "Invalid transcript JSON.";
inline constexpr std::string_view kInvalidJsonShapeMessage = "Invalid transcript JSON shape.";
inline constexpr std::string_view kInvalidAnswersMessage = "Invalid clarification answers.";
inline constexpr std::string_view kInvalidResultMessage = "Invalid capture result information.";
inline constexpr std::string_view kTooLargeMessage =
    "This transcript is too large to sync. The local copy is preserved.";
inline constexpr std::string_view kInvalidOperationMessage = "Invalid transcript operation.";
inline constexpr std::string_view kInvalidChangeMessage = "Invalid transcript change identity or revision.";
inline constexpr std::string_view kMutationTooLargeMessage = "Too much transcript history to sync at once.";
inline constexpr std::string_view kUnverifiedPageMessage = "The transcript sync page could not be verified.";
inline constexpr std::string_view kNoProgressMessage = "The transcript page did not progress.";
inline constexpr std::string_view kCursorSkipsMessage = "The transcript cursor skips unread history.";
inline constexpr std::string_view kAckMismatchMessage =
    "The transcript acknowledgment does not match this account or operation.";
inline constexpr std::string_view kAckDiffersMessage =
    "The transcript acknowledgment differs from its pending snapshot.";
inline constexpr std::string_view kInvalidDeletionMessage = "Invalid transcript deletion.";
inline constexpr std::string_view kDeletionMismatchMessage =
    "The transcript deletion answer does not match this request.";
// The error_message of a deletion marker.
inline constexpr std::string_view kDeletedMessage = "This transcript was deleted.";

using Check = std::expected<void, CaptureError>;

// {code "invalid", message, no id}.
CaptureError invalid(std::string_view message);

// ---- Single values -----------------------------------------------------------------

// 1 to 128 bytes, each an ASCII letter, digit, '-', '.', ':' or '_'.
bool is_valid_record_id(std::string_view id);
// YYYY-MM-DDTHH:MM:SS, optionally "." and 1 to 9 digits, then "Z"; a real
// calendar date and a time of day below 24:00:00.
bool is_canonical_timestamp(std::string_view text);

// ---- Records ---------------------------------------------------------------------

// Provenance, timestamps, the embedded JSON texts, durations, result tones,
// and the body's size; applied to every body written into a history.
Check validate_body(const Body& body);
// A stored record: identity, revision and seq of 1 or more, its body, its size.
Check validate_record(const Record& record);
// Whether {id, revision, seq, body} fits the record size limit.
bool record_fits(std::string_view id, std::uint64_t revision, std::uint64_t seq, const Body& body);
// A mutation before it is queued and again before it is sent: its operation
// id, 1 to 50 changes with distinct valid ids, each body valid and fitting
// as a record at the largest revision and seq, and its whole size.
Check validate_mutation(const Mutation& mutation);
// A pulled page before anything of it is applied: its account, a cursor that
// moves forward to exactly its last record, and records in rising seq.
Check validate_pull_page(const PullResult& page, std::string_view expected_user_id, std::uint64_t current_cursor);
// The service's answer to a pushed mutation: its account and operation, one
// record per change, each the change's body at the change's revision plus 1.
Check validate_acknowledgment(const PushResult& answer, std::string_view expected_user_id,
                              const Mutation& pending);
// A deletion request before it is sent.
Check validate_delete(const DeleteRequest& request);
// The service's answer to a deletion, compared with the request.
Check check_delete_result(const DeleteResult& answer, std::string_view expected_user_id,
                          const DeleteRequest& request);

// ---- Deletion markers ----------------------------------------------------------------

// The body that stands for a deleted record: empty transcript, the body's
// created_at, platform and input_kind, error_message kDeletedMessage, and
// nothing else.
Body deleted_body(const Body& body);
// Whether the body is its own deletion marker.
bool is_deleted(const Body& body);

}  // namespace vantu::captures
