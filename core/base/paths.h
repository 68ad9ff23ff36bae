// Where the programs keep their data. Everything asks this one function, so
// tests point it at a temporary folder through XDG_DATA_HOME.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vantu::paths {

inline constexpr const char* kAppIdentifier = "com.pelorinworks.vantu";
inline constexpr const char* kDatabaseFile = "vantu.db";

// $XDG_DATA_HOME/com.pelorinworks.vantu, else ~/.local/share/com.pelorinworks.vantu.
std::filesystem::path app_data_dir();
std::filesystem::path database_path();
// $XDG_STATE_HOME/com.pelorinworks.vantu, else ~/.local/state/...: the
// desktop program's per-user local state (not data).
std::filesystem::path app_state_dir();
// logs/ in the state folder: the desktop program's log files.
std::filesystem::path log_dir();

// Only the user may read what the programs keep: transcripts, tasks and logs.
// Folders of ours are 0700 and files 0600, whatever the umask; one found
// otherwise (made by an older version, or copied over) is set so. Only for
// our own places, never for a path the user chose. A symbolic link where a
// place of ours belongs is never followed for a mode change: the link and
// what it points at are left as they are.
//
// A place that exists but cannot be set so (a file system that keeps no
// modes, such as vfat on a USB disk, refuses with EPERM; a link in its place)
// is still used: the caller logs why and goes on. Such a file system shows
// every file as the mounting user's, which is how it is told apart from a
// place another user owns: that is treated as a link is, neither used nor
// changed.

// The error of a place of ours that holds a symbolic link.
std::error_code link_in_place();
// The error of a place of ours that belongs to another user.
std::error_code not_ours();
// The error of a file of ours that is a FIFO, a device or a folder.
std::error_code not_regular_file();
// The error of a file of ours past the most it can hold.
std::error_code too_large();
// The error of a folder that others may enter or change.
std::error_code open_to_others();

// A place of ours that is used as found, and why it could not be made private.
struct LeftAsFound {
  std::filesystem::path path;
  std::error_code why;
};

// What making a folder came to: `error` when the folder cannot be had at all
// (nothing can be kept there); otherwise the folders of ours used as found.
struct MadeDir {
  std::error_code error;
  std::vector<LeftAsFound> left;
};

// Creates `dir` with its parents. Folders of ours are `dir` itself and, when
// `dir` lies in the data or state folder, every folder from that one down;
// they are made 0700, or set so when found otherwise. One of them that
// belongs to another user (or a link to such a folder) is `error`
// (not_ours()): nothing of ours is kept in it. Missing folders above them
// (an XDG root) are made 0700, as the XDG rules ask; existing ones are left
// as they are.
MadeDir make_private_dir(const std::filesystem::path& dir);

// Whether `dir` is a folder for the user alone: itself no link, a folder,
// ours and closed to others. The answer is empty when it is, else why not
// (link_in_place(), not_a_directory, not_ours(), open_to_others() or the
// system's error).
std::error_code check_private_folder(const std::filesystem::path& dir);
// The same for the folder open as `fd`.
std::error_code check_private_folder(int fd);

// A file of ours, open: never through a symbolic link (link_in_place()),
// never one of another user's (not_ours(), found before anything in it
// changes, O_TRUNC included), never a FIFO or device (not_regular_file(),
// found before it is opened; the descriptor is non-blocking all the same),
// made 0600 when missing and set so when found otherwise. `fd` belongs to
// the caller; `left_as_found` says why the file is used without being
// private.
struct OpenedFile {
  int fd = -1;
  std::error_code left_as_found;
};
// `flags` is the access (O_RDONLY, O_WRONLY, O_RDWR) with any of O_APPEND and
// O_TRUNC; the open adds what is said above. Fails when the file cannot be had.
std::expected<OpenedFile, std::error_code> open_private_file(const std::filesystem::path& file, int flags);

// How the one reader takes a file. The default is a file of ours: never
// through a symbolic link (link_in_place()), never another user's
// (not_ours()). Another program's file (often a linked dotfile) is read
// where its link leads, whoever owns it.
struct ReadChoice {
  bool follow_link = false;
  bool check_owner = true;
};
// A file that is not ours (another program's, the system's, one in the
// user's project): read where its link leads, whoever owns it.
inline constexpr ReadChoice kNotOurFile{.follow_link = true, .check_owner = false};

