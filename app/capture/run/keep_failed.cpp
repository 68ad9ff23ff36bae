/*
 * Moves captures between memory and the saved rows when the normal save does not apply. A capture
 * whose write failed goes into both `memory_captures` and the `awaiting` slot; the save before an
 * update gathers from both, and cancelling or dropping audio has to reach both. Where the store
 * lock and the `awaiting` lock are held together, the store lock is taken first, and new code must
 * keep that order.
 */
#include "app/capture/run/keep_failed.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/accounts/guarded_write.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/control.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/state.h"

namespace vantu::capture_recovery {

namespace {

constexpr std::string_view kRecoveryTarget = "vantu_lib::capture_recovery";

auto log() { return logging::logger(kRecoveryTarget); }

// Whether the saved row already holds this capture as it is in memory.
bool already_saved(store::Store& s, const Pending& payload) {
  auto saved = get_saved_capture(s, owner_of(payload), std::string_view(payload.capture_id));
  // A failed lookup counts as not saved, so the capture is written again rather than skipped.
  if (!saved || !*saved) return false;
  auto read = parse_pending((*saved)->payload);
  return read && same_capture(*read, payload);
}

// The save before an update: no generation check, the capture may be any.
auto save_change(const Pending& payload, const std::string& json) {
  // Holds references to the payload and its JSON, so it must run while both are alive; the callers
  // below use it within one statement.
  return [&payload, &json](store::Store& s) {
    std::optional<std::span<const std::uint8_t>> audio;
    if (payload.audio_wav) audio = std::span<const std::uint8_t>(*payload.audio_wav);
    return save_capture(s, payload.capture_id, owner_of(payload), json, payload.created_at, audio);
  };
}

}  // namespace

std::string keep_failed_capture(const lib::AppHandle& app, Pending payload, std::string failure) {
  lib::AppState& state = app.state();
  // forget_cancelled_capture raises this number, so a payload that began before it no longer
  // matches and is not brought back.
  if (payload.gen != state.capture_generation.load()) return failure;
  if (!auth_coordinator::check_same_account(process_auth(), payload.account)) return failure;

  // Copied first, because `payload` is moved into the waiting capture below while the id is still
  // needed for the widget.
  const std::string id = payload.capture_id;
  state.memory_captures.with(
      [&](auto& captures) { captures[id] = std::make_shared<Pending>(clone_pending(payload)); });
  state.awaiting.set(std::make_shared<pipeline::AwaitingCapture>(pipeline::AwaitingCapture{std::move(payload)}));
  state.capture_busy = false;

  json::Value shown = json::Value::object();
  shown["message"] = kKeptInMemory;
  shown["recovery_id"] = id;
  shown["can_retry"] = true;
  shown["durable"] = false;
  pipeline::emit_widget_state(app, "error", std::move(shown));
  emit_capture_changed(app);
  return std::string(kKeptInMemory);
}

std::expected<std::size_t, std::vector<std::string>> save_all_before_update(const lib::AppHandle& app) {
  lib::AppState& state = app.state();
  std::vector<Pending> unsaved;
  {
    // Clones are taken so that this lock is released before the store lock is requested; holding
    // it until then could deadlock with forget_cancelled_capture.
    auto awaiting = state.awaiting.lock();
    if (*awaiting) unsaved.push_back(clone_pending((*awaiting)->payload));
  }
  {
    auto captures = state.memory_captures.lock();
    for (const auto& [id, payload] : *captures) {
      // A capture kept by keep_failed_capture sits in both places; the waiting copy is taken and
      // the second skipped, so it is written and counted once.
      bool listed = std::ranges::any_of(unsaved, [&](const Pending& p) { return p.capture_id == id; });
      if (payload && !listed) unsaved.push_back(clone_pending(*payload));
    }
  }
  if (unsaved.empty()) return 0;

  AuthCoordinator& auth = process_auth();
  std::size_t written = 0;
  std::vector<std::string> failures;
  auto db = state.store.lock();
  for (const Pending& payload : unsaved) {
    if (already_saved(*db, payload)) continue;
    auto json = serialize_pending(payload);
    if (!json) {
      failures.push_back(payload.capture_id + ": " + json.error());
      continue;
    }
    if (auth_coordinator::check_same_account(auth, payload.account)) {
      auto saved = auth_coordinator::with_account_lock(auth, payload.account, *db, save_change(payload, *json));
      if (saved) {
        ++written;
      } else {
        failures.push_back(payload.capture_id + ": " + saved.error());
      }
      continue;
    }
    // Another account is signed in now: the row goes under the capture's own
    // owner, and a failure must not hold the update back.
    AccountLock account(auth);
    auto saved = capture_history::with_captures_savepoint(auth, *db, std::nullopt, save_change(payload, *json));
    if (saved) {
      ++written;
    } else {
      log()->error("update: kept nothing for {}: {}", payload.capture_id, saved.error());
    }
  }
  // One failure hides the count but undoes nothing: with three captures and one failing, two stay
  // written, and a repeated call skips those that still match their rows.
  if (!failures.empty()) return std::unexpected(std::move(failures));
  return written;
}

void forget_cancelled_capture(const lib::AppHandle& app) {
  lib::AppState& state = app.state();
  {
    auto db = state.store.lock();
    const bool busy = state.capture_busy.load();
    std::optional<std::string> forgotten;
    std::optional<std::string> failed;
    {
      auto awaiting = state.awaiting.lock();
      const bool in_flight = capture_in_flight(state).has_value();
      if (!in_flight && *awaiting && busy) {
        const Pending& waiting = (*awaiting)->payload;
        // Only a capture that has asked something and holds no answer yet is forgotten; otherwise
        // nothing changes.
        if (!waiting.clarifications.empty() && !waiting.held_answer) {
          auto deleted = auth_coordinator::with_account_lock(
              process_auth(), waiting.account, *db,
              [&](store::Store& s) { return delete_saved_capture(s, owner_of(waiting), waiting.capture_id); });
          if (deleted) {
            forgotten = waiting.capture_id;
          } else {
            failed = deleted.error();
          }
        }
      }
    }
    // With the row still there, the memory copy and the generation stay too, so the draft is not
    // half forgotten.
    if (failed) {
      log()->warn("cancel: kept the question's draft: {}", *failed);
      return;
    }
    if (!forgotten) return;
    state.capture_generation.fetch_add(1);
    state.memory_captures.with([&](auto& captures) { captures.erase(*forgotten); });
  }
  // Sent once the store lock is released, so a listener that reads the store need not wait on this
  // call.
  emit_capture_changed(app);
}

void drop_memory_audio(lib::AppState& state, const std::optional<std::string>& owner) {
  // With owner `u1`, captures of `u1` and those without an owner match, and those of `u2` do not;
  // with no owner given, only the ownerless ones match.
  auto owned = [&](const Pending& p) { return !p.account.owner_uid || (owner && p.account.owner_uid == owner); };
  {
    auto awaiting = state.awaiting.lock();
    // Only the recording goes; the words stay. The map below holds its own Pending for the same
    // capture, so clearing one does not clear the other.
    if (*awaiting && owned((*awaiting)->payload)) (*awaiting)->payload.audio_wav.reset();
  }
  auto captures = state.memory_captures.lock();
  for (auto& [id, payload] : *captures) {
    if (payload && owned(*payload)) payload->audio_wav.reset();
  }
}

}  // namespace vantu::capture_recovery
