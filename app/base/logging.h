// The program's log: one spdlog logger per target, all writing through one
// shared set of outputs (standard output and the rotating vantu.log in the
// desktop program; nothing until outputs are added, so vantu_mcp's standard
// output stays JSON-RPC only). Levels are per target: info, the desktop
// shell's own at debug.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace vantu::logging {

inline constexpr std::string_view kLibTarget = "vantu_lib";
inline constexpr std::string_view kSyncLoopTarget = "vantu_lib::sync_loop";
inline constexpr std::string_view kSettingsTarget = "vantu_lib::settings";
inline constexpr std::string_view kNetTarget = "vantu_lib::net";
inline constexpr std::string_view kWebviewTarget = "webview";
// The desktop shell's own lines (windows, tray, shortcut), kept at debug.
inline constexpr std::string_view kShellTarget = "vantu_shell";

inline constexpr std::string_view kLogFileName = "vantu.log";
inline constexpr std::size_t kMaxLogFileBytes = 2'000'000;
inline constexpr std::size_t kLogFilesKept = 2;

// The logger of `target`, made on first use; safe from any thread.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

using Output = std::shared_ptr<spdlog::sinks::sink>;

// Every logger writes to every added output, in the program's line format.
void add_output(Output output);
void remove_output(const Output& output);

// Standard output.
Output stdout_output();
// `dir`/vantu.log, created with its folder, rotated before a write would take
// it past `max_bytes` so that `files_kept` files remain (vantu.log and
// vantu.1.log by default). Folder and files are the user's alone
// (paths::make_private_dir); a log file is never opened or tightened through
// a symbolic link. What is used as found, and why, goes to `warnings`.
std::expected<Output, std::string> file_output(const std::filesystem::path& dir,
                                               std::size_t max_bytes = kMaxLogFileBytes,
                                               std::size_t files_kept = kLogFilesKept,
                                               std::vector<std::string>* warnings = nullptr);

// The desktop program's outputs: standard output and the log file in `dir`
// (paths::log_dir()), then the file's warnings as log lines. When the file
// cannot be made, standard output alone, and the error.
std::expected<void, std::string> start_logging(const std::filesystem::path& dir);
// Removes the outputs that start_logging added (and closes the log file).
void stop_logging();

struct LogLine {
  std::string target;
  spdlog::level::level_enum level;
  std::string text;
};

// Records every line written while it lives, so tests can check what was
// logged. Lines below a logger's level are never written, so never recorded.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // The texts of the lines of one target.
  std::vector<std::string> texts(std::string_view target) const;
  // How many lines (of any target) have exactly this text.
  std::size_t count(std::string_view text) const;

 private:
  Output sink_;
};

}  // namespace vantu::logging