// A regular file open for reading, and its size when opened.
struct OpenedForReading {
  int fd = -1;
  std::uint64_t size = 0;
};
// Opens `file` as `choice` says, only when it is a regular file
// (not_regular_file() for a FIFO, which is never waited on, or a device; a
// folder is the system's EISDIR). Nothing is created; a missing file is the
// system's ENOENT. `fd` belongs to the caller.
std::expected<OpenedForReading, std::error_code> open_for_reading(const std::filesystem::path& file,
                                                                  ReadChoice choice = {});

// The whole of a file, read through one descriptor opened as
// open_for_reading opens it, and at most `max_bytes` (too_large(), also for
// one that grows while read).
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file, std::size_t max_bytes,
                                                      ReadChoice choice);
// read_file of a file of ours.
std::expected<std::string, std::error_code> read_own_file(const std::filesystem::path& file, std::size_t max_bytes);

// The one writer of a file of ours. The bytes go to a temporary beside the
// file, created new (exclusive, not following a link) for the user alone,
// and are renamed onto the file, so a reader sees the old or the new whole
// content and a link at the path is never written through. What stands at
// the path and is no file of ours (a symbolic link, a FIFO or device,
// another user's file) is refused ("not writing <path>: <why>") and left as
// it is; a folder there fails the rename. Other failures: "could not write
// <temporary>: <error>" (a flush to the disk that fails among them),
// "could not replace <path>: <error>"; on any failure the path is untouched
// and the temporary is gone. A folder that cannot be flushed once the file
// took its place is said through set_log. A mode that cannot be set
// on the temporary (a file system that keeps none) is no failure: it was
// made 0600.
std::expected<void, std::string> write_own_file(const std::filesystem::path& file, std::string_view bytes);
// The same for `name` in the folder open as `dir_fd`, so that a folder
// checked once is the folder written into; `dir` names it in what is said.
std::expected<void, std::string> write_own_file_at(int dir_fd, const std::filesystem::path& dir,
                                                   std::string_view name, std::string_view bytes);
// Writes a copy of `source` (as open_for_reading gave it, read from where it
// stands) as write_own_file writes `file`: at most the size it had when
// opened, so one that grows meanwhile is too_large() ("could not write
// <temporary>: <why>").
std::expected<void, std::string> copy_to_own_file(const OpenedForReading& source, const std::filesystem::path& file);

// A copy written beside the file it is for and not yet in its place: the
// one writer in two halves, for a step that places several files in an
// order of its own and records each before it stands. The temporary is made
// as write_own_file makes its own, flushed to the disk.
struct StagedFile {
  std::filesystem::path temporary;
  std::filesystem::path file;
};
// Writes the copy of `source` (as copy_to_own_file reads it) for `file`.
std::expected<StagedFile, std::string> stage_copy(const OpenedForReading& source, const std::filesystem::path& file);
// Puts a staged copy in its file's place, refusing what stands there and is
// no file of ours as write_own_file refuses it; the temporary goes on
// failure, and the folder is flushed once the copy took its place.
std::expected<void, std::string> place_staged(const StagedFile& staged);
// Removes a staged copy that is not to be placed.
void discard_staged(const StagedFile& staged);

