// Saved captures: a capture that is in flight or failed is kept as one row of
// `capture_recovery` until it is applied or given up, so that it can be
// offered again after a restart. Rows are per account: every operation
// matches owners with "owner_id IS ?", so no owner matches exactly the rows
// of nobody. A row whose id is already in `captures` counts as applied.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"

namespace vantu::capture_recovery {

using Owner = std::optional<std::string_view>;

struct SavedCapture {
  std::string id;
  std::string payload;  // the capture payload's JSON, opaque here
  std::optional<std::string> error;
  std::optional<std::vector<std::uint8_t>> audio_wav;  // read only by get_saved_capture
  bool operator==(const SavedCapture&) const = default;
};

inline constexpr std::string_view kAppliedOrForeign =
    "This saved capture was already applied or belongs to another account.";
inline constexpr std::string_view kDiscardedOrApplied = "This saved capture was discarded or already applied.";

// Inserts the row, or for the same owner replaces its payload and clears its
// error (created_at and audio stay as first saved).
std::expected<void, std::string> save_capture(store::Store& store, std::string_view id, Owner owner,
                                              std::string_view payload, std::string_view created_at,
                                              std::optional<std::span<const std::uint8_t>> audio);
std::expected<void, std::string> replace_payload(store::Store& store, std::string_view id, Owner owner,
                                                 std::string_view payload);
// True when exactly one row took the error; no row is not a failure.
std::expected<bool, std::string> set_error(store::Store& store, Owner owner, std::string_view id,
                                           std::string_view error);
// With an id, that capture when it is the owner's and unapplied; without, the
// owner's newest unapplied one (the greater id first on equal times).
std::expected<std::optional<SavedCapture>, std::string> get_saved_capture(store::Store& store, Owner owner,
                                                                          std::optional<std::string_view> id);
// The owner's unapplied saved captures, newest first, without audio. Both
// order by created_at as a time ("...:54.821Z" after "...:54.82Z"), then as text.
std::expected<std::vector<SavedCapture>, std::string> list_saved_captures(store::Store& store, Owner owner);
std::expected<void, std::string> delete_saved_capture(store::Store& store, Owner owner, std::string_view id);

}  // namespace vantu::capture_recovery

namespace vantu::store {

// The saved recording of a capture, read inside the capture commit. Keeps
// three outcomes apart: the audio, a row without audio (none), and no row
// (the database's no-row error).
DbResult<std::optional<std::vector<std::uint8_t>>> read_recovery_audio(Store& store, std::string_view id,
                                                                       std::optional<std::string_view> owner);

}  // namespace vantu::store
