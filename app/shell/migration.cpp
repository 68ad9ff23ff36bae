#include "app/shell/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <expected>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/diagnostics/monitoring.h"
#include "app/base/platform/credential_store.h"
#include "app/base/logging.h"
#include "core/base/crypto.h"
#include "core/compose/open.h"
#include "core/permissions/permissions.h"
#include "core/store/store.h"
#include "core/store/store_files.h"
#include "shared/base/unicode.h"

namespace vantu::rename_migration {

namespace fs = std::filesystem;

namespace {

auto log() { return logging::logger(logging::kLibTarget); }

#ifndef NDEBUG
std::atomic<StepHook> g_step_hook{nullptr};
void step(std::string_view operation, const fs::path& path) {
  if (StepHook hook = g_step_hook.load()) hook(operation, path);
}
#else
inline void step(std::string_view, const fs::path&) {}
#endif

std::string path_text(const fs::path& path) { return unicode::lossy_utf8(path.native()); }

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// The marker holds one folder's path; the record a line a file.
constexpr std::size_t kMaxMarkerBytes = 64 * 1024;
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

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
// The database set: the store first, its companions after.
constexpr std::array<std::string_view, 4> kSetSuffixes{"", "-wal", "-shm", "-journal"};

std::string set_name(std::string_view suffix) { return std::string(paths::kDatabaseFile) + std::string(suffix); }

bool in_database_set(std::string_view name) {
  return std::ranges::any_of(kSetSuffixes, [&](std::string_view suffix) { return name == set_name(suffix); });
}

// The former database and its companions go together or not at all: a
// database without its -wal is missing what was last written, and with
// another's journal it would be rolled back into something else.
std::optional<Failed> database_set_refused(const fs::path& legacy, std::string_view legacy_database) {
  for (std::string_view suffix : kSetSuffixes) {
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

bool is_missing(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Removes `path`, a step of the carry-over, when it is a regular file of the
// user's: a link, a FIFO or another user's file standing there is left.
std::expected<void, std::string> remove_own(const fs::path& path) {
  if (is_missing(path) || not_own_file(path)) return {};
  step("remove", path);
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) return std::unexpected(fmt::format("could not remove {}: {}", path_text(path), ec.message()));
  return {};
}

// What a file held: its size and the SHA-256 over the SHA-256 of each piece
// of it, which reads a large store without holding it. A missing file holds
// what an empty one does: SQLite takes both as no -wal or journal.
struct Held {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const Held&) const = default;
};

constexpr std::size_t kDigestPiece = std::size_t{1} << 20;

Held held_by_nothing() { return Held{0, crypto::sha256_hex("")}; }

std::expected<Held, std::string> held_by(const fs::path& file) {
  if (is_missing(file)) return held_by_nothing();
  auto source = paths::open_for_reading(file);
  if (!source) return std::unexpected(fmt::format("{}: {}", path_text(file), source.error().message()));
  std::string piece(kDigestPiece, '\0');
  std::string digests;
  Held held;
  for (;;) {
    const ssize_t got = ::read(source->fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(source->fd);
      return std::unexpected(
          fmt::format("{}: {}", path_text(file), std::error_code(code, std::generic_category()).message()));
    }
    if (got == 0) break;
    held.size += static_cast<std::uint64_t>(got);
    const auto digest = crypto::sha256(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    digests.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  ::close(source->fd);
  held.sha256 = crypto::sha256_hex(digests);
  return held;
}

// A file the copy placed or is placing here.
struct FileLine {
  std::string name;
  bool placed = false;  // it stands in place; "pending" before its rename
  Held held;
};

// What the carry-over recorded (kStoreStateFile).
struct Record {
  std::optional<std::string> from;  // the former folder's path, its bytes
  std::optional<Held> store;        // the store as a start left it
  bool opened = false;              // a start opened the store, and has not recorded it yet
  std::vector<FileLine> files;
  // Lines this version does not know (a later version's), written back as
  // they stand: such a record never licenses a replacement.
  std::vector<std::string> unknown;

  const FileLine* line(std::string_view name) const {
    auto found = std::ranges::find(files, name, &FileLine::name);
    return found == files.end() ? nullptr : &*found;
  }
  void set(FileLine line) {
    auto found = std::ranges::find(files, line.name, &FileLine::name);
    if (found == files.end()) {
      files.push_back(std::move(line));
    } else {
      *found = std::move(line);
    }
  }
  void drop_database_set() {
    std::erase_if(files, [](const FileLine& line) { return in_database_set(line.name); });
  }
};

constexpr std::string_view kRecordHead = "vantu carry-over record 1";

std::string hex_of(std::string_view bytes) {
  return crypto::to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto space = line.find(' ');
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

std::optional<Held> held_of_words(std::string_view size, std::string_view sha256) {
  Held held;
  auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), held.size);
  if (ec != std::errc() || end != size.data() + size.size() || sha256.size() != 64) return std::nullopt;
  held.sha256 = std::string(sha256);
  return held;
}

std::string record_text(const Record& record) {
  std::string text = std::string(kRecordHead) + "\n";
  if (record.from) text += "from " + hex_of(*record.from) + "\n";
  if (record.store) text += fmt::format("store {} {}\n", record.store->size, record.store->sha256);
  if (record.opened) text += "opened\n";
  for (const FileLine& line : record.files) {
    text += fmt::format("file {} {} {} {}\n", hex_of(line.name), line.placed ? "placed" : "pending", line.held.size,
                        line.held.sha256);
  }
  for (const std::string& line : record.unknown) text += line + "\n";
  return text;
}

// The record's lines, each read for what this version knows of it; any
// other line is kept in `unknown`. The form an earlier version wrote ("size
// N", "sha256 H": the store as a start left it) is known. None when the text
// holds no line at all.
std::optional<Record> parse_record(std::string_view text) {
  Record record;
  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.empty()) return std::nullopt;
  std::optional<std::string_view> size_line, sha256_line;
  for (std::string_view line : lines) {
    const auto words = words_of(line);
    bool known = false;
    if (line == kRecordHead) {
      known = true;
    } else if (words.size() == 2 && words[0] == "from") {
      if (auto from = bytes_of_hex(words[1])) {
        record.from = std::move(*from);
        known = true;
      }
    } else if (words.size() == 3 && words[0] == "store") {
      if (auto held = held_of_words(words[1], words[2])) {
        record.store = std::move(*held);
        known = true;
      }
    } else if (line == "opened") {
      record.opened = true;
      known = true;
    } else if (words.size() == 5 && words[0] == "file" && (words[2] == "placed" || words[2] == "pending")) {
      auto name = bytes_of_hex(words[1]);
      auto held = held_of_words(words[3], words[4]);
      if (name && held) {
        record.set(FileLine{std::move(*name), words[2] == "placed", std::move(*held)});
        known = true;
      }
    } else if (words.size() == 2 && words[0] == "size" && !size_line) {
      size_line = line;
      known = true;
    } else if (words.size() == 2 && words[0] == "sha256" && !sha256_line) {
      sha256_line = line;
      known = true;
    }
    if (!known) record.unknown.emplace_back(line);
  }
  // The earlier form's two lines make one; either alone says nothing known.
  if (size_line || sha256_line) {
    std::optional<Held> held;
    if (size_line && sha256_line) held = held_of_words(size_line->substr(5), sha256_line->substr(7));
    if (held && !record.store) {
      record.store = std::move(*held);
    } else {
      for (auto line : {size_line, sha256_line}) {
        if (line) record.unknown.emplace_back(*line);
      }
    }
  }
  return record;
}

// The record in `current`: none when there is none; why it counts as none
// when what stands there is no file of ours or does not read whole.
std::expected<std::optional<Record>, std::string> read_record(const fs::path& current) {
  auto text = paths::read_own_file(current / kStoreStateFile, kMaxRecordBytes);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(text.error().message());
  }
  auto record = parse_record(*text);
  if (!record) return std::unexpected("it does not read as a record");
  return record;
}

std::expected<void, std::string> write_record(const fs::path& current, const Record& record) {
  step("write", current / kStoreStateFile);
  return paths::write_own_file(current / kStoreStateFile, record_text(record));
}

void retire_fresh_store_table(const fs::path& db);

// Ends the carry-over with the store here left in place: the previous
// release's table goes first, so that no later start judges the store by it,
// then marker and record together, the marker first: a record without it
// still says what the copy placed.
void end_carry_over(const fs::path& current) {
  retire_fresh_store_table(current / paths::kDatabaseFile);
  (void)remove_own(current / kMarkerFile);
  (void)remove_own(current / kStoreStateFile);
}

// Why the store here, which the copy would replace, cannot be: one of its
// files is no file of the user's, which the copy neither replaces nor
// removes (the start then refuses it as well).
std::optional<std::string> current_set_refused(const fs::path& db) {
  for (std::string_view suffix : kSetSuffixes) {
    const fs::path file = db.string() + std::string(suffix);
    if (auto why = not_own_file(file)) {
      return fmt::format("{} is not replaced: {}: {}", path_text(db), path_text(file), why.message());
    }
  }
  return std::nullopt;
}

// Whether the store's set here is as the record's lines say the copy
// placed it (the -shm, which every reader rewrites, aside).
bool set_as_placed(const fs::path& current, const Record& record) {
  if (!record.line(paths::kDatabaseFile)) return false;
  for (std::string_view suffix : {std::string_view(), kCompanions[0], kCompanions[2]}) {
    const std::string name = set_name(suffix);
    const FileLine* line = record.line(name);
    auto now = held_by(current / name);
    if (!now || *now != (line ? line->held : held_by_nothing())) return false;
  }
  return true;
}

// Whether the store is as a start recorded it: its -wal and journal hold
// nothing (the start emptied them), and the store file what it held then.
bool store_as_recorded(const fs::path& current, const Held& recorded) {
  auto files = store::judge_store_files((current / paths::kDatabaseFile).string(), store::StoreOwner::User);
  if (!files) return false;
  for (const fs::path& companion : files->companions) {
    if (companion.native().ends_with("-shm")) continue;
    auto now = held_by(companion);
    if (!now || *now != held_by_nothing()) return false;
  }
  auto now = held_by(files->store);
  return now && *now == recorded;
}

// The names of the tables in `store` (SQLite's own aside).
store::DbResult<std::vector<std::string>> table_names(store::Store& store) {
  return store::query_rows(store, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                           store::read_text);
}

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Whether the store at `db`, made by a start while a former database
// waited, still holds only what such a start leaves: no table a fresh store
// lacks, and no row in a table a fresh store leaves empty. Only the tables
// of a fresh store made here are named in SQL.
std::expected<bool, std::string> holds_only_what_a_start_leaves(const fs::path& db) {
  auto fresh = store::open(":memory:");
  if (!fresh) return std::unexpected(store::sqlite_error_message(fresh.error()));
  if (auto owner = permissions::set_owner_uid(*fresh, std::nullopt); !owner) {
    return std::unexpected(store::sqlite_error_message(owner.error()));
  }
  auto fresh_tables = table_names(*fresh);
  if (!fresh_tables) return std::unexpected(store::sqlite_error_message(fresh_tables.error()));
  std::set<std::string> empty_when_fresh;
  for (const std::string& table : *fresh_tables) {
    auto any = store::query_row(*fresh, "SELECT EXISTS(SELECT 1 FROM " + sql_name(table) + ")", store::read_int64);
    if (!any) return std::unexpected(store::sqlite_error_message(any.error()));
    if (*any == 0) empty_when_fresh.insert(table);
  }
  auto judged = store::open_read_only(db.string());
  if (!judged) return std::unexpected(store::sqlite_error_message(judged.error()));
  auto tables = table_names(*judged);
  if (!tables) return std::unexpected(store::sqlite_error_message(tables.error()));
  for (const std::string& table : *tables) {
    if (table == kFreshStoreTable) continue;
    if (std::ranges::find(*fresh_tables, table) == fresh_tables->end()) return false;
    if (!empty_when_fresh.contains(table)) continue;
    auto any = store::query_row(*judged, "SELECT EXISTS(SELECT 1 FROM " + sql_name(table) + ")", store::read_int64);
    if (!any) return std::unexpected(store::sqlite_error_message(any.error()));
    if (*any != 0) return false;
  }
  return true;
}

// Whether the store at `db` is one the previous release made while a former
// database waited. A store whose files the start would refuse is not looked
// into.
bool has_fresh_store_table(const fs::path& db) {
  if (!store::judge_store_files(db.string(), store::StoreOwner::User)) return false;
  auto opened = store::open_read_only(db.string());
  if (!opened) return false;
  auto found = store::query_row(
      *opened, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", store::read_int64,
      std::string_view(kFreshStoreTable));
  return found && *found != 0;
}

// What the store here is to the carry-over.
enum class Here {
  Absent,       // no vantu.db: the database set is copied whole
  Replaceable,  // as the copy or a start left it: replaced
  Users,        // no carry-over waits over it
  Kept,         // written to since, or a link: kept as it is
};

struct Judged {
  Here here = Here::Users;
  std::string why_kept;  // for Kept: why, for the line
};

std::expected<Judged, Failed> judge_store(const fs::path& legacy, const fs::path& current,
                                          const std::optional<Record>& record, bool marker) {
  const fs::path db = current / paths::kDatabaseFile;
  const std::string from = path_text(legacy);
  struct stat info {};
  if (::lstat(db.c_str(), &info) != 0) {
    if (errno == ENOENT) return Judged{Here::Absent, ""};
    return std::unexpected(failed("could not inspect", db, std::error_code(errno, std::generic_category())));
  }
  const bool waits = record || marker;
  if (S_ISLNK(info.st_mode)) {
    if (!waits) return Judged{Here::Users, ""};
    std::error_code ec;
    const fs::path target = fs::read_symlink(db, ec);
    return Judged{Here::Kept, fmt::format("is a symbolic link to {}, which no carry-over from {} replaces",
                                          path_text(target), from)};
  }
  const bool table = has_fresh_store_table(db);
  if (!waits && !table) return Judged{Here::Users, ""};
  // Judged by its files' bytes, which the start would refuse to open: it
  // is neither replaced nor known to be written, so the carry-over waits.
  if (auto refused = current_set_refused(db)) return std::unexpected(Failed{std::move(*refused), false});
  const std::string written = fmt::format("was written to after the carry-over from {} could not finish", from);
  // A store made while a former database waited, by a start that said so
  // or by the previous release, is replaced only while it holds nothing but
  // what such a start leaves.
  auto holds_nothing_written = [&] {
    auto fresh = holds_only_what_a_start_leaves(db);
    return fresh && *fresh;
  };
  if (record) {
    if (!record->unknown.empty()) {
      return Judged{Here::Kept, fmt::format("stands beside {}, which holds lines this version of Vantu does not know",
                                            path_text(current / kStoreStateFile))};
    }
    if (set_as_placed(current, *record)) return Judged{Here::Replaceable, ""};
    if (record->store && store_as_recorded(current, *record->store)) return Judged{Here::Replaceable, ""};
    if ((record->opened || table) && holds_nothing_written()) return Judged{Here::Replaceable, ""};
    return Judged{Here::Kept, written};
  }
  if (table) {
    if (holds_nothing_written()) return Judged{Here::Replaceable, ""};
    return Judged{Here::Kept, fmt::format("was written to while the carry-over from {} waited", from)};
  }
  // A marker an older version left with no record: its copy was cut short.
  return Judged{Here::Replaceable, ""};
}

// Removes companions standing without vantu.db: SQLite would read them into
// the store the start makes.
void remove_companions_without_store(const fs::path& current) {
  if (!is_missing(current / paths::kDatabaseFile)) return;
  for (std::string_view suffix : kCompanions) (void)remove_own(current / set_name(suffix));
}

// One copy's work: the record it keeps as it goes, and what it carried.
struct Copy {
  fs::path legacy;
  fs::path current;
  std::string_view legacy_database;
  Record record;
  std::uint64_t carried = 0;
  std::vector<std::string> kept;         // files here the copy leaves as they are (former names)
  std::vector<std::string> not_carried;  // for the kept store's line (former names)
};

// A staged former file, with what it holds.
struct Staged {
  std::string name;
  paths::StagedFile file;
  Held held;
};

// Stages the former `source` as `name`: none when it is passed over
// (another user's file, logged, outside the database set).
std::expected<std::optional<Staged>, Failed> stage(const fs::path& source, const fs::path& current,
                                                   const std::string& name) {
  auto opened = paths::open_for_reading(source);
  if (!opened && opened.error() == paths::not_ours() && !in_database_set(name)) {
    log()->warn("rename: {} is not carried over: {}", path_text(source), opened.error().message());
    return std::nullopt;
  }
  if (!opened) return std::unexpected(failed("could not copy", source, opened.error()));
  step("stage", current / name);
  auto staged = paths::stage_copy(*opened, current / name);
  ::close(opened->fd);
  if (!staged) return std::unexpected(Failed{fmt::format("could not copy {}: {}", path_text(source), staged.error())});
  auto held = held_by(staged->temporary);
  if (!held) {
    paths::discard_staged(*staged);
    return std::unexpected(Failed{fmt::format("could not copy {}: {}", path_text(source), held.error())});
  }
  return Staged{name, std::move(*staged), std::move(*held)};
}

// Puts a staged file in its place: recorded pending first, placed after.
std::optional<Failed> place(Copy& copy, const Staged& staged) {
  copy.record.set(FileLine{staged.name, false, staged.held});
  if (auto written = write_record(copy.current, copy.record); !written) {
    paths::discard_staged(staged.file);
    return Failed{std::move(written.error())};
  }
  step("rename", staged.file.file);
  if (auto placed = paths::place_staged(staged.file); !placed) return Failed{std::move(placed.error())};
  copy.record.set(FileLine{staged.name, true, staged.held});
  if (auto written = write_record(copy.current, copy.record); !written) return Failed{std::move(written.error())};
  ++copy.carried;
  return std::nullopt;
}

// The former database set, copied whole: staged first, then the vantu.db
// being replaced removed, the companions placed and vantu.db last.
std::optional<Failed> place_database_set(Copy& copy) {
  std::vector<Staged> staged;
  auto discard = [&] {
    for (const Staged& s : staged) paths::discard_staged(s.file);
  };
  for (std::string_view suffix : kSetSuffixes) {
    const fs::path source = copy.legacy / (std::string(copy.legacy_database) + std::string(suffix));
    if (is_missing(source)) continue;
    auto one = stage(source, copy.current, set_name(suffix));
    if (!one) {
      discard();
      return std::move(one.error());
    }
    if (*one) staged.push_back(std::move(**one));
  }
  auto fail = [&](std::string error) {
    discard();
    return Failed{std::move(error)};
  };
  if (auto removed = remove_own(copy.current / paths::kDatabaseFile); !removed) return fail(std::move(removed.error()));
  copy.record.drop_database_set();
  copy.record.store.reset();
  copy.record.opened = false;
  for (const Staged& s : staged) copy.record.set(FileLine{s.name, false, s.held});
  if (auto written = write_record(copy.current, copy.record); !written) return fail(std::move(written.error()));
  for (std::string_view suffix : kCompanions) {
    const std::string name = set_name(suffix);
    if (std::ranges::find(staged, name, &Staged::name) != staged.end()) continue;
    if (auto removed = remove_own(copy.current / name); !removed) return fail(std::move(removed.error()));
  }
  // The store itself, staged first, goes in last.
  std::ranges::rotate(staged, staged.begin() + (staged.empty() ? 0 : 1));
  for (std::size_t i = 0; i < staged.size(); ++i) {
    step("rename", staged[i].file.file);
    if (auto placed = paths::place_staged(staged[i].file); !placed) {
      for (std::size_t j = i + 1; j < staged.size(); ++j) paths::discard_staged(staged[j].file);
      return Failed{std::move(placed.error())};
    }
  }
  for (const Staged& s : staged) copy.record.set(FileLine{s.name, true, s.held});
  if (auto written = write_record(copy.current, copy.record); !written) return Failed{std::move(written.error())};
  copy.carried += staged.size();
  return std::nullopt;
}

// One former file that is no part of the database set: placed while absent
// and not placed before, replaced while still what the copy left (when the
// former one changed since), kept otherwise. `replace_unrecorded`: with no
// record of ours, a file here is what an interrupted copy of an older
// version left, replaced as it replaced it.
std::optional<Failed> carry_file(Copy& copy, const fs::directory_entry& entry, const std::string& name,
                                 bool replace_unrecorded, bool keeping_store) {
  const std::string former = path_text(entry.path().filename());
  const fs::path here = copy.current / name;
  const FileLine* line = copy.record.line(name);
  const bool absent = is_missing(here);
  bool copys = false;
  if (!absent && line && !not_own_file(here)) {
    auto now = held_by(here);
    copys = now && *now == line->held;
  }
  if (absent ? (line && line->placed) : !(copys || (!line && replace_unrecorded))) {
    copy.kept.push_back(former);
    copy.not_carried.push_back(former);
    return std::nullopt;
  }
  // What the copy left, beside a store kept as it is, stays.
  if (copys && keeping_store) {
    copy.not_carried.push_back(former);
    return std::nullopt;
  }
  auto staged = stage(entry.path(), copy.current, name);
  if (!staged) return std::move(staged.error());
  if (!*staged) {
    copy.not_carried.push_back(former);
    return std::nullopt;
  }
  if (copys && (*staged)->held == line->held) {
    // Already here as the copy left it.
    paths::discard_staged((*staged)->file);
    ++copy.carried;
    return std::nullopt;
  }
  return place(copy, **staged);
}

// Every former file outside the database set, in the listing's order.
std::optional<Failed> carry_files(Copy& copy, bool replace_unrecorded, bool keeping_store) {
  std::error_code ec;
  fs::directory_iterator entries(copy.legacy, ec);
  if (ec) return failed("could not list", copy.legacy, ec);
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return failed("could not list", copy.legacy, ec);
    const fs::directory_entry& entry = *entries;
    // lstat: a link is skipped whatever it points at.
    fs::file_status status = entry.symlink_status(ec);
    if (ec) return failed("could not inspect", entry.path(), ec);
    if (!fs::is_regular_file(status)) continue;
    const std::string name = current_name(entry.path().filename().native(), copy.legacy_database);
    if (name == kMarkerFile || name == kStoreStateFile || name == paths::kStoreLockFile ||
        name == paths::kStoreGateFile) {
      continue;
    }
    if (in_database_set(name)) {
      if (keeping_store) copy.not_carried.push_back(path_text(entry.path().filename()));
      continue;
    }
    if (auto failure = carry_file(copy, entry, name, replace_unrecorded, keeping_store)) return failure;
  }
  if (ec) return failed("could not list", copy.legacy, ec);
  return std::nullopt;
}

// Writes the record and the marker that live while the copy runs.
std::optional<Failed> begin_copy(Copy& copy) {
  std::error_code ec;
  fs::create_directories(copy.current, ec);
  if (ec) return failed("could not create", copy.current, ec);
  copy.record.from = copy.legacy.native();
  if (auto written = write_record(copy.current, copy.record); !written) return Failed{std::move(written.error()), false};
  step("write", copy.current / kMarkerFile);
  if (auto written = paths::write_own_file(copy.current / kMarkerFile, path_text(copy.legacy)); !written) {
    // The record stays: the store the start makes is judged by it.
    return Failed{std::move(written.error())};
  }
  return std::nullopt;
}

// The previous release's table, judged once: gone from a store left in
// place.
void retire_fresh_store_table(const fs::path& db) {
  if (!has_fresh_store_table(db)) return;
  step("write", db);
  auto opened = store::open_existing_unmigrated(db.string());
  auto dropped = opened ? opened->execute_batch(fmt::format("DROP TABLE IF EXISTS {}", kFreshStoreTable))
                        : store::DbResult<void>(std::unexpected(opened.error()));
  if (!dropped) {
    log()->warn("rename: could not take {} out of {}: {}", kFreshStoreTable, path_text(db),
                store::sqlite_error_message(dropped.error()));
  }
}

// The carry-over beside a store kept as it is: of the former files only
// those the copy never placed and that have no counterpart here are copied.
MigrationOutcome keep_store(Copy& copy, const Judged& judged) {
  const fs::path db = copy.current / paths::kDatabaseFile;
  auto kept_failure = [](Failed failure) {
    failure.store_waits = false;
    return failure;
  };
  if (auto failure = begin_copy(copy)) return kept_failure(std::move(*failure));
  if (auto failure = carry_files(copy, false, true)) return kept_failure(std::move(*failure));
  std::ranges::sort(copy.not_carried);
  log()->warn(
      "rename: {} {}, so it is kept as it is, as is every file here that the former folder also holds; not carried "
      "over: {}",
      path_text(db), judged.why_kept, fmt::join(copy.not_carried, ", "));
  end_carry_over(copy.current);
  return KeptStore{copy.carried, std::move(copy.not_carried)};
}

}  // namespace

