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
#include <fmt/ranges.h>

#include "app/diagnostics/monitoring.h"
#include "app/base/platform/credential_store.h"
#include "app/base/logging.h"
#include "core/base/crypto.h"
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

// Removes `path` when it is a regular file of the user's: a link, a FIFO or
// another user's file standing there is left as it is.
void remove_own_file(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Why the file at `path` (lstat) is no file of the user's, or nothing when it
// is one or is missing.
std::error_code not_own_file(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? std::error_code() : std::error_code(errno, std::generic_category());
  }
  if (S_ISLNK(info.st_mode)) return paths::link_in_place();
  if (!S_ISREG(info.st_mode)) return paths::not_regular_file();
  if (info.st_uid != ::geteuid()) return paths::not_ours();
  return {};
}

// The bytes of a file read in pieces of this size for its digest.
constexpr std::size_t kDigestPiece = std::size_t{1} << 20;
constexpr std::size_t kMaxStateBytes = 4096;

// The recorded state of the store file at `store` (as SQLite names it):
// its size and the SHA-256 over the SHA-256 of each piece, which reads a
// large store without holding it.
std::expected<std::string, std::string> store_state_of(const fs::path& store) {
  auto source = paths::open_for_reading(store);
  if (!source) return std::unexpected(fmt::format("{}: {}", path_text(store), source.error().message()));
  std::string piece(kDigestPiece, '\0');
  std::string digests;
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t got = ::read(source->fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(source->fd);
      return std::unexpected(
          fmt::format("{}: {}", path_text(store), std::error_code(code, std::generic_category()).message()));
    }
    if (got == 0) break;
    size += static_cast<std::uint64_t>(got);
    const auto digest = crypto::sha256(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  ::close(source->fd);
  return fmt::format("size {}\nsha256 {}\n", size, crypto::sha256_hex(digests));
}

// Whether the -wal or -journal among `companions` holds anything: a write
// made after the state was taken, which emptied both.
std::optional<fs::path> written_companion(const std::vector<fs::path>& companions) {
  for (const fs::path& file : companions) {
    if (file.native().ends_with("-shm")) continue;
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && info.st_size > 0) return file;
  }
  return std::nullopt;
}

// What the store here is to a carry-over, by its recorded state.
enum class SinceFailure {
  NotRecorded,  // no carry-over left its state: it stands
  Unwritten,    // recorded, and not written to since
  Written,      // recorded, and written to since, or not to be read
};

// A recorded store whose files the start would refuse (a link, a FIFO,
// another user's file beside it) answers why: it is neither replaced nor
// known to be written, so the carry-over waits until the cause is gone.
std::expected<SinceFailure, std::string> store_since(const fs::path& current, const fs::path& db) {
  const fs::path state = current / kStoreStateFile;
  auto recorded = paths::read_own_file(state, kMaxStateBytes);
  if (!recorded) {
    if (recorded.error() == std::errc::no_such_file_or_directory) return SinceFailure::NotRecorded;
    log()->warn("rename: the recorded state {} is not read, so {} is kept: {}", path_text(state), path_text(db),
                recorded.error().message());
    return SinceFailure::Written;
  }
  auto files = store::judge_store_files(db.string(), store::StoreOwner::User);
  if (!files) return std::unexpected(std::move(files.error()));
  if (written_companion(files->companions)) return SinceFailure::Written;
  // A store that cannot be read is not known to be unwritten.
  auto now = store_state_of(files->store);
  return now && *now == *recorded ? SinceFailure::Unwritten : SinceFailure::Written;
}

// Why the store here, which the copy would replace, cannot be: one of its
// files is no file of the user's, which the copy neither replaces nor
// removes (the start then refuses it as well).
std::optional<Failed> current_set_refused(const fs::path& db) {
  for (std::string_view suffix : {std::string_view(), kCompanions[0], kCompanions[1], kCompanions[2]}) {
    const fs::path file = db.string() + std::string(suffix);
    if (auto why = not_own_file(file)) {
      return Failed{fmt::format("{} is not replaced: {}: {}", path_text(db), path_text(file), why.message())};
    }
  }
  return std::nullopt;
}