// A hold between processes, shared or exclusive: an flock on a folder
// itself (so nothing is made in it) or on a lock file, which goes with the
// process that holds it, however that process ends. Move-only; released
// when dropped.
class FolderHold {
 public:
  FolderHold() = default;
  explicit FolderHold(int fd) : fd_(fd) {}
  FolderHold(FolderHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderHold& operator=(FolderHold&& other) noexcept;
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  ~FolderHold() { release(); }
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
enum class HoldKind { Shared, Exclusive };
// Takes the hold on `dir`, waiting up to `wait` while another process
// holds it the other way. The error is std::errc::resource_unavailable_try_again
// when the wait ran out, else why the folder cannot be held at all (a file
// system that keeps no such locks among them).
std::expected<FolderHold, std::error_code> hold_folder(const std::filesystem::path& dir, HoldKind kind,
                                                       std::chrono::milliseconds wait);

// The data folder held against the other programs that use its store: the
// desktop program's start exclusively while it carries former data over,
// each vantu_mcp call shared. Two locks, each taken where the file system
// keeps it: the folder's own flock (all a vantu_mcp of before takes) and an
// flock on kStoreLockFile, opened for writing, which network file systems
// grant exclusively where they refuse it on a folder. Before either, a
// taker holds kStoreGateFile exclusively, a call only until it holds its
// shared locks, so a start waits for the calls under way and not for those
// that follow. Both files are made, for the user alone, by whichever side
// opens them first; the folder itself never is.
inline constexpr const char* kStoreLockFile = ".vantu-store.lock";
inline constexpr const char* kStoreGateFile = ".vantu-store.gate";

struct DataFolderHold {
  FolderHold folder;
  FolderHold file;
  bool held() const { return folder.held() || file.held(); }
  void release() {
    file.release();
    folder.release();
  }
};
// A start's exclusive hold, and why each lock it lacks could not be taken
// at all (no other program holds it: the file system refuses it).
struct ExclusiveHold {
  DataFolderHold hold;
  std::error_code folder_refused;
  std::error_code file_refused;
};
// The start's hold on the data folder `dir`: gate, lock file, folder, all
// within `wait`. std::errc::resource_unavailable_try_again when another
// program held one past it; a lock the file system refuses is passed over.
std::expected<ExclusiveHold, std::error_code> hold_data_folder_exclusive(const std::filesystem::path& dir,
                                                                         std::chrono::milliseconds wait);
// A call's shared hold on the folder `dir`, within `wait` for gate and
// locks together (std::errc::resource_unavailable_try_again past it). The
// gate and lock file are taken only where `dir` is the data folder; a
// missing folder, or one the file system cannot lock, is not held.
std::expected<DataFolderHold, std::error_code> hold_folder_for_call(const std::filesystem::path& dir,
                                                                    std::chrono::milliseconds wait);
// Tests make locks fail as some file systems do: `call` stands for
// flock(2) until it is set back to nullptr.
void set_flock_for_testing(int (*call)(int fd, int operation));

// The temporary file for `target`: its extension replaced by
// "vantu-tmp.<pid>.<n>" (appended when it has none), n from one process-wide
// counter that every call moves on, so concurrent writers never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes all of `bytes` to `fd`; 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// Flushes `fd` to the disk: 0, or the errno of the failure. A file system
// that has nothing to flush (EINVAL, ENOTSUP) is no failure.
int sync_to_disk(int fd);
// Tests make the flush fail: `call` stands for fsync(2) (-1 and errno on
// failure) until it is set back to nullptr.
void set_fsync_for_testing(int (*call)(int fd));
// Where the writer says what it cannot answer its caller (a folder that
// could not be flushed after a file took its place): the program's log, once
// the program gives one; nowhere before.
void set_log(void (*log)(std::string_view line));

// What a start found of the temporaries that the writer left in a folder of
// ours when its process died mid-save.
struct StaleTemporaries {
  std::vector<std::filesystem::path> removed;
  std::vector<std::string> failures;  // "could not remove <path>: <error>"
};
// A temporary this old is no save under way.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};
// Removes from `dir` (the data or state folder, no other) what the writer
// left: only names of its exact pattern ("<stem>.vantu-tmp.<pid>.<n>"),
// regular files of the user's, older than kStaleTemporaryAge, whose process
// is gone (our own id on one from before this process started was an
// earlier process's). A link, a FIFO or another user's file of that name is
// left, and `dir` itself is never taken through a link.
StaleTemporaries remove_stale_temporaries(const std::filesystem::path& dir);

// Creates `file` empty when nothing is there, for the user alone; an existing
// one is only tightened. The error says why it is not private (or not there).
std::error_code make_private_file(const std::filesystem::path& file);
// Tightens `path` when it exists; nothing there is no error.
std::error_code tighten(const std::filesystem::path& path);
// Tightens the file or folder open as `fd`.
std::error_code tighten(int fd);

}  // namespace vantu::paths