void set_step_hook_for_testing(StepHook hook) {
#ifndef NDEBUG
  g_step_hook.store(hook);
#else
  (void)hook;
#endif
}

MigrationOutcome migrate_folder(const fs::path& legacy, const fs::path& current, std::string_view legacy_database) {
  const fs::path marker = current / kMarkerFile;
  const std::string legacy_text = path_text(legacy);
  auto marker_text = read_marker(marker);
  if (!marker_text && marker_text.error() != std::errc::no_such_file_or_directory &&
      !is_missing(current / paths::kDatabaseFile)) {
    return AlreadyMigrated{};
  }
  auto record_read = read_record(current);
  std::optional<Record> record = record_read ? std::move(*record_read) : std::nullopt;
  const bool names_this = (marker_text && trim_space(*marker_text) == legacy_text) ||
                          (record && record->from && *record->from == legacy.native());

  std::error_code ec;
  // Without a former database there is nothing to weigh: the store, if
  // any, is looked into only when one waits.
  if (!fs::exists(legacy / legacy_database, ec)) {
    if (names_this) {
      if (!is_missing(current / paths::kDatabaseFile)) {
        log()->warn("rename: {} no longer holds {}, so the carry-over from it ends with what is here", legacy_text,
                    legacy_database);
      }
      end_carry_over(current);
    }
    return NothingToMigrate{};
  }
  auto judged = judge_store(legacy, current, record, marker_text.has_value());
  if (!judged) return std::move(judged.error());
  if (judged->here == Here::Users) return AlreadyMigrated{};
  if (!folder_is_ours(legacy)) {
    return NotOurs{(record || marker_text) && judged->here != Here::Kept};
  }
  Copy copy{legacy, current, legacy_database, record.value_or(Record{}), 0, {}, {}};
  if (judged->here == Here::Kept) return keep_store(copy, *judged);
  if (auto refused = database_set_refused(legacy, legacy_database)) return std::move(*refused);
  if (judged->here == Here::Absent) {
    if (auto refused = current_set_refused(current / paths::kDatabaseFile)) return Failed{std::move(*refused)};
  }
  auto failure = [&]() -> std::optional<Failed> {
    if (auto failure = begin_copy(copy)) return failure;
    if (auto failure = place_database_set(copy)) return failure;
    return carry_files(copy, !record, false);
  }();
  if (failure) {
    remove_companions_without_store(current);
    return std::move(*failure);
  }
  if (!copy.kept.empty()) {
    std::ranges::sort(copy.kept);
    log()->warn("rename: kept as they are here, changed or deleted after the carry-over from {} could not finish: {}",
                legacy_text, fmt::join(copy.kept, ", "));
  }
  step("remove", marker);
  fs::remove(marker, ec);
  if (ec) return failed("could not remove", marker, ec);
  (void)remove_own(current / kStoreStateFile);
  return Migrated{copy.carried};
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
    for (const fs::path& companion : files->companions) {
      if (companion.native().ends_with("-shm")) continue;
      auto now = held_by(companion);
      if (!now) return std::unexpected(std::move(now.error()));
      if (*now != held_by_nothing()) return std::unexpected(fmt::format("{} could not be emptied", path_text(companion)));
    }
    auto state = held_by(files->store);
    if (!state) return std::unexpected(std::move(state.error()));
    auto read = read_record(data_dir);
    if (!read) return std::unexpected(fmt::format("{}: {}", path_text(data_dir / kStoreStateFile), read.error()));
    Record record = read->value_or(Record{});
    record.store = std::move(*state);
    record.opened = false;
    record.drop_database_set();
    return write_record(data_dir, record);
  }();
  if (recorded) return {};
  end_carry_over(data_dir);
  return recorded;
}

