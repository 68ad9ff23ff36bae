#include "app/replay_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "core/store.h"
#include "shared/json.h"

namespace vantu::replay::fixtures {

namespace {

std::string refusal(std::string_view path, int err) {
  return fmt::format("Refusing to overwrite or create {}: {}", path,
                     std::error_code(err, std::generic_category()).message());
}

}  // namespace

std::expected<void, std::string> init_db(std::string_view path) {
  std::string p(path);
  if (p.find('\0') != std::string::npos) return std::unexpected(refusal(path, EINVAL));
  // O_EXCL: an existing file, even an empty one, is refused, never reused.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(refusal(path, errno));
  ::close(fd);
  // SQLite reads a name beginning "file:" as a URI, which could name another,
  // existing file; "./" keeps it the file just made.
  std::string db_path = p.starts_with("file:") ? "./" + p : p;
  auto store = store::open(db_path);
  if (!store) return std::unexpected(fmt::format("Initialize {}: {}", path, store::sqlite_error_message(store.error())));
  return {};
}

std::string init_db_report(std::string_view path, bool as_json) {
  if (!as_json) return fmt::format("Initialized {}\n", path);
  json::Value report = json::Value::object();
  report["initialized"] = std::string(path);
  return json::dump(report) + "\n";
}

}  // namespace vantu::replay::fixtures
