/*
 * Offers unfinished captures for retry or discard, from two sources: rows in the store and copies
 * held only in memory. Reads and retries stamp the account, lock the store and compare the stamp
 * before they read rows, so an account switch in between ends in an error. Captures that are
 * running or waiting for the user are left out of the offers. A retry claims the busy flag, marks
 * the capture in flight, makes sure it is saved, moves the generation on and hands the payload to
 * clarification_round. A discard cancels the capture if it is current, then deletes the row and
 * the memory copy, all under the store lock.
 */
#include "app/capture/commands/recovery.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/accounts/guarded_write.h"
#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/held_screenshot.h"
#include "app/capture/run/keep_failed.h"
#include "app/capture/run/retry_check.h"
#include "app/capture/run/widget_state.h"
#include "app/rules/snapshot.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/store/captures.h"

namespace vantu::capture_recovery {

namespace {

std::optional<std::string> owner_text(const AccountStamp& stamp) { return stamp.owner_uid; }

// No owner becomes nullopt, not an empty string, so the two stay distinct.
Owner owner_view(const std::optional<std::string>& owner) {
  return owner ? Owner(std::string_view(*owner)) : std::nullopt;
}

bool listed(const std::vector<std::string>& ids, std::string_view id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Whether the capture was committed meanwhile; a failed read counts as not.
bool committed(store::Store& db, std::string_view id) {
  // Two layers: row is the outcome of the read, *row the capture that may be absent. Taking a
  // failed read for "not committed" errs towards offering the capture.
  auto row = store::get_capture(db, id);
  return row && row->has_value();
}

PendingCaptureRecovery offer(const Pending& payload, std::optional<std::string> error, bool can_retry,
                             bool durable) {
  return PendingCaptureRecovery{payload.capture_id, payload.transcript, payload.answers, std::move(error),
                                can_retry,          durable,            payload.created_at, payload.input_kind};
}

// Stands for a row whose payload can't be shown: the id and the error text are filled in, and
// durable is set because the row is in the store.
PendingCaptureRecovery unusable(std::string id, std::string_view error) {
  PendingCaptureRecovery out;
  out.id = std::move(id);
  out.error = std::string(error);
  out.durable = true;
  return out;
}

// Cancels the capture when it waits for the user or a run owns it: the
// generation moves on, the waiting slot empties and the busy flag clears.
void cancel_if_current(lib::AppState& state, std::string_view capture_id) {
  bool current = false;
  {
    // This scope drops the awaiting lock before the slot is written further down.
    auto awaiting = state.awaiting.lock();
    current = *awaiting && (*awaiting)->payload.capture_id == capture_id;
  }
  // With nothing in flight the left side is nullopt and never equals an id.
  if (!current) current = capture_in_flight(state) == std::optional<std::string>(std::string(capture_id));
  // Another capture may own the generation and the busy flag, so they stay as they are when this
  // one isn't current.
  if (!current) return;
  // The busy flag is cleared last, so whoever claims it next already sees the new generation.
  state.capture_generation.fetch_add(1);
  state.awaiting.set(nullptr);
  state.capture_busy = false;
}

// What both reads of the pending recoveries start from: the account
// stamped, the copy kept in memory for it, and the store, locked once the
// account is seen to be still the one stamped.
struct RecoveryRead {
  // The lock guard travels inside the result: the store stays locked for as long as the caller
  // keeps this struct.
  std::optional<std::string> owner;
  std::optional<Pending> in_memory;
  lib::Guarded<store::Store>::Locked db;
};

std::expected<RecoveryRead, std::string> begin_recovery_read(lib::AppState& state) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto owner = owner_text(stamp);
  std::optional<Pending> in_memory = memory_copy(state, owner, std::nullopt);

  auto db = state.store.lock();
  // Compared after the lock is held, since the account can change during the wait for it. The
  // memory copy read above is covered as well, and on a mismatch the guard is released with the
  // return.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return RecoveryRead{std::move(owner), std::move(in_memory), std::move(db)};
}

}  // namespace

json::Value to_json(const PendingCaptureRecovery& offered) {
  json::Value answers = json::Value::array();
  // Each pair becomes a two-element array, so one question "When?" answered "Friday" gives
  // [["When?","Friday"]]. The error key is present even without an error, as null.
  for (const auto& [question, answer] : offered.answers) answers.push_back(json::Value::array({question, answer}));
  json::Value v = json::Value::object();
  v["id"] = offered.id;
  v["transcript"] = offered.transcript;
  v["answers"] = std::move(answers);
  v["error"] = offered.error ? json::Value(*offered.error) : json::Value(nullptr);
  v["can_retry"] = offered.can_retry;
  v["durable"] = offered.durable;
  v["created_at"] = offered.created_at;
  v["input_kind"] = offered.input_kind;
  return v;
}

// Yields at most one id. A capture in flight is listed whatever busy says; a waiting one counts
// only while busy is set and nothing is in flight.
std::vector<std::string> busy_capture_ids(lib::AppState& state, bool busy) {
  const bool screenshot_held = state.context_slot.with([](const auto& slot) { return slot != nullptr; });
  auto awaiting = state.awaiting.lock();
  std::vector<std::string> ids;
  auto in_flight = capture_in_flight(state);
  if (in_flight) ids.push_back(*in_flight);
  if (busy && !in_flight && *awaiting) {
    const Pending& waiting = (*awaiting)->payload;
    // A capture in the waiting slot is really waiting only if it has open questions, a held answer
    // or a held screenshot. With none of these it isn't listed here and can be offered for
    // recovery.
    if (!waiting.clarifications.empty() || waiting.held_answer || screenshot_held) ids.push_back(waiting.capture_id);
  }
  return ids;
}

// The steps that can fail come before the counter moves, so a failed preparation leaves the
// generation as it was.
std::expected<Pending, std::string> prepare_retry(const lib::AppHandle& app, Pending payload, const AccountStamp& stamp,
                                                  std::atomic<std::uint64_t>& counter, std::uint64_t expected) {
  auto snapshot = rules::snapshot_for_capture(app);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  payload.rules_snapshot = std::move(*snapshot);
  if (auto same = auth_coordinator::check_same_account(process_auth(), stamp); !same) {
    return std::unexpected(same.error());
  }
  // Adding 1 to the largest value would wrap round to 0 and reuse old generations.
  if (expected == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(std::string(kGenerationExhausted));
  std::uint64_t seen = expected;
  // Here the retry wins or loses against a cancel. With expected 7 and the counter at 7, the
  // counter becomes 8 and so does payload.gen; if a cancel has already made it 8, the exchange
  // fails and the retry ends as cancelled.
  if (!counter.compare_exchange_strong(seen, expected + 1)) {
    return std::unexpected(std::string(capture_history::kCaptureCancelled));
  }
  payload.gen = expected + 1;
  payload.started = std::chrono::steady_clock::now();
  payload.recovery_retry = true;
  // The held answer and the confirmation belong to the earlier run and are dropped; the user's
  // answers stay in the payload.
  payload.held_answer.reset();
  payload.confirmed = false;
  return payload;
}

std::expected<std::optional<PendingCaptureRecovery>, std::string> get_pending_capture_recovery(
    const lib::AppHandle& app) {
  auto read = begin_recovery_read(app.state());
  if (!read) return std::unexpected(std::move(read.error()));
  auto& [owner, in_memory, db] = *read;
  // A view into the memory copy, so the lookup has to come before that copy is moved into the
  // merge.
  std::optional<std::string_view> wanted;
  if (in_memory) wanted = in_memory->capture_id;
  std::optional<SavedCapture> row;
  auto saved = get_saved_capture(*db, owner_view(owner), wanted);
  if (saved) {
    row = std::move(*saved);
  } else if (!in_memory) {
    return std::unexpected(std::move(saved.error()));
  }
  auto merged = merge_saved_capture(std::move(in_memory), row);
  if (!merged) return std::unexpected(std::move(merged.error()));
  if (!*merged) return std::nullopt;
  const Pending& payload = (*merged)->payload;
  if (payload.account.owner_uid != owner) return std::unexpected(std::string(kSavedOfAnotherAccount));
  lib::AppState& state = app.state();
  const bool busy = state.capture_busy.load();
  if (listed(busy_capture_ids(state, busy), payload.capture_id)) return std::nullopt;
  // A capture can be committed while a pending copy of it still exists; it must not be offered a
  // second time.
  if (committed(*db, payload.capture_id)) return std::nullopt;
  const bool durable = (*merged)->durable;
  std::optional<std::string> error = durable ? (row ? row->error : std::nullopt) : std::string(kKeptInMemory);
  // can_retry is the opposite of busy, because retry_pending_capture refuses while the flag is
  // set.
  return offer(payload, std::move(error), !busy, durable);
}

std::expected<std::vector<PendingCaptureRecovery>, std::string> list_pending_capture_recoveries(
    const lib::AppHandle& app) {
  lib::AppState& state = app.state();
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  const auto owner = owner_text(stamp);
  // Every copy held only in memory is offered: each capture that could not
  // be saved is its own, and a discard must not be what reveals the next.
  const std::vector<Pending> in_memory = memory_copies(state, owner);
  auto db = state.store.lock();
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  // Read once, so every entry of the list is judged by the same state.
  const bool busy = state.capture_busy.load();
  const std::vector<std::string> busy_ids = busy_capture_ids(state, busy);
  auto rows = list_saved_captures(*db, owner_view(owner));
  if (!rows) return std::unexpected(std::move(rows.error()));

  std::vector<PendingCaptureRecovery> out;
  for (const SavedCapture& row : *rows) {
    if (listed(busy_ids, row.id)) continue;
    auto payload = parse_pending(row.payload);
    if (!payload) {
      // One unreadable row becomes an entry with an error and doesn't fail the whole list.
      out.push_back(unusable(row.id, kUnreadableListed));
    } else if (payload->account.owner_uid != owner) {
      out.push_back(unusable(row.id, kListedOfAnotherAccount));
    } else {
      PendingCaptureRecovery offered = offer(*payload, row.error, !busy, true);
      // The row's id wins over the one in the payload, so a discard finds the row. A retry
      // compares the two and refuses if they differ.
      offered.id = row.id;
      out.push_back(std::move(offered));
    }
  }
  std::vector<PendingCaptureRecovery> unsaved;
  for (const Pending& copy : in_memory) {
    const std::string& id = copy.capture_id;
    // A capture that is in the store as well as in memory is shown once, as the saved row.
    bool shown = std::ranges::any_of(out, [&](const PendingCaptureRecovery& o) { return o.id == id; });
    if (!shown && !committed(*db, id) && !listed(busy_ids, id)) {
      unsaved.push_back(offer(copy, std::string(kKeptInMemory), !busy, false));
    }
  }
  // Unsaved copies go first, in their own order: rows A and B with memory copies B and C give C,
  // A, B.
  out.insert(out.begin(), std::make_move_iterator(unsaved.begin()), std::make_move_iterator(unsaved.end()));
  return out;
}

std::expected<void, std::string> discard_pending_capture(const lib::AppHandle& app, std::string_view capture_id) {
  lib::AppState& state = app.state();
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  const auto owner = owner_text(stamp);
  const std::string id(capture_id);
  {
    auto db = state.store.lock();
    auto discarded = auth_coordinator::with_account_lock(auth, stamp, *db,
                                                         [&](store::Store& s) -> std::expected<void, std::string> {
      auto saved = get_saved_capture(s, owner_view(owner), std::string_view(id));
      if (!saved) return std::unexpected(std::move(saved.error()));
      // Nothing left to discard counts as success, and no running capture is cancelled for it.
      if (!*saved && !memory_copy(state, owner, id)) return {};
      // Cancelling comes before deleting: with the generation moved on, save_for_retry refuses to
      // write the row back. If the delete then fails, the capture is already cancelled but its row
      // and memory copy remain.
      cancel_if_current(state, id);
      return delete_saved_capture(s, owner_view(owner), id);
    });
    if (!discarded) return discarded;
    // Erased only after the delete succeeded and still under the store lock, so save_for_retry,
    // which runs under that lock too, can't see the row gone and the copy still there.
    state.memory_captures.with([&](auto& captures) { captures.erase(id); });
  }
  // Sent after the store lock is released, so a listener that reads the list again isn't held up
  // by it.
  emit_capture_changed(app);
  return {};
}

}  // namespace vantu::capture_recovery

namespace vantu::lib {

namespace {

using capture_recovery::Pending;

// The save of a capture that lived only in memory, before its retry runs:
// only while the generation is still the retry's and the copy is still kept.
std::expected<void, std::string> save_for_retry(AppState& state, store::Store& s, std::uint64_t generation,
                                                const std::string& capture_id,
                                                const std::optional<std::string>& owner, const Pending& payload) {
  if (auto current = capture_history::check_capture_generation(state, generation); !current) return current;
  const bool kept = state.memory_captures.with([&](const auto& captures) {
    auto found = captures.find(capture_id);
    // The copy was read before this lock was taken, and a discard may have removed it since; the
    // entry must still exist, be non-null and belong to the same owner.
    return found != captures.end() && found->second && found->second->account.owner_uid == owner;
  });
  if (!kept) return std::unexpected(std::string(capture_recovery::kDiscardedMeanwhile));
  auto json = capture_recovery::serialize_pending(payload);
  if (!json) return std::unexpected(std::move(json.error()));
  std::optional<std::span<const std::uint8_t>> audio;
  if (payload.audio_wav) audio = std::span<const std::uint8_t>(*payload.audio_wav);
  return capture_recovery::save_capture(s, capture_id, capture_recovery::owner_of(payload), *json,
                                        payload.created_at, audio);
}

}  // namespace

std::expected<void, std::string> retry_pending_capture(const AppHandle& app, std::string_view capture_id) {
  AppState& state = app.state();
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  const std::optional<std::string> owner = stamp.owner_uid;
  const std::string id(capture_id);
  // Checked before anything is claimed, so a refusal has nothing to undo.
  const bool consent = state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); });
  if (!consent) return std::unexpected(std::string(kAiConsentNeeded));

  std::uint64_t generation = 0;
  // Declared out here so the mark outlives the locked block and covers both preparation and run.
  std::optional<capture_recovery::InFlightMark> mark;
  {
    // The flag, the generation and the mark are taken under the store lock. A discard cancels
    // under the same lock, so it falls wholly before or wholly after this block.
    auto db = state.store.lock();
    if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return same;
    bool idle = false;
    if (!state.capture_busy.compare_exchange_strong(idle, true)) {
      return std::unexpected(std::string(capture_recovery::kAnotherCaptureBusy));
    }
    generation = state.capture_generation.load();
    mark.emplace(capture_recovery::mark_capture_in_flight(state, id, generation));
  }

  // Wrapped in a lambda so that every failure inside leaves through the one cleanup below, which
  // gives back the flag and the mark.
  auto prepared = [&]() -> std::expected<Pending, std::string> {
    std::optional<Pending> in_memory = capture_recovery::memory_copy(state, owner, id);
    std::optional<capture_recovery::SavedCapture> row;
    {
      auto db = state.store.lock();
      if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
      auto saved = capture_recovery::get_saved_capture(
          *db, owner ? capture_recovery::Owner(*owner) : std::nullopt, std::string_view(id));
      if (saved) {
        row = std::move(*saved);
      } else if (!in_memory) {
        return std::unexpected(std::move(saved.error()));
      }
    }
    auto merged = capture_recovery::merge_saved_capture(std::move(in_memory), row);
    if (!merged) return std::unexpected(std::move(merged.error()));
    if (!*merged) return std::unexpected(std::string(capture_recovery::kNoLongerPending));
    Pending payload = std::move((*merged)->payload);
    // The merged payload has to name the very capture and owner asked for, or the retry would run
    // on someone else's data.
    if (payload.capture_id != id || payload.account.owner_uid != owner) {
      return std::unexpected(std::string(capture_recovery::kIdentityUnverified));
    }
    // The fresh stamp replaces the stored one, so later account checks compare with the present
    // sign-in.
    payload.account = stamp;
    payload.gen = generation;
    if (row) {
      payload.audio_wav = row->audio_wav;
    } else {
      // No row means the capture lived only in memory, so it is saved before the run. The earlier
      // lock ended with its scope, which is why save_for_retry checks the generation and the copy
      // again.
      auto db = state.store.lock();
      auto saved = auth_coordinator::with_account_lock(auth, stamp, *db, [&](store::Store& s) {
        return save_for_retry(state, s, generation, id, owner, payload);
      });
      if (!saved) return std::unexpected(std::move(saved.error()));
    }
    return capture_recovery::prepare_retry(app, std::move(payload), stamp, state.capture_generation, generation);
  }();
  if (!prepared) {
    // If the generation has moved on, a cancel has already cleared the flag and another capture
    // may have claimed it, so it is cleared only while the number is still this retry's. For
    // example, claimed at 7 and now 8: leave it alone.
    if (state.capture_generation.load() == generation) state.capture_busy = false;
    mark.reset();
    return std::unexpected(std::move(prepared.error()));
  }

  show_capture_widget(app);
  // The mark is dropped only after the round has returned, whether it succeeded or failed.
  auto ran = clarification_round(app, std::move(*prepared));
  mark.reset();
  return ran;
}

}  // namespace vantu::lib
