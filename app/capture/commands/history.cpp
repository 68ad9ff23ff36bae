/*
 * Carries out the history commands: listing captures, reporting and retrying their sync, deleting,
 * undoing, and replacing a transcript by retry or edit. A command stamps the current account early
 * and compares against that stamp later, so that a change of account in between ends it with an
 * error. Service calls and transcription run without the store lock, which is why checks are
 * repeated once the lock is taken again. Retry and edit meet in store_transcript and
 * finish_replacement, which write the text and announce the change.
 */
#include "app/capture/commands/history.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "app/accounts/entry.h"
#include "app/accounts/guarded_write.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/commands/recovery.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/diagnostics.h"
#include "app/model/request_route.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "app/sync/history_sync.h"
#include "app/accounts/service_client.h"
#include "app/voice/stt.h"
#include "core/base/ids.h"
#include "core/history/outbox.h"
#include "core/store/captures.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

// Adds the last failed pass of the stamp's account as the "history" entry,
// unless the account's block already stands there.
void add_last_failure(HistorySyncStatus& status, const AccountStamp& stamp) {
  auto failure = last_sync_failure();
  // The last failure may belong to an account used earlier, so it is shown only to its owner, and
  // not at all when signed out.
  if (!failure || !stamp.owner_uid || failure->owner != *stamp.owner_uid) return;
  bool shown = std::ranges::any_of(status.errors, [](const HistoryErrorEntry& e) { return e.id == "history"; });
  if (!shown) status.errors.push_back(HistoryErrorEntry{"history", failure->error});
}

// The remote half of a deletion; nothing when the service removed it.
std::expected<void, std::string> delete_on_service(const lib::AppHandle& app, AuthCoordinator& auth,
                                                   const AccountStamp& stamp, std::string_view capture_id) {
  auto client = firebase_auth::service_client_blocking(app, auth);
  if (!client) return std::unexpected(std::move(client.error()));
  // Checked again after the client is obtained, which may take a while, so that the deletion is
  // not sent for an account that is no longer current.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return same;
  captures::DeleteRequest request{ids::new_ulid(), std::string(capture_id)};
  auto answer = delete_remote_transcript(auth, *client, request);
  if (auto* failed = std::get_if<RequestFailed>(&answer)) return std::unexpected(failed->text);
  if (auto* refused = std::get_if<captures::Failure>(&answer)) return std::unexpected(refused->error.message);
  // std::get throws if the variant holds something else; this relies on the two returns above
  // having dealt with every other outcome, so a new kind of answer needs its own branch before
  // this line.
  const auto& result = std::get<captures::DeleteResult>(answer);
  // The owner is read without a test: this function may only be called with a signed-in stamp, as
  // delete_capture does.
  if (!captures::check_delete_result(result, *stamp.owner_uid, request)) {
    return std::unexpected(std::string(kDeleteAnswerMismatch));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> guarded_check_original_transcript(AuthCoordinator& auth, const AccountStamp& stamp,
                                                                   store::Store& store, std::string_view capture_id) {
  // Takes no store lock of its own; the callers here hold it already. The account is compared
  // first, so a transcript is not judged for an owner who has since changed.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return same;
  auto checked = check_original_transcript(store, stamp_owner(stamp), capture_id);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return {};
}

std::uint64_t list_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultListLimit;
  // Clamped while still signed: -5 becomes 1, whereas converting first would turn it into a huge
  // number and give the maximum.
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(*limit, 1, static_cast<std::int64_t>(kMaxListLimit)));
}

std::expected<std::vector<HistoryRow>, std::string> list_captures(const lib::AppHandle& app,
                                                                  std::optional<std::int64_t> limit) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto db = app.state().store.lock();
  return list_for_display(auth, *db, stamp, list_limit(limit));
}

std::expected<HistorySyncStatus, std::string> capture_history_status(const lib::AppHandle& app) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto db = app.state().store.lock();
  // Waiting for the store lock can outlast a change of account, hence the check once it is held.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  auto status = history_status(*db, stamp_owner(stamp));
  if (!status) return status;
  add_last_failure(*status, stamp);
  return status;
}

std::expected<HistorySyncStatus, std::string> retry_capture_history_sync(const lib::AppHandle& app) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  if (!stamp.owner_uid) return std::unexpected(std::string(kSignInToSync));
  {
    // The block gives the lock back before the sync pass and before capture_history_status, which
    // takes the store lock itself.
    auto db = app.state().store.lock();
    auto reset = auth_coordinator::with_account_lock(
        auth, stamp, *db, [&](store::Store& s) { return reset_sync_errors(s, *stamp.owner_uid); });
    if (!reset) return std::unexpected(std::move(reset.error()));
  }
  (void)sync_history(app);
  // The outcome of the pass is not returned as an error; the fresh status carries the account's
  // last failure, if there is one.
  return capture_history_status(app);
}

std::expected<void, std::string> delete_capture(const lib::AppHandle& app, std::string_view capture_id) {
  if (!captures::is_valid_record_id(capture_id)) return std::unexpected(std::string(kInvalidTranscriptId));
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  // Signed out, there is no service copy to ask for, and only the local steps below run.
  if (stamp.owner_uid) {
    // Three outcomes: the block could not be read, which ends the command; a block is set, which
    // skips the service; or there is none.
    std::expected<std::optional<std::string>, std::string> blocked;
    {
      // Held only for this read, so that the store is not locked during the service call.
      auto db = app.state().store.lock();
      blocked = blocked_error(*db, *stamp.owner_uid);
    }
    if (!blocked) return std::unexpected(std::move(blocked.error()));
    if (!*blocked) {
      // The service goes first: if it fails, the local transcript is still there and the deletion
      // can be tried again.
      if (auto removed = delete_on_service(app, auth, stamp, capture_id); !removed) return removed;
    }
  }
  // The service call may have taken long enough for the account to change, and the steps from here
  // on remove local data.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return same;
  // Done before the transcript is deleted, so a failure here leaves it in place.
  if (auto discarded = capture_recovery::discard_pending_capture(app, capture_id); !discarded) return discarded;
  {
    auto db = app.state().store.lock();
    auto deleted = auth_coordinator::with_account_lock(auth, stamp, *db, [&](store::Store& s) {
      return delete_transcript(s, stamp_owner(stamp), capture_id, true);
    });
    if (!deleted) return deleted;
  }
  // Reached only after every step succeeded, and with the store lock already released.
  capture_recovery::emit_capture_changed(app);
  return {};
}

}  // namespace vantu::capture_history