// Copies the former file `entry` to `current` / `name`: false when it is
// passed over (another user's, logged).
std::expected<bool, Failed> copy_in(const fs::directory_entry& entry, const fs::path& current,
                                    const std::string& name) {
  auto source = paths::open_for_reading(entry.path());
  if (!source && source.error() == paths::not_ours() && !in_database_set(name)) {
    log()->warn("rename: {} is not carried over: {}", path_text(entry.path()), source.error().message());
    return false;
  }
  if (!source) return std::unexpected(failed("could not copy", entry.path(), source.error()));
  auto copy = paths::copy_to_own_file(*source, current / name);
  ::close(source->fd);
  if (!copy) {
    return std::unexpected(Failed{fmt::format("could not copy {}: {}", path_text(entry.path()), copy.error())});
  }
  return true;
}

// The carry-over beside a store written to since a carry-over could not
// finish: the store stays as it is, and of the former files only those with
// no counterpart here are copied, since one here may hold what the user
// changed meanwhile.
MigrationOutcome keep_store(const fs::path& legacy, const fs::path& current, std::string_view legacy_database) {
  const fs::path db = current / paths::kDatabaseFile;
  auto kept_failure = [](Failed failure) {
    failure.store_kept = true;
    return failure;
  };
  std::error_code ec;
  fs::directory_iterator entries(legacy, ec);
  if (ec) return kept_failure(failed("could not list", legacy, ec));
  KeptStore kept;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return kept_failure(failed("could not list", legacy, ec));
    const fs::directory_entry& entry = *entries;
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return kept_failure(failed("could not inspect", entry.path(), ec));
    if (!fs::is_regular_file(status)) continue;
    const std::string name = current_name(entry.path().filename().native(), legacy_database);
    if (name == kMarkerFile) continue;
    struct stat here {};
    if (in_database_set(name) || ::lstat((current / name).c_str(), &here) == 0 || errno != ENOENT) {
      kept.not_carried.push_back(path_text(entry.path().filename()));
      continue;
    }
    auto copied = copy_in(entry, current, name);
    if (!copied) return kept_failure(std::move(copied.error()));
    if (*copied) ++kept.files;
  }
  if (ec) return kept_failure(failed("could not list", legacy, ec));
  std::ranges::sort(kept.not_carried);
  log()->warn(
      "rename: {} was written to after the carry-over from {} could not finish, so it is kept as it is, as is every "
      "file here that the former folder also holds; not carried over: {}",
      path_text(db), path_text(legacy), fmt::join(kept.not_carried, ", "));
  remove_own_file(current / kMarkerFile);
  remove_own_file(current / kStoreStateFile);
  return kept;
}

}  // namespace

