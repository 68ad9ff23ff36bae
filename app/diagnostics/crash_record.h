// Fatal signals. A signal handler cannot build or send a report, so it
// writes a small crash record into the application-data folder with
// async-signal-safe calls only (the signal, the program's version and the
// raw return addresses) and lets the signal end the process; the next start
// turns the record into an event, scrubbed like any other, and deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::monitoring {

// The record's file name in the application-data folder.
inline constexpr std::string_view kCrashRecordFile = "crash-record";

struct CrashRecord {
  int signal = 0;
  std::string version;
  std::vector<std::uint64_t> frames;  // innermost first
};

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that
// write the record into `folder` while sending is on. Once per process; the
// first folder wins.
void install_fatal_signal_handlers(const std::filesystem::path& folder);
// Whether the handlers are installed.
bool fatal_signal_handlers_installed();
// Tells the handlers that the fatal failure about to raise a signal was
// already reported, so no record repeats it.
void mark_fatal_reported();

// A record's text read back: none unless it holds the heading, a signal of
// 1 to 64 and a version; a line cut short by the crash ends the frames.
std::optional<CrashRecord> read_crash_record(std::string_view text);
// The record as a fatal error event of the signal handler's mechanism.
json::Value crash_record_event(const CrashRecord& record);
// The pending record's event from `folder`, the file deleted; none when
// there is no readable record.
std::optional<json::Value> take_crash_record(const std::filesystem::path& folder);

}  // namespace vantu::monitoring