namespace {

// Says in the record that a start opens the store while `legacy`'s
// carry-over waits, before it does: a start that dies before it records the
// store leaves it judged by what it holds. False when that cannot be said:
// the carry-over then ends with what is here.
bool record_opening(const fs::path& data_dir, const fs::path& legacy) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  auto read = read_record(data_dir);
  Record record = read ? read->value_or(Record{}) : Record{};
  if (!record.from) record.from = legacy.native();
  record.opened = true;
  auto written = read ? write_record(data_dir, record) : std::expected<void, std::string>(std::unexpected(read.error()));
  if (written) return true;
  log()->warn("rename: {} could not be recorded, so no later carry-over replaces the store: {}",
              path_text(data_dir / kStoreStateFile), written.error());
  end_carry_over(data_dir);
  return false;
}

}  // namespace

namespace {

// The former folder a carry-over under way is for, by the record's or
// else the marker's word; no other is carried while it waits.
const LegacyLocation* pending_location(const fs::path& parent,
                                       const std::expected<std::optional<Record>, std::string>& record,
                                       const std::expected<std::string, std::error_code>& marker_text) {
  const LegacyLocation* pending = nullptr;
  const bool recorded = record && *record && (*record)->from;
  for (const LegacyLocation& location : kLegacyLocations) {
    const fs::path legacy = parent / location.identifier;
    const bool by_record = recorded && *(*record)->from == legacy.native();
    const bool by_marker = !recorded && marker_text && trim_space(*marker_text) == path_text(legacy);
    if (by_record || by_marker) pending = &location;
  }
  return pending;
}

// Whether a carry-over may run or end at this start, looked at before the
// hold: nothing else can make any of it meanwhile (a second desktop start
// ends at the single-instance guard, vantu_mcp makes no store). Once it is
// done, whatever former folders stand beside, nothing is due.
bool carry_over_due(const fs::path& data_dir, const fs::path& parent) {
  const fs::path db = data_dir / paths::kDatabaseFile;
  const bool store_here = !is_missing(db);
  const bool any_former = std::ranges::any_of(kLegacyLocations, [&](const LegacyLocation& location) {
    return !is_missing(parent / location.identifier / location.database);
  });
  if (any_former && !store_here) return true;
  if (!is_missing(data_dir / kStoreStateFile) || !is_missing(data_dir / kMarkerFile)) return true;
  // A store the previous release made while a former database waited; a
  // look that fails finds none.
  return store_here && any_former && has_fresh_store_table(db);
}

}  // namespace

