#include "app/shell/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <expected>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/diagnostics/monitoring.h"
#include "app/base/platform/credential_store.h"
#include "app/base/logging.h"
#include "core/base/paths.h"
#include "shared/base/unicode.h"

namespace vantu::rename_migration {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::logger(logging::kLibTarget); }

std::string path_text(const fs::path& path) { return unicode::lossy_utf8(path.native()); }

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// The marker holds one folder's path.
constexpr std::size_t kMaxMarkerBytes = 64 * 1024;

// The marker's text; none when there is none, or when what stands there is
// no file of ours (a link, a FIFO, another user's), which the run logs once.
std::expected<std::string, std::error_code> read_marker(const fs::path& marker) {
  return paths::read_own_file(marker, kMaxMarkerBytes);
}

// Whether the folder at `path` (a link to one counting as the folder it
// names) is the user's own; one of another user's is logged.
bool folder_is_ours(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return true;
  log()->warn("rename: {} is not carried over: {}", path_text(path), paths::not_ours().message());
  return false;
}

Failed failed(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return Failed{fmt::format("{} {}: {}", what, path_text(path), ec.message())};
}

// The name a former file takes here: the database and its companions
// ("{database}-wal") are renamed, everything else keeps its name.
std::string current_name(const std::string& name, std::string_view legacy_database) {
  if (!unicode::is_valid_utf8(name)) return name;
  if (name == legacy_database) return paths::kDatabaseFile;
  std::string prefix = std::string(legacy_database) + "-";
  if (name.starts_with(prefix)) return std::string(paths::kDatabaseFile) + name.substr(legacy_database.size());
  return name;
}

}  // namespace

MigrationOutcome migrate_folder(const fs::path& legacy, const fs::path& current, std::string_view legacy_database) {
  const fs::path marker = current / kMarkerFile;
  const std::string legacy_text = path_text(legacy);
  auto marker_text = read_marker(marker);
  const bool marker_names_this = marker_text && trim_space(*marker_text) == legacy_text;

  std::error_code ec;
  if (!marker_text && fs::exists(current / paths::kDatabaseFile, ec)) return AlreadyMigrated{};
  if (!fs::exists(legacy / legacy_database, ec)) {
    if (marker_names_this) fs::remove(marker, ec);
    return NothingToMigrate{};
  }
  if (!folder_is_ours(legacy)) return NotOurs{};

  fs::create_directories(current, ec);
  if (ec) return failed("could not create", current, ec);
  if (auto written = paths::write_own_file(marker, legacy_text); !written) return Failed{std::move(written.error())};

  fs::directory_iterator entries(legacy, ec);
  if (ec) return failed("could not list", legacy, ec);
  std::uint64_t copied = 0;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return failed("could not list", legacy, ec);
    const fs::directory_entry& entry = *entries;
    // lstat: a link is skipped whatever it points at.
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return failed("could not inspect", entry.path(), ec);
    if (!fs::is_regular_file(status)) continue;
    const std::string name = current_name(entry.path().filename().native(), legacy_database);
    if (name == kMarkerFile) continue;
    auto source = paths::open_for_reading(entry.path());
    if (!source && source.error() == paths::not_ours()) {
      log()->warn("rename: {} is not carried over: {}", path_text(entry.path()), source.error().message());
      continue;
    }
    if (!source) return failed("could not copy", entry.path(), source.error());
    auto copy = paths::copy_to_own_file(*source, current / name);
    ::close(source->fd);
    if (!copy) return Failed{fmt::format("could not copy {}: {}", path_text(entry.path()), copy.error())};
    ++copied;
  }
  if (ec) return failed("could not list", legacy, ec);

  fs::remove(marker, ec);
  if (ec) return failed("could not remove", marker, ec);
  return Migrated{copied};
}

std::uint64_t migrate_credentials(platform::CredentialStore& store, std::span<const std::string_view> accounts) {
  std::uint64_t copied = 0;
  for (std::string_view account : accounts) {
    if (!store.check_entry(kCurrentService, account)) continue;
    auto present = store.read(kCurrentService, account);
    // A secret here is never overwritten; an entry that cannot be read is
    // not known to be empty, so it is left alone too.
    if (present || !present.error().is_no_entry()) continue;
    for (const LegacyLocation& location : kLegacyLocations) {
      if (!store.check_entry(location.identifier, account)) continue;
      auto secret = store.read(location.identifier, account);
      if (!secret) continue;
      if (store.write(kCurrentService, account, *secret)) ++copied;
      break;
    }
  }
  return copied;
}

void run_rename_migration(const fs::path& data_dir, platform::CredentialStore* store) {
  const fs::path parent = data_dir.parent_path();
  if (parent.empty() || parent == data_dir) return;
  const fs::path marker = data_dir / kMarkerFile;
  if (auto read = read_marker(marker); !read && read.error() != std::errc::no_such_file_or_directory) {
    log()->warn("rename: the marker {} is not read: {}", path_text(marker), read.error().message());
  }
  for (const LegacyLocation& location : kLegacyLocations) {
    const fs::path legacy = parent / location.identifier;
    MigrationOutcome outcome = migrate_folder(legacy, data_dir, location.database);
    // Another user's folder is passed over as one without its database is.
    if (std::holds_alternative<NothingToMigrate>(outcome) || std::holds_alternative<NotOurs>(outcome)) continue;
    if (auto* migrated = std::get_if<Migrated>(&outcome)) {
      log()->info("rename: carried {} file(s) over from {}", migrated->files, path_text(legacy));
      if (auto moved = store ? migrate_credentials(*store, kCredentialAccounts) : 0; moved > 0) {
        log()->info("rename: moved {} saved credential(s) across", moved);
      }
    } else if (auto* failure = std::get_if<Failed>(&outcome)) {
      log()->error("rename: could not carry data over from {}: {}", location.identifier, failure->error);
      monitoring::report_problem("rename: could not carry data over", failure->error);
    }
    return;
  }
}

}  // namespace vantu::rename_migration
