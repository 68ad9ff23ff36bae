// Where the programs keep their data. Everything asks this one function, so
// tests point it at a temporary folder through XDG_DATA_HOME.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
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
// is still used: the caller logs why and goes on.

// The error of a place of ours that holds a symbolic link.
std::error_code link_in_place();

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
// they are made 0700, or set so when found otherwise. Missing folders above
// them (an XDG root) are made 0700, as the XDG rules ask; existing ones are
// left as they are.
MadeDir make_private_dir(const std::filesystem::path& dir);

// A file of ours, open: never through a symbolic link (link_in_place()),
// never waiting on a FIFO (the descriptor is non-blocking), made 0600 when
// missing and set so when found otherwise. `fd` belongs to the caller;
// `left_as_found` says why the file is used without being private.
struct OpenedFile {
  int fd = -1;
  std::error_code left_as_found;
};
// `flags` is the access (O_RDONLY, O_WRONLY, O_RDWR) with any of O_APPEND and
// O_TRUNC; the open adds what is said above. Fails when the file cannot be had.
std::expected<OpenedFile, std::error_code> open_private_file(const std::filesystem::path& file, int flags);

// Creates `file` empty when nothing is there, for the user alone; an existing
// one is only tightened. The error says why it is not private (or not there).
std::error_code make_private_file(const std::filesystem::path& file);
// Tightens `path` when it exists; nothing there is no error.
std::error_code tighten(const std::filesystem::path& path);
// Tightens the file or folder open as `fd`.
std::error_code tighten(int fd);

}  // namespace vantu::paths
