#include "core/base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

namespace vantu::paths {

namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

// Only an absolute XDG folder counts, as the XDG rules say.
std::filesystem::path xdg_base(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  return (xdg && *xdg == '/') ? std::filesystem::path(xdg) : home_dir() / ".local" / fallback;
}

}  // namespace

std::filesystem::path app_data_dir() { return xdg_base("XDG_DATA_HOME", "share") / kAppIdentifier; }

std::filesystem::path app_state_dir() { return xdg_base("XDG_STATE_HOME", "state") / kAppIdentifier; }

std::filesystem::path log_dir() { return app_state_dir() / "logs"; }

std::filesystem::path database_path() { return app_data_dir() / kDatabaseFile; }

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

enum PathsError { kLinkInPlace = 1, kNotOurs, kNotRegular, kTooLarge, kOpenToOthers };

class PathsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantu.paths"; }
  std::string message(int value) const override {
    switch (value) {
      case kNotOurs: return "it belongs to another user, so it is neither used nor changed";
      case kNotRegular: return "not a regular file";
      case kTooLarge: return "larger than such a file can be";
      case kOpenToOthers: return "other users may enter or change it";
      default: return "a symbolic link is in its place, which is neither followed nor changed";
    }
  }
};

std::error_code paths_error(PathsError value) {
  static const PathsCategory category;
  return {value, category};
}

// A file system that keeps no owners shows every file as the mounting
// user's, so this holds there and only modes stay lenient.
bool is_ours(const struct stat& info) { return info.st_uid == ::geteuid(); }

mode_t wanted_mode(mode_t mode) { return S_ISDIR(mode) ? 0700 : 0600; }

bool is_private(mode_t mode) { return (mode & 07777) == wanted_mode(mode); }

