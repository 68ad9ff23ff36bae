/*
 * Serves the recordings kept with captures: playback, export to a WAV file, counting and deletion.
 * Commands on one capture take an account stamp, lock the store and pass
 * guarded_check_original_transcript before they touch audio; playback and export share that path
 * through guarded_audio. It hands back owned bytes, so encoding and file writing happen after the
 * store lock is released. The account-wide commands check the stamp through the coordinator
 * instead, and the deleting commands emit "store-changed" only after success and outside the store
 * lock.
 */
#include "app/capture/commands/history_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "app/accounts/guarded_write.h"
#include "app/capture/commands/history.h"
#include "app/capture/run/keep_failed.h"
#include "app/integrations/exports.h"
#include "app/base/chosen_paths.h"
#include "app/base/handle.h"
#include "app/base/state.h"
#include "core/base/paths.h"
#include "core/store/captures.h"
#include "shared/base/base64.h"

namespace vantu::capture_history {

namespace {

// The recording after the guard, read under the store lock.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> guarded_audio(const lib::AppHandle& app,
                                                                                   std::string_view capture_id) {
  AuthCoordinator& auth = process_auth();
  // Taken before waiting for the store lock, so a change of account during the wait makes the
  // guard refuse instead of serving the new account.
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto db = app.state().store.lock();
  if (auto allowed = guarded_check_original_transcript(auth, stamp, *db, capture_id); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  // Three outcomes reach the caller: an error text, an empty optional for a capture without a
  // recording, or the bytes.
  return store::as_text(store::get_capture_audio(*db, capture_id));
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// The temporary's name is known to anyone who can see the chosen folder, which
// may be shared: it is created new, never opened through a link or over a
// file planted there. A leftover of an earlier export of ours (a plain file
// of this user's, linked nowhere else) is removed first.
int open_temporary(const std::filesystem::path& temporary) {
  // O_EXCL with O_CREAT fails with EEXIST when the name exists in any form, a dangling link
  // included. Mode 0600 keeps the recording private to this user, and the later rename carries
  // that mode to the destination.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), kFlags, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  struct stat found {};
  // lstat describes a link itself, not its target, so a symbolic link fails the S_ISREG test
  // below.
  if (::lstat(temporary.c_str(), &found) != 0) return -1;
  if (!S_ISREG(found.st_mode) || found.st_uid != ::geteuid() || found.st_nlink != 1) {
    // The caller builds its message from errno, and the last call succeeded, so the reason is set
    // by hand.
    errno = EEXIST;
    return -1;
  }
  if (::unlink(temporary.c_str()) != 0) return -1;
  // Still exclusive: if another file takes the name after the unlink, this fails with EEXIST and
  // is not tried again.
  return ::open(temporary.c_str(), kFlags, 0600);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> get_capture_audio(const lib::AppHandle& app,
                                                                         std::string_view capture_id) {
  auto audio = guarded_audio(app, capture_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  // A missing recording is a successful empty answer here, while export_capture_audio reports it
  // as an error.
  if (!*audio) return std::nullopt;
  const auto& bytes = **audio;
  return "data:audio/wav;base64," +
         base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::expected<void, std::string> delete_capture_audio(const lib::AppHandle& app, std::string_view capture_id) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  // Declared outside the block so that the lock is gone before the event is emitted.
  std::expected<int, std::string> changed;
  {
    auto db = app.state().store.lock();
    if (auto allowed = guarded_check_original_transcript(auth, stamp, *db, capture_id); !allowed) return allowed;
    changed = store::as_text(store::drop_capture_audio(*db, capture_id));
  }
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed == 0) return std::unexpected(std::string(kCaptureGone));
  (void)app.emit("store-changed", json::Value::object());
  return {};
}

std::expected<std::uint64_t, std::string> export_capture_audio(const lib::AppHandle& app, std::string_view window,
                                                               std::string_view capture_id, std::string_view path) {
  // Runs before the dialog's answer is taken, so a path refused here does not use that answer up.
  auto destination = lib::check_export_destination(path, "wav");
  if (!destination) return std::unexpected(std::move(destination.error()));
  const std::filesystem::path chosen{std::string(path)};
  // From here on the choice is spent: an export that fails later, for instance because the capture
  // has no recording, needs a new answer from the dialog.
  if (!shell::take_chosen_paths(window, std::span(&chosen, 1))) return std::unexpected(std::string(kChooseAudioFile));
  auto audio = guarded_audio(app, capture_id);
  if (!audio) return std::unexpected(std::move(audio.error()));
  if (!*audio) return std::unexpected(std::string(kNoAudioToExport));
  const std::vector<std::uint8_t>& bytes = **audio;

  std::filesystem::path temporary = *destination;
  // The temporary sits in the destination's folder, so the rename stays within one directory and
  // replaces the file in one step. "/x/TALK.WAV" gives "/x/TALK.wav.tmp".
  temporary.replace_extension(".wav.tmp");
  int fd = open_temporary(temporary);
  if (fd < 0) return std::unexpected(fmt::format("write {}: {}", temporary.string(), errno_text(errno)));
  // `failed` keeps the first error code. The sync is skipped after a failed write, but the
  // descriptor is closed in every case, and an error from close counts only if nothing failed
  // earlier.
  int failed = paths::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (failed == 0) failed = paths::sync_to_disk(fd);
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("write {}: {}", temporary.string(), errno_text(failed)));
  }
  if (::rename(temporary.c_str(), destination->c_str()) != 0) {
    // Saved before the unlink, which may overwrite errno.
    const int code = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("finalize {}: {}", path, errno_text(code)));
  }
  return bytes.size();
}

std::expected<AudioUsage, std::string> audio_retention_stats(const lib::AppHandle& app) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  auto db = app.state().store.lock();
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  auto usage = audio_usage(*db, stamp_owner(stamp));
  if (!usage) return usage;
  // Checked again after the read, so a count is not handed out if the account changed meanwhile.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return usage;
}

std::expected<std::uint64_t, std::string> delete_all_capture_audio(const lib::AppHandle& app) {
  AuthCoordinator& auth = process_auth();
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  lib::AppState& state = app.state();
  std::expected<std::uint64_t, std::string> dropped;
  {
    auto db = state.store.lock();
    // The account lock is taken inside the store lock, the order the other writes use; reversing
    // it could deadlock against them.
    dropped = auth_coordinator::with_account_lock(
        auth, stamp, *db, [&](store::Store& s) { return drop_all_audio(s, stamp_owner(stamp)); });
    // Runs only when the store drop succeeded and with the store lock still held; after a failed
    // drop the copies in memory stay as well.
    if (dropped) capture_recovery::drop_memory_audio(state, stamp.owner_uid);
  }
  if (dropped) (void)app.emit("store-changed", json::Value::object());
  return dropped;
}

}  // namespace vantu::capture_history