CarryOver run_rename_migration(const fs::path& data_dir, platform::CredentialStore* store,
                               std::chrono::milliseconds hold_wait) {
  const fs::path parent = data_dir.parent_path();
  if (parent.empty() || parent == data_dir) return {};
  const fs::path marker = data_dir / kMarkerFile;
  // Beside vantu.db, a marker that cannot be read ends the carry-over at
  // every start while it stands, whatever the record says: neither is touched.
  auto early_marker = read_marker(marker);
  if (!early_marker && early_marker.error() != std::errc::no_such_file_or_directory &&
      !is_missing(data_dir / paths::kDatabaseFile)) {
    log()->warn("rename: the marker {} is not read: {}, so no carry-over runs while it stands", path_text(marker),
                early_marker.error().message());
    return {};
  }
  if (!carry_over_due(data_dir, parent)) return {};
  // Other programs let go of the store before anything here is judged.
  std::error_code made;
  fs::create_directories(data_dir, made);
  paths::DataFolderHold hold;
  if (auto held = paths::hold_data_folder_exclusive(data_dir, hold_wait); held) {
    hold = std::move(held->hold);
    if (!hold.held()) {
      log()->warn("rename: {} cannot be held against other programs ({}), so the carry-over runs without it",
                  path_text(data_dir), held->folder_refused.message());
    }
  } else {
    // The store this start opens or makes is judged at the next start by
    // what it holds, once the record says a start opened it.
    auto waiting_record = read_record(data_dir);
    const LegacyLocation* to_carry = pending_location(parent, waiting_record, early_marker);
    if (!to_carry) {
      auto first = std::ranges::find_if(kLegacyLocations, [&](const LegacyLocation& location) {
        return !is_missing(parent / location.identifier / location.database);
      });
      if (first != kLegacyLocations.end()) to_carry = &*first;
    }
    if (to_carry && !is_missing(parent / to_carry->identifier / to_carry->database)) {
      (void)record_opening(data_dir, parent / to_carry->identifier);
    }
    log()->warn(
        "rename: {} stayed in use by another program for {} s, so no carry-over runs at this start; the next start "
        "carries the former data over unless the store is written to meanwhile",
        path_text(data_dir), std::chrono::duration_cast<std::chrono::seconds>(hold_wait).count());
    return {};
  }
  auto marker_text = read_marker(marker);
  if (!marker_text && marker_text.error() != std::errc::no_such_file_or_directory) {
    log()->warn("rename: the marker {} is not read: {}", path_text(marker), marker_text.error().message());
  }
  auto record = read_record(data_dir);
  if (!record) {
    log()->warn("rename: the record {} counts as none: {}", path_text(data_dir / kStoreStateFile), record.error());
  }
  const LegacyLocation* pending = pending_location(parent, record, marker_text);

  // Answers the start's hold once the carry-over is settled for this start.
  auto carry = [&](const LegacyLocation& location) -> std::optional<CarryOver> {
    const fs::path legacy = parent / location.identifier;
    MigrationOutcome outcome = migrate_folder(legacy, data_dir, location.database);
    if (std::holds_alternative<NothingToMigrate>(outcome)) return std::nullopt;
    if (auto* not_ours = std::get_if<NotOurs>(&outcome)) {
      // Another user's folder is passed over as one without its database
      // is, unless its carry-over is the one under way.
      if (&location != pending) return std::nullopt;
      const bool waits = not_ours->store_waits && record_opening(data_dir, legacy);
      return CarryOver(std::move(hold), waits);
    }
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
      const bool waits = failure->store_waits && record_opening(data_dir, legacy);
      return CarryOver(std::move(hold), waits);
    }
    return CarryOver();
  };
  if (pending) {
    if (auto settled = carry(*pending)) return std::move(*settled);
    // Its database gone, the store here is what it carried.
    if (!is_missing(data_dir / paths::kDatabaseFile)) return {};
  }
  for (const LegacyLocation& location : kLegacyLocations) {
    if (&location == pending) continue;
    if (auto settled = carry(location)) return std::move(*settled);
  }
  // No former database waits: what is here is the store, and a record, a
  // marker or the previous release's table is of no use.
  end_carry_over(data_dir);
  return {};
}

}  // namespace vantu::rename_migration
