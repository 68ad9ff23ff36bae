#include "app/shell/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/diagnostics/monitoring.h"
#include "app/base/platform/credential_store.h"
#include "app/base/logging.h"
#include "core/base/paths.h"
#include "core/store/store.h"
#include "core/store/store_files.h"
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

// Tables that hold what the user keeps: a store with a row in any of them is
// the user's own, never overwritten by a carry-over.
constexpr std::array<std::string_view, 10> kUserTables{"projects", "tasks", "captures", "comments", "folders",
                                                       "todo_lists", "dictionary", "account_rules",
                                                       "learned_spellings", "plan_messages"};

// What the current store is to the carry-over.
enum class CurrentStore {
  Unrecorded,        // made by a carry-over or an older start, or not readable: it stands
  RecordedEmpty,     // made fresh while a former database waited, and still empty
  RecordedWithRows,  // made so, and since holding rows of the user's own
};

CurrentStore current_store(const fs::path& db) {
  // A store whose files would not be opened is not known to be empty.
  if (!store::judge_store_files(db.string(), store::StoreOwner::User)) return CurrentStore::Unrecorded;
  auto opened = store::open_read_only(db.string());
  if (!opened) return CurrentStore::Unrecorded;
  auto recorded = store::query_row(
      *opened, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", store::read_int64,
      std::string_view(kFreshStoreTable));
  if (!recorded || *recorded == 0) return CurrentStore::Unrecorded;
  for (std::string_view table : kUserTables) {
    auto any = store::query_row(*opened, fmt::format("SELECT EXISTS(SELECT 1 FROM {})", table), store::read_int64);
    if (!any || *any != 0) return CurrentStore::RecordedWithRows;
  }
  return CurrentStore::RecordedEmpty;
}

// The database's companions, as the suffixes that follow its name.
constexpr std::array<std::string_view, 3> kCompanions{"-wal", "-shm", "-journal"};

bool in_database_set(std::string_view name) {
  if (name == paths::kDatabaseFile) return true;
  return std::ranges::any_of(
      kCompanions, [&](std::string_view suffix) { return name == std::string(paths::kDatabaseFile) + std::string(suffix); });
}

// The former database and its companions go together or not at all: a
// database without its -wal is missing what was last written, and with
// another's journal it would be rolled back into something else.
std::optional<Failed> database_set_refused(const fs::path& legacy, std::string_view legacy_database) {
  for (std::string_view suffix : {std::string_view(), kCompanions[0], kCompanions[1], kCompanions[2]}) {
    const fs::path file = legacy / (std::string(legacy_database) + std::string(suffix));
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      return failed("could not inspect", file, std::error_code(errno, std::generic_category()));
    }
    std::error_code why;
    if (S_ISLNK(info.st_mode)) {
      why = paths::link_in_place();
    } else if (!S_ISREG(info.st_mode)) {
      why = paths::not_regular_file();
    } else if (info.st_uid != ::geteuid()) {
      why = paths::not_ours();
    } else {
      continue;
    }
    log()->warn("rename: {} is not carried over: {}", path_text(file), why.message());
    return Failed{fmt::format("{} is carried over with its -wal, -shm and -journal or not at all, and {} is not: {}",
                              path_text(legacy / legacy_database), path_text(file), why.message())};
  }
  return std::nullopt;
}

}  // namespace

MigrationOutcome migrate_folder(const fs::path& legacy, const fs::path& current, std::string_view legacy_database) {
  const fs::path marker = current / kMarkerFile;
  const std::string legacy_text = path_text(legacy);
  auto marker_text = read_marker(marker);
  const bool marker_names_this = marker_text && trim_space(*marker_text) == legacy_text;

  std::error_code ec;
  const fs::path db = current / paths::kDatabaseFile;
  const bool db_there = fs::exists(db, ec);
  const bool legacy_there = fs::exists(legacy / legacy_database, ec);
  // Without a former database there is nothing to weigh: the store, if
  // any, is looked into only when one waits.
  if (!legacy_there) {
    if (marker_names_this) fs::remove(marker, ec);
    return NothingToMigrate{};
  }
  const CurrentStore found = db_there ? current_store(db) : CurrentStore::Unrecorded;
  // A store made fresh while this carry-over could not run, and still empty,
  // is no carry-over done: it runs now that it can.
  if (!marker_text && db_there && found != CurrentStore::RecordedEmpty) return AlreadyMigrated{};
  // What the user has kept in such a store since is never overwritten, even
  // by a copy begun before and interrupted.
  if (marker_text && found == CurrentStore::RecordedWithRows) {
    log()->warn("rename: {} holds rows of the user's own, so nothing is carried over it", path_text(db));
    fs::remove(marker, ec);
    return AlreadyMigrated{};
  }
  if (!folder_is_ours(legacy)) return NotOurs{};
  if (auto refused = database_set_refused(legacy, legacy_database)) return std::move(*refused);

  fs::create_directories(current, ec);
  if (ec) return failed("could not create", current, ec);
  if (auto written = paths::write_own_file(marker, legacy_text); !written) return Failed{std::move(written.error())};

  // Companions the former set does not bring would be read into the copied
  // database: those of the store it replaces go first.
  for (std::string_view suffix : kCompanions) {
    const fs::path stale = db.string() + std::string(suffix);
    struct stat info {};
    if (fs::exists(legacy / (std::string(legacy_database) + std::string(suffix)), ec)) continue;
    if (::lstat(stale.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!fs::remove(stale, ec) && ec) return failed("could not remove", stale, ec);
  }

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
    if (!source && source.error() == paths::not_ours() && !in_database_set(name)) {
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

std::expected<void, std::string> record_fresh_store(store::Store& store) {
  const std::string sql = fmt::format(
      "CREATE TABLE IF NOT EXISTS {0} (made_at TEXT NOT NULL);"
      "INSERT INTO {0} (made_at) SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE NOT EXISTS (SELECT 1 FROM {0});",
      kFreshStoreTable);
  if (auto done = store.execute_batch(sql); !done) return store::as_failure(done.error());
  return {};
}

bool run_rename_migration(const fs::path& data_dir, platform::CredentialStore* store) {
  const fs::path parent = data_dir.parent_path();
  if (parent.empty() || parent == data_dir) return false;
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
      return true;
    }
    return false;
  }
  return false;
}

}  // namespace vantu::rename_migration