MigrationOutcome migrate_folder(const fs::path& legacy, const fs::path& current, std::string_view legacy_database) {
  const fs::path marker = current / kMarkerFile;
  const std::string legacy_text = path_text(legacy);
  auto marker_text = read_marker(marker);
  const bool marker_names_this = marker_text && trim_space(*marker_text) == legacy_text;

  std::error_code ec;
  const fs::path db = current / paths::kDatabaseFile;
  struct stat db_info {};
  const bool db_there = ::lstat(db.c_str(), &db_info) == 0;
  const bool legacy_there = fs::exists(legacy / legacy_database, ec);
  // Without a former database there is nothing to weigh: the store, if
  // any, is looked into only when one waits.
  if (!legacy_there) {
    if (marker_names_this) fs::remove(marker, ec);
    return NothingToMigrate{};
  }
  SinceFailure since = SinceFailure::NotRecorded;
  if (db_there) {
    auto judged = store_since(current, db);
    if (!judged) {
      Failed failure{fmt::format("{} is not replaced: {}", path_text(db), judged.error())};
      failure.store_kept = true;
      return failure;
    }
    since = *judged;
  }
  // What was written to the store since a carry-over could not finish is
  // never overwritten, even by a copy begun before and interrupted.
  if (since == SinceFailure::Written) {
    if (!folder_is_ours(legacy)) return NotOurs{};
    return keep_store(legacy, current, legacy_database);
  }
  // A store here that no carry-over left behind is the user's.
  if (!marker_text && db_there && since == SinceFailure::NotRecorded) return AlreadyMigrated{};
  if (!folder_is_ours(legacy)) return NotOurs{};
  if (auto refused = database_set_refused(legacy, legacy_database)) return std::move(*refused);
  if (auto refused = current_set_refused(db)) return std::move(*refused);

  fs::create_directories(current, ec);
  if (ec) return failed("could not create", current, ec);
  if (auto written = paths::write_own_file(marker, legacy_text); !written) return Failed{std::move(written.error())};

  // Companions the former set does not bring would be read into the copied
  // database: those of the store it replaces (the user's own, judged above)
  // go first.
  for (std::string_view suffix : kCompanions) {
    const fs::path stale = db.string() + std::string(suffix);
    if (fs::exists(legacy / (std::string(legacy_database) + std::string(suffix)), ec)) continue;
    struct stat info {};
    if (::lstat(stale.c_str(), &info) != 0) continue;
    if (auto why = not_own_file(stale)) return failed("could not remove", stale, why);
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
    auto one = copy_in(entry, current, name);
    if (!one) return std::move(one.error());
    if (*one) ++copied;
  }
  if (ec) return failed("could not list", legacy, ec);

  remove_own_file(current / kStoreStateFile);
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

std::expected<void, std::string> record_store_state(store::Store& store, const fs::path& data_dir) {
  const fs::path db = data_dir / paths::kDatabaseFile;
  auto recorded = [&]() -> std::expected<void, std::string> {
    // Emptied, the -wal holds no write of before: whatever it holds at a
    // later start was written since.
    auto busy = store::query_row(store, "PRAGMA wal_checkpoint(TRUNCATE)", store::read_int64);
    if (!busy) return std::unexpected(store::sqlite_error_message(busy.error()));
    if (*busy != 0) {
      return std::unexpected(fmt::format("the -wal of {} is in use, so it could not be emptied", path_text(db)));
    }
    auto files = store::judge_store_files(db.string(), store::StoreOwner::User);
    if (!files) return std::unexpected(std::move(files.error()));
    if (auto left = written_companion(files->companions)) {
      return std::unexpected(fmt::format("{} could not be emptied", path_text(*left)));
    }
    auto state = store_state_of(files->store);
    if (!state) return std::unexpected(std::move(state.error()));
    return paths::write_own_file(data_dir / kStoreStateFile, *state);
  }();
  if (recorded) return {};
  remove_own_file(data_dir / kMarkerFile);
  remove_own_file(data_dir / kStoreStateFile);
  return recorded;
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
    std::optional<std::uint64_t> carried;
    if (auto* migrated = std::get_if<Migrated>(&outcome)) carried = migrated->files;
    if (auto* kept = std::get_if<KeptStore>(&outcome)) carried = kept->files;
    if (carried) {
      log()->info("rename: carried {} file(s) over from {}", *carried, path_text(legacy));
      if (auto moved = store ? migrate_credentials(*store, kCredentialAccounts) : 0; moved > 0) {
        log()->info("rename: moved {} saved credential(s) across", moved);
      }
    } else if (auto* failure = std::get_if<Failed>(&outcome)) {
      log()->error("rename: could not carry data over from {}: {}", location.identifier, failure->error);
      monitoring::report_problem("rename: could not carry data over", failure->error);
      // A store kept for what was written to it is never replaced: no state
      // of it is taken again.
      return !failure->store_kept;
    }
    return false;
  }
  // No former database waits: a state recorded for one is of no use.
  remove_own_file(data_dir / kStoreStateFile);
  return false;
}

}  // namespace vantu::rename_migration
