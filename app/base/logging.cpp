#include "app/base/logging.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <system_error>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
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
                                               std::size_t files_kept) {
  // The log tells what the user said and did: for the user alone, folder and
  // files, also those an older version made wider.
  std::error_code ec = paths::make_private_dir(dir);
  if (ec) return std::unexpected("could not create the log folder " + dir.string() + ": " + ec.message());
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("vantu") && name.ends_with(".log")) (void)paths::tighten(it->path());
  }
  spdlog::file_event_handlers private_files;
  private_files.after_open = [](const spdlog::filename_t&, std::FILE* file) { (void)::fchmod(::fileno(file), 0600); };
  try {
    // spdlog counts the files beside the current one.
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / kLogFileName).string(), max_bytes,
                                                                  files_kept > 1 ? files_kept - 1 : 0, false,
                                                                  private_files);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> start_logging(const std::filesystem::path& dir) {
  add_output(stdout_output());
  auto file = file_output(dir);
  if (!file) return std::unexpected(file.error());
  add_output(*file);
  return {};
}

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