// Never through a link: the link itself would not change, what it points at
// would.
std::error_code set_private(const std::filesystem::path& path, mode_t mode) {
  if (::fchmodat(AT_FDCWD, path.c_str(), wanted_mode(mode), AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return {};
}

// A FIFO or device is someone's on purpose (a log read live, say): its mode
// is left as it is.
bool is_tightened_kind(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// How many names `path` has, its root counting as one.
std::size_t depth_of(const std::filesystem::path& path) {
  std::size_t depth = 0;
  for (const auto& part : path) depth += part.empty() ? 0 : 1;
  return depth;
}

bool lies_in(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [mismatch, ignored] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return mismatch == folder.end();
}

// The uppermost folder of ours on the way to `dir`.
std::filesystem::path top_of_ours(const std::filesystem::path& dir) {
  for (const auto& ours : {app_data_dir(), app_state_dir()}) {
    if (lies_in(dir, ours)) return ours;
  }
  return dir;
}

}  // namespace

std::error_code link_in_place() { return paths_error(kLinkInPlace); }
std::error_code not_ours() { return paths_error(kNotOurs); }
std::error_code not_regular_file() { return paths_error(kNotRegular); }
std::error_code too_large() { return paths_error(kTooLarge); }
std::error_code open_to_others() { return paths_error(kOpenToOthers); }

std::error_code tighten(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if (S_ISLNK(info.st_mode)) return link_in_place();
  if (!is_tightened_kind(info.st_mode)) return not_regular_file();
  if (!is_ours(info)) return not_ours();
  if (is_private(info.st_mode)) return {};
  return set_private(path, info.st_mode);
}

std::error_code tighten(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return last_error();
  if (!is_tightened_kind(info.st_mode)) return not_regular_file();
  if (!is_ours(info)) return not_ours();
  if (is_private(info.st_mode)) return {};
  if (::fchmod(fd, wanted_mode(info.st_mode)) != 0) return last_error();
  return {};
}

namespace {

std::error_code check_private_folder_info(const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (!is_ours(info)) return not_ours();
  if ((info.st_mode & 077) != 0) return open_to_others();
  return {};
}

}  // namespace

std::error_code check_private_folder(const std::filesystem::path& dir) {
  struct stat info;
  if (::lstat(dir.c_str(), &info) != 0) return last_error();
  if (S_ISLNK(info.st_mode)) return link_in_place();
  return check_private_folder_info(info);
}

std::error_code check_private_folder(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return last_error();
  return check_private_folder_info(info);
}

MadeDir make_private_dir(const std::filesystem::path& dir) {
  MadeDir made;
  if (dir.empty()) {
    made.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return made;
  }
  const std::size_t ours_from = depth_of(top_of_ours(dir));
  std::filesystem::path so_far;
  std::size_t depth = 0;
  for (const auto& part : dir) {
    if (part.empty()) continue;  // after a trailing slash
    so_far /= part;
    const bool ours = ++depth >= ours_from;
    struct stat info;
    if (::lstat(so_far.c_str(), &info) != 0) {
      if (errno != ENOENT || (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) ||
          ::lstat(so_far.c_str(), &info) != 0) {
        made.error = last_error();
        return made;
      }
    }
    const bool link = S_ISLNK(info.st_mode);
    // A link to a folder still gives a folder (the data moved to another
    // disk, say); only its mode is not ours to set.
    if (link && ::stat(so_far.c_str(), &info) != 0) {
      made.error = last_error();
      return made;
    }
    if (!S_ISDIR(info.st_mode)) {
      made.error = std::make_error_code(std::errc::not_a_directory);
      return made;
    }
    if (!ours) continue;
    if (!is_ours(info)) {
      made.error = not_ours();
      return made;
    }
    if (is_private(info.st_mode)) continue;
    if (auto why = link ? link_in_place() : set_private(so_far, info.st_mode)) made.left.push_back({so_far, why});
  }
  return made;
}

namespace {

// Opens without following a link at the end; a link there is link_in_place().
std::expected<int, std::error_code> open_no_follow(const std::filesystem::path& file, int flags, mode_t mode = 0) {
  const int fd = ::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  const std::error_code error = last_error();
  struct stat info;
  if (error.value() == ELOOP && ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected(link_in_place());
  }
  return std::unexpected(error);
}

// Non-blocking, so that a FIFO is refused instead of waited on.
std::expected<int, std::error_code> open_following(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return fd;
}

// What a file's kind says against reading it, judged before it is opened:
// opening a device is already acting on it (a serial adapter resets the
// board behind it), so only a regular file is ever opened for reading.
std::error_code kind_refused(const std::filesystem::path& file, bool follow_link) {
  struct stat info;
  if ((follow_link ? ::stat(file.c_str(), &info) : ::lstat(file.c_str(), &info)) != 0) return last_error();
  if (S_ISLNK(info.st_mode)) return link_in_place();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return not_regular_file();
  return {};
}

}  // namespace

std::expected<OpenedFile, std::error_code> open_private_file(const std::filesystem::path& file, int flags) {
  // A FIFO or device there is someone's on purpose (a log read live): it is
  // neither opened, which acts on a device, nor re-moded.
  struct stat found;
  if (::lstat(file.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode) &&
      !S_ISLNK(found.st_mode)) {
    return std::unexpected(not_regular_file());
  }
  // Non-blocking, so that a FIFO put there meanwhile cannot hold the caller
  // up. The truncation waits for the owner check, so another user's file is
  // never emptied.
  auto fd = open_no_follow(file, (flags & ~O_TRUNC) | O_CREAT, 0600);
  if (!fd) return std::unexpected(fd.error());
  struct stat info;
  const std::error_code foreign = ::fstat(*fd, &info) != 0 ? last_error() : is_ours(info) ? std::error_code() : not_ours();
  if (foreign) {
    ::close(*fd);
    return std::unexpected(foreign);
  }
  if ((flags & O_TRUNC) != 0 && S_ISREG(info.st_mode) && ::ftruncate(*fd, 0) != 0) {
    const std::error_code why = last_error();
    ::close(*fd);
    return std::unexpected(why);
  }
  return OpenedFile{*fd, tighten(*fd)};
}

std::expected<OpenedForReading, std::error_code> open_for_reading(const std::filesystem::path& file,
                                                                  ReadChoice choice) {
  if (auto why = kind_refused(file, choice.follow_link)) return std::unexpected(why);
  // Checked again on what was opened: the path may have changed meanwhile.
  auto fd = choice.follow_link ? open_following(file) : open_no_follow(file, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  struct stat info;
  std::error_code why;
  if (::fstat(*fd, &info) != 0) {
    why = last_error();
  } else if (S_ISDIR(info.st_mode)) {
    why = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(info.st_mode)) {
    why = not_regular_file();
  } else if (choice.check_owner && !is_ours(info)) {
    why = not_ours();
  }
  if (why) {
    ::close(*fd);
    return std::unexpected(why);
  }
  return OpenedForReading{*fd, static_cast<std::uint64_t>(info.st_size)};
}

namespace {

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads `fd` to its end into `bytes`, sized to what the file held when
// opened and grown as it grows, at most `max_bytes`; too_large() for more.
std::error_code read_rest(int fd, std::string& bytes, std::size_t max_bytes) {
  std::size_t got = 0;
  // One byte past the bound is room to see a file that grew meanwhile.
  if (bytes.size() <= max_bytes) bytes.resize(bytes.size() + 1);
  for (;;) {
    if (got == bytes.size()) {
      if (got > max_bytes) return too_large();
      bytes.resize(got + std::max<std::size_t>(1, std::min(got, max_bytes - got + 1)));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return too_large();
  bytes.resize(got);
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file, std::size_t max_bytes,
                                                      ReadChoice choice) {
  auto opened = open_for_reading(file, choice);
  if (!opened) return std::unexpected(opened.error());
  Closer closer{opened->fd};
  if (opened->size > max_bytes) return std::unexpected(too_large());
  std::string bytes(static_cast<std::size_t>(opened->size), '\0');
  if (auto why = read_rest(opened->fd, bytes, max_bytes)) return std::unexpected(why);
  return bytes;
}

std::expected<std::string, std::error_code> read_own_file(const std::filesystem::path& file, std::size_t max_bytes) {
  return read_file(file, max_bytes, {});
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

std::atomic<int (*)(int)> fsync_call{nullptr};
std::atomic<void (*)(std::string_view)> log_call{nullptr};

}  // namespace

void set_fsync_for_testing(int (*call)(int fd)) { fsync_call.store(call); }

void set_log(void (*log)(std::string_view line)) { log_call.store(log); }

int sync_to_disk(int fd) {
  auto* call = fsync_call.load();
  for (;;) {
    if ((call ? call(fd) : ::fsync(fd)) == 0) return 0;
    if (errno == EINTR) continue;
    // Where the file system keeps nothing to flush, every write would fail.
    if (errno == EINVAL || errno == ENOTSUP) return 0;
    return errno;
  }
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path temporary = target;
  temporary.replace_extension(fmt::format("vantu-tmp.{}.{}", ::getpid(), counter.fetch_add(1)));
  return temporary;
}

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::error_code code_of(int error) { return error == 0 ? std::error_code() : std::error_code(error, std::generic_category()); }

// Why the writer leaves what stands at `name` in the folder, or nothing.
std::optional<std::string> refused_at(int dir_fd, const std::filesystem::path& path, const std::string& name) {
  struct stat info;
  std::error_code refused;
  if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      refused = link_in_place();
    } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {  // no rename replaces a folder
      refused = not_regular_file();
    } else if (!is_ours(info)) {
      refused = not_ours();
    }
  }
  if (!refused) return std::nullopt;
  return fmt::format("not writing {}: {}", path.string(), refused.message());
}

// The writer's first half: the new content in a temporary beside `path`,
// flushed; answers the temporary's name in the folder.
std::expected<std::string, std::string> stage_at(int dir_fd, const std::filesystem::path& path,
                                                 const std::function<std::error_code(int)>& fill) {
  // A name that something already holds, a link among them, is never opened.
  const std::filesystem::path temporary = temporary_path_for(path);
  const std::string temporary_name = temporary.filename().string();
  const int fd = ::openat(dir_fd, temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::error_code error = fd < 0 ? last_error() : fill(fd);
  if (fd >= 0) {
    // The umask may have narrowed the mode past what the user needs; where
    // modes cannot change the file was made 0600 all the same.
    (void)::fchmod(fd, 0600);
    // On a network home or a full quota the write's error may show only
    // here: such a file never takes the old one's place.
    if (!error) error = code_of(sync_to_disk(fd));
    if (::close(fd) != 0 && !error) error = last_error();
    if (error) ::unlinkat(dir_fd, temporary_name.c_str(), 0);
  }
  if (error) return std::unexpected(fmt::format("could not write {}: {}", temporary.string(), error.message()));
  return temporary_name;
}

// The writer's second half: the temporary renamed onto `name`.
std::expected<void, std::string> place_at(int dir_fd, const std::filesystem::path& path, const std::string& name,
                                          const std::string& temporary_name) {
  // A rename replaces a link that appeared at the path since; it never
  // writes through one.
  if (::renameat(dir_fd, temporary_name.c_str(), dir_fd, name.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(dir_fd, temporary_name.c_str(), 0);
    return std::unexpected(fmt::format("could not replace {}: {}", path.string(), errno_text(code)));
  }
  // The file is whole at its path either way; the rename may still be lost
  // to a power cut, which the user can only hear of from the log.
  if (const int code = sync_to_disk(dir_fd); code != 0) {
    if (auto* log = log_call.load()) {
      log(fmt::format("{} was saved, but its folder could not be flushed to the disk ({}): a power cut may still undo "
                      "the save",
                      path.string(), errno_text(code)));
    }
  }
  return {};
}

// The one writer: `fill` writes the new content into the temporary's
// descriptor and answers 0 or an errno.
std::expected<void, std::string> replace_at(int dir_fd, const std::filesystem::path& dir, std::string_view name,
                                            const std::function<std::error_code(int)>& fill) {
  const std::filesystem::path path = dir / name;
  const std::string name_text(name);
  if (auto refused = refused_at(dir_fd, path, name_text)) return std::unexpected(std::move(*refused));
  auto staged = stage_at(dir_fd, path, fill);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return place_at(dir_fd, path, name_text, *staged);
}

// The folder of `file`, open, or the error as the writer says it.
std::expected<int, std::string> open_folder_of(const std::filesystem::path& file) {
  const std::filesystem::path dir = file.parent_path();
  const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int code = errno;
    return std::unexpected(fmt::format("could not write {}: {}", temporary_path_for(file).string(), errno_text(code)));
  }
  return dir_fd;
}

// The copy of `source` into `fd`, at most the size it had when opened.
std::error_code copy_into(const OpenedForReading& source, int fd) {
  char buffer[65536];
  std::uint64_t left = source.size;
  for (;;) {
    const ssize_t n = ::read(source.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return std::error_code();
    if (static_cast<std::uint64_t>(n) > left) return too_large();
    left -= static_cast<std::uint64_t>(n);
    if (int error = write_all(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return code_of(error);
  }
}

std::expected<void, std::string> replace(const std::filesystem::path& file,
                                         const std::function<std::error_code(int)>& fill) {
  auto dir_fd = open_folder_of(file);
  if (!dir_fd) return std::unexpected(std::move(dir_fd.error()));
  Closer closer{*dir_fd};
  return replace_at(*dir_fd, file.parent_path(), file.filename().string(), fill);
}

}  // namespace

std::expected<void, std::string> write_own_file(const std::filesystem::path& file, std::string_view bytes) {
  return replace(file, [bytes](int fd) { return code_of(write_all(fd, bytes)); });
}

std::expected<void, std::string> write_own_file_at(int dir_fd, const std::filesystem::path& dir,
                                                   std::string_view name, std::string_view bytes) {
  return replace_at(dir_fd, dir, name, [bytes](int fd) { return code_of(write_all(fd, bytes)); });
}

std::expected<void, std::string> copy_to_own_file(const OpenedForReading& source, const std::filesystem::path& file) {
  return replace(file, [&source](int fd) { return copy_into(source, fd); });
}

std::expected<StagedFile, std::string> stage_copy(const OpenedForReading& source, const std::filesystem::path& file) {
  auto dir_fd = open_folder_of(file);
  if (!dir_fd) return std::unexpected(std::move(dir_fd.error()));
  Closer closer{*dir_fd};
  auto staged = stage_at(*dir_fd, file, [&source](int fd) { return copy_into(source, fd); });
  if (!staged) return std::unexpected(std::move(staged.error()));
  return StagedFile{file.parent_path() / *staged, file};
}

std::expected<void, std::string> place_staged(const StagedFile& staged) {
  auto dir_fd = open_folder_of(staged.file);
  if (!dir_fd) {
    ::unlink(staged.temporary.c_str());
    return std::unexpected(std::move(dir_fd.error()));
  }
  Closer closer{*dir_fd};
  const std::string name = staged.file.filename().string();
  const std::string temporary_name = staged.temporary.filename().string();
  if (auto refused = refused_at(*dir_fd, staged.file, name)) {
    ::unlinkat(*dir_fd, temporary_name.c_str(), 0);
    return std::unexpected(std::move(*refused));
  }
  return place_at(*dir_fd, staged.file, name, temporary_name);
}

void discard_staged(const StagedFile& staged) { ::unlink(staged.temporary.c_str()); }

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FolderHold::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the flock goes with the last descriptor of its open file
  fd_ = -1;
}

namespace {

std::atomic<int (*)(int, int)> flock_call{nullptr};

using Deadline = std::chrono::steady_clock::time_point;

// Takes the flock `operation` on `fd` by `deadline`: 0, EWOULDBLOCK when
// another process held it until then, or why it cannot be taken at all.
// Polled, so that the wait has its bound whatever the other side does.
int lock_by(int fd, int operation, Deadline deadline) {
  auto* call = flock_call.load();
  for (;;) {
    if ((call ? call(fd, operation | LOCK_NB) : ::flock(fd, operation | LOCK_NB)) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::error_code waited_out() { return std::make_error_code(std::errc::resource_unavailable_try_again); }

// One lock of a hold: the descriptor, held, or why it is not (EWOULDBLOCK:
// another process held it past the deadline).
struct Lock {
  FolderHold hold;
  std::error_code refused;
};

Lock lock_folder(const std::filesystem::path& dir, int operation, Deadline deadline) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {{}, last_error()};
  FolderHold hold(fd);
  if (const int error = lock_by(fd, operation, deadline)) return {{}, code_of(error)};
  return {std::move(hold), {}};
}

// Opened for writing: an exclusive flock that a network file system turns
// into a record lock needs it.
Lock lock_file(const std::filesystem::path& file, int operation, Deadline deadline) {
  auto opened = open_private_file(file, O_RDWR);
  if (!opened) return {{}, opened.error()};
  FolderHold hold(opened->fd);
  if (const int error = lock_by(opened->fd, operation, deadline)) return {{}, code_of(error)};
  return {std::move(hold), {}};
}

bool waited(const Lock& lock) { return lock.refused == std::errc::operation_would_block; }

// Whether the folder at `dir` is the data folder, by what each names.
bool is_data_folder(const std::filesystem::path& dir) {
  struct stat at {}, data {};
  return ::stat(dir.c_str(), &at) == 0 && ::stat(app_data_dir().c_str(), &data) == 0 && at.st_dev == data.st_dev &&
         at.st_ino == data.st_ino;
}

}  // namespace

void set_flock_for_testing(int (*call)(int fd, int operation)) { flock_call.store(call); }

std::expected<FolderHold, std::error_code> hold_folder(const std::filesystem::path& dir, HoldKind kind,
                                                       std::chrono::milliseconds wait) {
  Lock lock = lock_folder(dir, kind == HoldKind::Shared ? LOCK_SH : LOCK_EX, std::chrono::steady_clock::now() + wait);
  if (waited(lock)) return std::unexpected(waited_out());
  if (lock.refused) return std::unexpected(lock.refused);
  return std::move(lock.hold);
}

std::expected<ExclusiveHold, std::error_code> hold_data_folder_exclusive(const std::filesystem::path& dir,
                                                                         std::chrono::milliseconds wait) {
  const Deadline deadline = std::chrono::steady_clock::now() + wait;
  // Held until the locks are: calls that come meanwhile wait behind it. A
  // gate the file system refuses only lets them race the start.
  Lock gate = lock_file(dir / kStoreGateFile, LOCK_EX, deadline);
  if (waited(gate)) return std::unexpected(waited_out());
  Lock file = lock_file(dir / kStoreLockFile, LOCK_EX, deadline);
  if (waited(file)) return std::unexpected(waited_out());
  Lock folder = lock_folder(dir, LOCK_EX, deadline);
  if (waited(folder)) return std::unexpected(waited_out());
  return ExclusiveHold{{std::move(folder.hold), std::move(file.hold)}, folder.refused, file.refused};
}

std::expected<DataFolderHold, std::error_code> hold_folder_for_call(const std::filesystem::path& dir,
                                                                    std::chrono::milliseconds wait) {
  const Deadline deadline = std::chrono::steady_clock::now() + wait;
  const bool data_folder = is_data_folder(dir);
  Lock gate;
  if (data_folder) {
    gate = lock_file(dir / kStoreGateFile, LOCK_EX, deadline);
    if (waited(gate)) return std::unexpected(waited_out());
  }
  Lock folder = lock_folder(dir, LOCK_SH, deadline);
  if (waited(folder)) return std::unexpected(waited_out());
  Lock file;
  if (data_folder) {
    file = lock_file(dir / kStoreLockFile, LOCK_SH, deadline);
    if (waited(file)) return std::unexpected(waited_out());
  }
  return DataFolderHold{std::move(folder.hold), std::move(file.hold)};
}

namespace {

bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 19 && (text.size() == 1 || text[0] != '0') &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The process that made `name`, when it is a name of the writer's own
// pattern, "<stem>.vantu-tmp.<pid>.<n>", and nothing else.
std::optional<pid_t> temporary_maker(std::string_view name) {
  constexpr std::string_view kMark = ".vantu-tmp.";
  const std::size_t at = name.rfind(kMark);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view rest = name.substr(at + kMark.size());
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || !is_number(rest.substr(0, dot)) || !is_number(rest.substr(dot + 1))) {
    return std::nullopt;
  }
  long long pid = 0;
  std::from_chars(rest.data(), rest.data() + dot, pid);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Taken as the program loads, before anything of it can save.
const std::time_t process_started = std::time(nullptr);

// Whether the process that made a file at `made` is gone. Another user's
// process answers EPERM: it is there all the same. Our own id on a file from
// before we started was an earlier process's, whose id came round again.
bool maker_gone(pid_t pid, std::time_t made) {
  if (pid == ::getpid()) return made < process_started;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

StaleTemporaries remove_stale_temporaries(const std::filesystem::path& dir) {
  StaleTemporaries found;
  // A folder reached through a link may be anyone's: nothing there is taken.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return found;
  struct stat folder;
  if (::fstat(dir_fd, &folder) != 0 || !is_ours(folder)) {
    ::close(dir_fd);
    return found;
  }
  DIR* listing = ::fdopendir(dir_fd);
  if (!listing) {
    ::close(dir_fd);
    return found;
  }
  const auto oldest = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - kStaleTemporaryAge);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const auto maker = temporary_maker(name);
    if (!maker) continue;
    struct stat info;
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Process ids are reused: only a file of a while ago whose process is
    // gone is surely left over; a save under way is never that old.
    if (!S_ISREG(info.st_mode) || !is_ours(info) || info.st_mtime > oldest || !maker_gone(*maker, info.st_mtime)) {
      continue;
    }
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) {
      found.removed.push_back(dir / name);
    } else if (errno != ENOENT) {
      found.failures.push_back(fmt::format("could not remove {}: {}", (dir / name).string(), last_error().message()));
    }
  }
  ::closedir(listing);
  return found;
}

std::error_code make_private_file(const std::filesystem::path& file) {
  auto opened = open_private_file(file, O_RDONLY);
  if (!opened) return opened.error();
  ::close(opened->fd);
  return opened->left_as_found;
}

}  // namespace vantu::paths
