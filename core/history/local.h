// The local side of the transcript history: who owns each local capture and
// how it was made (`capture_local_meta`), and the staging of a capture into
// its owner's history when it is recorded.
//
// Owners are the signed-in account's raw uid, or none while nobody is signed
// in; they are compared with "owner_id IS ?". Nothing here opens a savepoint:
// every operation runs inside its caller's transaction.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/store/store.h"
#include "core/store/captures.h"
#include "shared/capture_records.h"

#include "shared/platform_name.h"

namespace vantu::capture_history {

// One `capture_local_meta` row.
struct CaptureLocalMeta {
  std::optional<std::string> owner_id;
  std::string platform;
  std::string input_kind;
  bool imported = false;     // claimed from the captures that nobody owned
  bool undo_capable = true;  // false: passive history, its actions cannot be undone here
  bool operator==(const CaptureLocalMeta&) const = default;
};

// The capture's row, or none when it has none.
std::expected<std::optional<CaptureLocalMeta>, std::string> read_local_meta(store::Store& store,
                                                                            std::string_view capture_id);

// Writes the capture's meta row (a second row for the same capture is a
// constraint error) and, for an owned capture, stages it into that owner's
// history. Runs right after the capture row is written, in its transaction.
std::expected<void, std::string> record_local_capture(store::Store& store, std::string_view capture_id,
                                                      std::optional<std::string_view> owner, std::string_view platform,
                                                      std::string_view input_kind);

// Copies the capture into its owner's history as not yet synced; a capture
// without an owner has nothing to stage.
std::expected<void, std::string> stage_capture(store::Store& store, std::string_view capture_id);

// The history body of a local capture; without meta its provenance is
// "unknown".
captures::Body body_from_capture(const store::Capture& capture, const std::optional<CaptureLocalMeta>& meta);

// Writes a locally made body into the owner's working copy: a new row starts
// unsynced, an existing one changes (and is marked unsynced) only when the
// body text differs. Its sync error is the owner's block reason, else the
// body check's message, else none.
std::expected<void, std::string> upsert_local_record(store::Store& store, std::string_view owner, std::string_view id,
                                                     const captures::Body& body);

}  // namespace vantu::capture_history