namespace vantu::lib {

namespace {

// A failed emit is ignored, since the change itself is already stored by the time this is called.
void announce_store_changed(const AppHandle& app) { (void)app.emit("store-changed", json::Value::object()); }

// Replaces the transcript inside the capture savepoint, the guard run again
// first; the number of rows changed.
std::expected<int, std::string> store_transcript(const AppHandle& app, AuthCoordinator& auth,
                                                 const AccountStamp& stamp, std::string_view capture_id,
                                                 std::string_view text) {
  auto db = app.state().store.lock();
  return auth_coordinator::with_account_lock(auth, stamp, *db, [&](store::Store& s) -> std::expected<int, std::string> {
    // For an edit this is the only check of the capture; for a retry it is the second, needed
    // because the capture may have changed during the transcription.
    if (auto allowed = capture_history::guarded_check_original_transcript(auth, stamp, s, capture_id); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    return store::as_text(store::replace_capture_transcript(s, capture_id, text));
  });
}

// Stores the text and answers it, or "Capture no longer exists".
std::expected<std::string, std::string> finish_replacement(const AppHandle& app, std::expected<int, std::string> changed,
                                                           std::string text) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  // No row changed means no capture with this id was there to update, so nothing is announced.
  if (*changed == 0) return std::unexpected(std::string(capture_history::kCaptureGone));
  announce_store_changed(app);
  return text;
}

}  // namespace

std::expected<store::UndoCounts, std::string> undo_capture(const AppHandle& app, std::string_view capture_id) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  std::expected<store::UndoCounts, std::string> counts;
  {
    auto db = app.state().store.lock();
    // Taken after the store lock, the order store_transcript follows too; the opposite order
    // elsewhere could leave two threads waiting for each other. It is held over both the check and
    // the undo, so that they concern the same account.
    AccountLock account(auth);
    if (auto allowed = capture_history::guarded_check_original_transcript(auth, stamp, *db, capture_id); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    counts = store::undo_capture(*db, capture_id);
  }
  // Announced outside the block, when both locks are released, so a listener can read the store at
  // once.
  if (counts) announce_store_changed(app);
  return counts;
}

std::expected<std::string, std::string> retry_capture_transcript(const AppHandle& app, std::string_view capture_id) {
  AppState& state = app.state();
  AuthCoordinator& auth = process_auth();
  // Comes before the stamp, so that whatever the refresh changes is already part of the state
  // later checks compare with.
  net::refresh_ai_session(state, auth);
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  const std::string model = state.settings.with([](const settings::Settings& s) { return s.stt_model; });

  std::vector<std::uint8_t> audio;
  std::vector<std::string> vocabulary;
  {
    // Audio and vocabulary are copied out under the lock, which is then released for the slow
    // transcription.
    auto db = state.store.lock();
    if (auto allowed = capture_history::guarded_check_original_transcript(auth, stamp, *db, capture_id); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    auto kept = store::get_capture_audio(*db, capture_id);
    if (!kept) return store::as_failure(kept.error());
    // The read worked, but no audio is kept for this capture.
    if (!*kept) return std::unexpected(std::string(capture_history::kNoAudioToRetry));
    audio = std::move(**kept);
    vocabulary = pipeline::read_stt_vocabulary(*db, stamp.owner_uid);
  }
  auto route = net::resolve_ai_route_fresh(state, auth);
  if (!route) return std::unexpected(std::move(route.error()));
  auto tagged = pipeline::tag_capture_id(std::move(*route), capture_id);
  // Checked before the audio is sent, because finding the route may have taken time.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  if (!state.http) return std::unexpected(std::string("The network client is not ready."));

  auto heard = stt::transcribe(std::string(audio.begin(), audio.end()), *state.http, tagged, model, vocabulary);
  if (!heard) return std::unexpected(std::move(heard.error()));
  // Checked once more after the wait, before the dictionary is applied to the words heard.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  std::string corrected = pipeline::apply_dictionary_corrections(app, heard->text);
  // An empty result ends the retry here, so the transcript already stored is not overwritten with
  // nothing.
  if (corrected.empty()) return std::unexpected(std::string(capture_history::kHeardNothingOnRetry));
  auto changed = store_transcript(app, auth, stamp, capture_id, corrected);
  return finish_replacement(app, std::move(changed), std::move(corrected));
}

std::expected<std::string, std::string> edit_capture_transcript(const AppHandle& app, std::string_view capture_id,
                                                                std::string_view text) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  // Typed text goes through the dictionary as well, so what is stored can differ from what was
  // typed. The corrected text is returned for that reason.
  std::string corrected = pipeline::apply_dictionary_corrections(app, text);
  if (corrected.empty()) return std::unexpected(std::string(capture_history::kEmptyTranscript));
  auto changed = store_transcript(app, auth, stamp, capture_id, corrected);
  return finish_replacement(app, std::move(changed), std::move(corrected));
}

}  // namespace vantu::lib
