#include "app/base/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "core/base/paths.h"

namespace vantu::logging {
namespace {

constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::vector<Output> started;  // by start_logging
};

// Never destroyed: threads may still log while the process exits.
Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back(LogLine{std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                             std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

// vantu.log and its rotated files, written only to files of ours: opened
// never through a symbolic link (one found there is neither followed nor
// written through), 0600, or tightened when found wider. Rotation as the
// logging library's own: before a line would take the file past its limit,
// vantu.log becomes vantu.1.log (and so on, up to the files kept) and a new
// vantu.log begins. Each line is one write, so nothing waits in a buffer.
class PrivateFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static std::expected<std::shared_ptr<PrivateFileSink>, std::string> open(std::filesystem::path base,
                                                                           std::size_t max_bytes,
                                                                           std::size_t files_kept) {
    auto sink = std::shared_ptr<PrivateFileSink>(new PrivateFileSink(std::move(base), max_bytes, files_kept));
    if (auto opened = sink->open_current(false); !opened) return std::unexpected(opened.error());
    return sink;
  }
  ~PrivateFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::error_code left_as_found() const { return left_as_found_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (size_ > 0 && size_ + formatted.size() > max_bytes_) rotate();
    if (fd_ < 0) return;
    std::string_view rest(formatted.data(), formatted.size());
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    size_ += formatted.size() - rest.size();
  }
  void flush_() override {}

 private:
  PrivateFileSink(std::filesystem::path base, std::size_t max_bytes, std::size_t files_kept)
      : base_(std::move(base)), max_bytes_(max_bytes), rotated_(files_kept > 1 ? files_kept - 1 : 0) {}

  // vantu.log for 0, vantu.<n>.log for n.
  std::filesystem::path name(std::size_t n) const {
    if (n == 0) return base_;
    return base_.parent_path() / fmt::format("{}.{}{}", base_.stem().string(), n, base_.extension().string());
  }

  std::expected<void, std::string> open_current(bool truncate) {
    auto opened = paths::open_private_file(base_, O_WRONLY | O_APPEND | (truncate ? O_TRUNC : 0));
    if (!opened) return std::unexpected(fmt::format("could not open {}: {}", base_.string(), opened.error().message()));
    struct stat info;
    if (::fstat(opened->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(opened->fd);
      return std::unexpected(fmt::format("could not open {}: it is not a regular file", base_.string()));
    }
    fd_ = opened->fd;
    size_ = static_cast<std::size_t>(info.st_size);
    left_as_found_ = opened->left_as_found;
    return {};
  }

  // A rename replaces a link found at its target; it never writes through it.
  void rotate() {
    ::close(fd_);
    fd_ = -1;
    for (std::size_t n = rotated_; n > 0; --n) {
      struct stat info;
      if (::lstat(name(n - 1).c_str(), &info) != 0) continue;
      (void)::rename(name(n - 1).c_str(), name(n).c_str());
    }
    if (auto reopened = open_current(true); !reopened) spdlog::throw_spdlog_ex(reopened.error());
  }

  const std::filesystem::path base_;
  const std::size_t max_bytes_;
  const std::size_t rotated_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::error_code left_as_found_;
};

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.loggers.find(target); it != reg.loggers.end()) return it->second;
  auto made = std::make_shared<spdlog::logger>(std::string(target), reg.outputs);
  made->set_level(target == kShellTarget ? spdlog::level::debug : spdlog::level::info);
  // Every line reaches the file at once, so a crash loses none.
  made->flush_on(spdlog::level::trace);
  reg.loggers.emplace(std::string(target), made);
  return made;
}

void add_output(Output output) {
  output->set_pattern(kPattern);
  registry().outputs->add_sink(std::move(output));
}

void remove_output(const Output& output) { registry().outputs->remove_sink(output); }

Output stdout_output() { return std::make_shared<spdlog::sinks::stdout_sink_mt>(); }

std::expected<Output, std::string> file_output(const std::filesystem::path& dir, std::size_t max_bytes,
                                               std::size_t files_kept, std::vector<std::string>* warnings) {
  auto warn = [warnings](const std::filesystem::path& path, std::error_code why) {
    if (warnings) warnings->push_back(fmt::format("could not make {} private: {}", path.string(), why.message()));
  };
  // The log tells what the user said and did: for the user alone, folders
  // and files, also those an older version made wider.
  paths::MadeDir made = paths::make_private_dir(dir);
  if (made.error) return std::unexpected("could not use the log folder " + dir.string() + ": " + made.error.message());
  for (const paths::LeftAsFound& left : made.left) warn(left.path, left.why);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // vantu.log itself is opened below, which says what it found.
    if (!name.starts_with("vantu") || !name.ends_with(".log") || name == kLogFileName) continue;
    if (auto why = paths::tighten(it->path())) warn(it->path(), why);
  }
  auto sink = PrivateFileSink::open(dir / kLogFileName, max_bytes, files_kept);
  if (!sink) return std::unexpected(sink.error());
  if ((*sink)->left_as_found()) warn(dir / kLogFileName, (*sink)->left_as_found());
  return *sink;
}

std::expected<void, std::string> start_logging(const std::filesystem::path& dir) {
  auto& reg = registry();
  auto console = stdout_output();
  add_output(console);
  std::vector<std::string> warnings;
  auto file = file_output(dir, kMaxLogFileBytes, kLogFilesKept, &warnings);
  if (file) add_output(*file);
  {
    std::lock_guard lock(reg.mutex);
    reg.started = {console};
    if (file) reg.started.push_back(*file);
  }
  // Once the file takes lines, so that it records them too.
  for (const auto& warning : warnings) logger(kLibTarget)->warn("{}", warning);
  if (!file) return std::unexpected(file.error());
  return {};
}

void stop_logging() {
  auto& reg = registry();
  std::vector<Output> started;
  {
    std::lock_guard lock(reg.mutex);
    started.swap(reg.started);
  }
  for (const auto& output : started) remove_output(output);
}

namespace {

// core/ keeps no log: what its writer cannot answer a caller is the program's.
[[maybe_unused]] const bool writer_logs_here =
    (paths::set_log([](std::string_view line) { logger(kLibTarget)->warn("{}", line); }), true);

}  // namespace

LogCapture::LogCapture() : sink_(std::make_shared<CaptureSink>()) { add_output(sink_); }

LogCapture::~LogCapture() { remove_output(sink_); }

std::vector<LogLine> LogCapture::lines() const { return static_cast<CaptureSink&>(*sink_).lines(); }

std::vector<std::string> LogCapture::texts(std::string_view target) const {
  std::vector<std::string> out;
  for (auto& line : lines()) {
    if (line.target == target) out.push_back(std::move(line.text));
  }
  return out;
}

std::size_t LogCapture::count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& line : lines()) n += line.text == text ? 1 : 0;
  return n;
}

}  // namespace vantu::logging
