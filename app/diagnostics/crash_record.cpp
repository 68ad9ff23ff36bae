#include "app/diagnostics/crash_record.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>

#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/native.h"
#include "app/base/app_context.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::monitoring {

namespace {

auto log() { return logging::logger(logging::kLibTarget); }

constexpr std::string_view kHeading = "vantu crash record 1";
constexpr int kMaxFrames = 64;
constexpr std::size_t kMaxRecordBytes = 16 * 1024;
constexpr std::size_t kMaxVersionChars = 40;
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackBytes = 64 * 1024;

// Everything the handler needs, made before any signal can arrive.
struct HandlerState {
  std::array<char, 4096> path{};
  // Where the record is written before it takes its name: one of ours
  // alone, so nothing found at either name is ever written through.
  std::array<char, 4096> temporary{};
  std::atomic<bool> installed{false};
  std::atomic<bool> writing{false};
  std::atomic<bool> fatal_reported{false};
};

HandlerState& handler_state() {
  static auto* state = new HandlerState();
  return *state;
}

// An async-signal-safe writer into a fixed buffer.
struct SignalText {
  std::array<char, 4096> buffer{};
  std::size_t size = 0;
  void add(std::string_view text) {
    for (char c : text)
      if (size < buffer.size()) buffer[size++] = c;
  }
  void add_number(std::uint64_t value, unsigned base) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0 && n < 24);
    while (n > 0)
      if (size < buffer.size()) buffer[size++] = digits[--n];
  }
};

void on_fatal_signal(int signal) {
  HandlerState& s = handler_state();
  if (send_enabled.load() && !s.fatal_reported.load() && !s.writing.exchange(true)) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    SignalText text;
    text.add(kHeading);
    text.add("\nsignal ");
    text.add_number(static_cast<std::uint64_t>(signal), 10);
    text.add("\nversion ");
    text.add(shell::kAppVersion);
    text.add("\n");
    for (int i = 0; i < count; ++i) {
      text.add("frame 0x");
      text.add_number(reinterpret_cast<std::uintptr_t>(frames[i]), 16);
      text.add("\n");
    }
    // Only async-signal-safe calls: a temporary made new (a name something
    // else holds is removed first, never opened), then a rename, which
    // replaces whatever stands at the record's name without following it.
    (void)::unlink(s.temporary.data());
    const int fd = ::open(s.temporary.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::size_t written = 0;
      while (written < text.size) {
        const ssize_t n = ::write(fd, text.buffer.data() + written, text.size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(fd);
      if (written < text.size || ::rename(s.temporary.data(), s.path.data()) != 0) (void)::unlink(s.temporary.data());
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

bool parse_number(std::string_view text, int base, std::uint64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
}

}  // namespace

void install_fatal_signal_handlers(const std::filesystem::path& folder) {
  static std::once_flag once;
  std::call_once(once, [&] {
    HandlerState& s = handler_state();
    const std::string path = (folder / kCrashRecordFile).string();
    const std::string temporary = paths::temporary_path_for(folder / kCrashRecordFile).string();
    if (temporary.size() >= s.temporary.size() || path.size() >= s.path.size()) return;
    std::memcpy(s.path.data(), path.c_str(), path.size() + 1);
    std::memcpy(s.temporary.data(), temporary.c_str(), temporary.size() + 1);
    // backtrace loads its unwinder on first use, which a handler must not do.
    void* prime[1];
    (void)backtrace(prime, 1);
    // A stack overflow leaves no stack for the handler on the main thread.
    static auto* alt_stack = new char[kAltStackBytes];
    stack_t stack{};
    stack.ss_sp = alt_stack;
    stack.ss_size = kAltStackBytes;
    (void)sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
    s.installed = true;
  });
}

bool fatal_signal_handlers_installed() { return handler_state().installed.load(); }

void mark_fatal_reported() { handler_state().fatal_reported = true; }

std::optional<CrashRecord> read_crash_record(std::string_view text) {
  if (text.size() > kMaxRecordBytes) return std::nullopt;
  CrashRecord record;
  bool heading = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A line without its line feed was cut short by the crash.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!heading) {
      if (line != kHeading) return std::nullopt;
      heading = true;
      continue;
    }
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
    std::uint64_t number = 0;
    if (key == "signal") {
      if (record.signal != 0 || !parse_number(value, 10, number) || number < 1 || number > 64) return std::nullopt;
      record.signal = static_cast<int>(number);
    } else if (key == "version") {
      if (!record.version.empty() || value.empty() || value.size() > kMaxVersionChars ||
          !std::all_of(value.begin(), value.end(), version_char))
        return std::nullopt;
      record.version = std::string(value);
    } else if (key == "frame") {
      if (!value.starts_with("0x") || !parse_number(value.substr(2), 16, number)) return std::nullopt;
      if (record.frames.size() < kMaxFrames) record.frames.push_back(number);
    } else {
      return std::nullopt;
    }
  }
  if (record.signal == 0 || record.version.empty()) return std::nullopt;
  return record;
}

json::Value crash_record_event(const CrashRecord& record) {
  const char* name = signal_name(record.signal);
  const char* description = ::strsignal(record.signal);
  json::Value mechanism{{"type", "signalhandler"},
                        {"handled", false},
                        {"synthetic", true},
                        {"meta", {{"signal", {{"number", record.signal}, {"name", name}}}}}};
  json::Value exception{{"type", name},
                        {"value", description != nullptr ? description : name},
                        {"mechanism", std::move(mechanism)},
                        {"stacktrace", {{"frames", address_frames(record.frames)}}}};
  // The crashed run's modules are gone; this run's would not match its addresses.
  return json::Value{{"level", "fatal"},
                     {"release", std::string(kReleasePrefix) + record.version},
                     {"exception", {{"values", json::Value::array({std::move(exception)})}}},
                     {"debug_meta", {{"images", json::Value::array()}}}};
}

std::optional<json::Value> take_crash_record(const std::filesystem::path& folder) {
  const auto path = folder / kCrashRecordFile;
  auto text = paths::read_own_file(path, kMaxRecordBytes);
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  // What is no file of ours is left as it stands; a record that does not
  // read is gone, so it is not read again.
  if (!text && text.error() != paths::too_large()) {
    log()->warn("crash record {} is not read: {}", path.string(), text.error().message());
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!text) return std::nullopt;
  auto record = read_crash_record(*text);
  if (!record) return std::nullopt;
  return crash_record_event(*record);
}

}  // namespace vantu::monitoring
