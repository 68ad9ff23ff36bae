// A running capture's words kept safe until it is committed or given up: the
// payload is saved to `capture_recovery` before the organizer is asked and
// rewritten at each later step; a failed run is marked on the row and in the
// account's transcript history. The in-flight mark tells the cancel step
// and the recovery listings which capture a run owns now.
//
// Lock order: the store, then the account lock and `awaiting`, then (each
// alone, briefly) `memory_captures` and the in-flight slot, innermost.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>
#include <variant>

#include "app/capture/records/pending.h"
#include "core/history/capture_recovery.h"

namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::capture_recovery {

inline constexpr std::string_view kUnreadableSaved = "The saved capture could not be read.";

// The owner a payload's saved row belongs to: its account's uid.
inline Owner owner_of(const Pending& payload) {
  return payload.account.owner_uid ? Owner(*payload.account.owner_uid) : std::nullopt;
}

// The first write of a running capture's payload; "Capture cancelled." once
// the capture generation moved. A success drops its memory-only copy.
std::expected<void, std::string> store_payload(const lib::AppHandle& app, const Pending& payload);
// Rewrites the saved payload (clearing its error); a success drops the
// memory-only copy.
std::expected<void, std::string> update_payload(const lib::AppHandle& app, const Pending& payload);
// The same for a capture that must already be on disk; a memory-only copy
// stays as it is.
std::expected<void, std::string> update_saved_payload(const lib::AppHandle& app, const Pending& payload);
// Marks the saved row failed and, for a signed-in capture, adds the failure
// to the account's transcript history; then tells the pages and starts a
// history sync, also when no row existed.
std::expected<void, std::string> record_failure(const lib::AppHandle& app, const Pending& payload,
                                                std::string_view failure);

// While held, the run owns the capture. Released when destroyed: the slot
// empties only if it still names this capture and generation.
class InFlightMark {
 public:
  InFlightMark(lib::AppState& state, std::string capture_id, std::uint64_t generation);
  ~InFlightMark();
  InFlightMark(InFlightMark&& other) noexcept;
  InFlightMark(const InFlightMark&) = delete;
  InFlightMark& operator=(const InFlightMark&) = delete;
  InFlightMark& operator=(InFlightMark&&) = delete;

  const std::string& capture_id() const { return capture_id_; }
  std::uint64_t generation() const { return generation_; }

 private:
  lib::AppState* state_;
  std::string capture_id_;
  std::uint64_t generation_;
};

// Names the capture in the slot (replacing whatever it named).
InFlightMark mark_capture_in_flight(lib::AppState& state, std::string capture_id, std::uint64_t generation);
std::optional<std::string> capture_in_flight(lib::AppState& state);

// A copy of the owner's unsaved capture (of that id, when given): the waiting
// one first, else the memory-only one created last (the later capture id on
// a tie).
std::optional<Pending> memory_copy(lib::AppState& state, const std::optional<std::string>& owner,
                                   const std::optional<std::string>& capture_id);

// Copies of every unsaved capture of the owner, each once: the waiting one
// first, then the memory-only ones, the one created last first (the later
// capture id on a tie).
std::vector<Pending> memory_copies(lib::AppState& state, const std::optional<std::string>& owner);

// Whether the capture created at `a` comes after the one created at `b`.
// Both are compared as times, so that "10:00:54.821Z" is after
// "10:00:54.82Z"; a text that is not a time comes before every time, and two
// such texts compare as text.
bool created_after(std::string_view a, std::string_view b);

// What a recovery listing offers: a memory-only copy always wins, durable
// only when the saved row holds the same capture, transcript and answers;
// else the readable saved row (durable). None without either.
struct Offered {
  Pending payload;
  bool durable = false;
};
std::expected<std::optional<Offered>, std::string> merge_saved_capture(std::optional<Pending> in_memory,
                                                                       const std::optional<SavedCapture>& saved);

// Whether two payloads are one capture with the same words and answers.
bool same_capture(const Pending& a, const Pending& b);

// "store-changed" then "capture-history-changed", null payloads; a failed
// emit is ignored.
void emit_capture_changed(const lib::AppHandle& app);

}  // namespace vantu::capture_recovery
