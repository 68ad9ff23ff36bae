// Every file the programs keep in their own folders (data, state, runtime)
// goes through the one reader and writer of core/base/paths, or through
// SQLite and the single-instance lock, which do their own checks. This reads
// the production source for file opens and fails on any that is not on the
// short list below, each entry with why it may open a file itself, so the
// next file of ours cannot be added with a plain open.
//
// The files of ours and what takes them: vantu.db and its companions
// (SQLite, after the start's checks); settings.json, claude-plugin-checked,
// referent-outcomes.json, the carry-over's marker and its copies, the crash
// record as read back, the copy of an unreadable settings file, the update
// package and the tray icon (paths' reader and writer); vantu.log and
// timings.jsonl (paths::open_private_file, appended to); the data folder's
// lock file and gate (paths::open_private_file, locked); the crash record as
// written (the crash handler, below); the single-instance lock (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/regex.h"

namespace vantu::own_files_test {

namespace fs = std::filesystem;

// A file that opens files itself, the text that tells its open apart, and why.
struct Allowed {
  std::string_view file;
  std::string_view needle;
  std::string_view why;
};

constexpr Allowed kAllowed[] = {
    {"core/base/paths.cpp", "::open(", "the one reader and writer themselves"},
    {"core/base/paths.cpp", "::openat(", "the one writer itself"},
    {"core/store/store.cpp", "sqlite3_open_v2(", "SQLite, after the start has checked the store's files"},
    {"app/platform/linux/single_instance.cpp", "::open((dir_ / (name_ + \".lock\"))",
     "the single-instance lock, in a folder checked to be the user's alone"},
    {"app/diagnostics/crash_record.cpp", "::open(s.temporary.data()",
     "the crash handler, which may call only async-signal-safe functions: a new file, no link followed, renamed"},
    {"app/linux_shell/services.cpp", "::open(dir_.c_str(), O_RDONLY | O_DIRECTORY",
     "the tray icon's folder, held open so the icon is written (write_own_file_at) into the folder checked"},
    {"app/base/atomic_file.cpp", "::open(temporary.c_str()",
     "another program's file (the coding assistant's configuration), written where its links lead"},
    {"app/base/atomic_file.cpp", "::open(folder.empty()", "a folder opened to flush it, no file"},
    {"app/integrations/backup.cpp", "fs::copy_file(", "the backup of another program's file, beside it"},
    {"app/integrations/exports.cpp", "::open(folder.empty()", "the folder of the path the user chose to export to"},
    {"app/integrations/exports.cpp", "::openat(dir.fd", "an export to the path the user chose: a new file, no link followed"},
    {"app/capture/commands/history_audio.cpp", "::open(temporary.c_str()", "an export to the path the user chose"},
    {"app/attachments/images.cpp", "::open(path_text.c_str()", "an image the user chose to attach"},
    {"app/replay/fixtures.cpp", "::open(p.c_str()", "the database the user named for the replay tool to make"},
    {"app/platform/linux/package_installer.cpp", "std::ifstream in(fmt::format(\"/proc/", "/proc"},
    {"app/platform/fake/package_installer.cpp", "std::ifstream in(package", "the fake installer: a test's package"},
    {"app/platform/fake/desktop.cpp", "std::ifstream file(path", "the fake microphone: a test's recording"},
    {"app/model/cli_tools.cpp", "posix_spawn_file_actions_addopen(&setup.actions, STD",
     "/dev/null as a tool's standard input and error"},
    {"app/platform/linux/child_process.cpp", "posix_spawn_file_actions_addopen(&setup.actions, 0, \"/dev/null\"",
     "/dev/null as a child's standard input"},
};

// Opens of files, by every means the code has at hand. The source is read
// whole, so a call's arguments may run over several lines.
const char* const kOpens[] = {
    R"(std::(basic_)?w?[io]?fstream\b)",
    R"(std::(basic_)?w?filebuf\b)",
    R"(\b(fopen|fopen64|freopen|freopen64|popen)\s*\()",
    R"((^|[^\w])::(open|open64|openat|openat2|creat|creat64)\s*\()",
    R"((^|[^\w.>:])(open|open64|openat)\s*\([^;{}]*\bO_[A-Z]+)",
    R"((^|[^\w.>:])(creat|creat64)\s*\()",
    R"(\bg_(file_[a-z_]+|key_file_load_from_file|fopen|open|creat|mkstemp\w*)\s*\()",
    R"(\b\w+_from_file\w*\s*\()",
    R"(\bmko?stemp\w*\s*\()",
    R"(\bposix_spawn_file_actions_addopen\s*\()",
    R"(\b(copy_file|copy_symlink)\s*\()",
    R"(\b(std::filesystem|fs)::copy\s*\()",
    R"(\bsqlite3_open\w*\s*\()",
};

// Test code is no production code: its own files, fixtures and helpers.
bool is_test_code(const fs::path& relative) {
  for (const auto& part : relative) {
    const std::string name = part.has_extension() ? part.stem().string() : part.string();
    if (name.starts_with("test_") || name.ends_with("_test") || name.find("_test_") != std::string::npos) return true;
  }
  return false;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier or number that ends just before `at`.
std::string_view word_before(std::string_view source, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && (is_identifier_char(source[start - 1]) || source[start - 1] == '\'')) --start;
  return source.substr(start, at - start);
}

// The source with its comments and the insides of its string and character
// literals blanked, each byte in its place and every line kept, so that a
// message or a comment that names a call is no call and what is left is
// found at its own line.
std::string code_of(std::string_view source) {
  std::string out(source);
  auto blank = [&out](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < out.size(); ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
  };
  // The end of the literal opened by `quote` at `i`: past its closing quote
  // (or at the line's end, for a broken one).
  auto literal_end = [&source](std::size_t i, char quote) {
    for (++i; i < source.size() && source[i] != quote && source[i] != '\n'; ++i) {
      if (source[i] == '\\') ++i;
    }
    return std::min(i + 1, source.size());
  };
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (c != '/' && c != 'R' && c != '"' && c != '\'') {
      ++i;
      continue;
    }
    const std::string_view rest = source.substr(i);
    if (rest.starts_with("//")) {
      const std::size_t end = std::min(source.find('\n', i), source.size());
      blank(i, end);
      i = end;
    } else if (rest.starts_with("/*")) {
      const std::size_t close = source.find("*/", i + 2);
      const std::size_t end = close == std::string_view::npos ? source.size() : close + 2;
      blank(i, end);
      i = end;
    } else if (rest.starts_with("R\"") && [&] {
                 const std::string_view prefix = word_before(source, i);
                 return prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
               }()) {
      const std::size_t open = source.find('(', i + 2);
      const std::string closing = ")" + std::string(source.substr(i + 2, open - (i + 2))) + "\"";
      const std::size_t close = open == std::string_view::npos ? open : source.find(closing, open);
      const std::size_t end = close == std::string_view::npos ? source.size() : close + closing.size();
      blank(i + 2, end - 1);
      i = end;
    } else if (source[i] == '"') {
      const std::size_t end = literal_end(i, '"');
      blank(i + 1, end - 1);
      i = end;
    } else if (source[i] == '\'') {
      // A digit separator (1'000) is no quote.
      const std::string_view before = word_before(source, i);
      if (!before.empty() && before[0] >= '0' && before[0] <= '9') {
        ++i;
        continue;
      }
      const std::size_t end = literal_end(i, '\'');
      blank(i + 1, end - 1);
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

struct Source {
  std::string file;  // relative to the tree's root, with forward slashes
  std::string text;
};

struct Found {
  std::string file;
  std::size_t line;
  std::string text;
  bool operator==(const Found&) const = default;
  friend void PrintTo(const Found& f, std::ostream* out) { *out << f.file << ":" << f.line << ": " << f.text; }
};

// The opens in `sources` that the list does not name, one per line, and
// which entries of the list were used.
std::vector<Found> unlisted_opens(const std::vector<Source>& sources, std::vector<bool>& used) {
  std::string any;
  for (const char* pattern : kOpens) any += std::string(any.empty() ? "" : "|") + "(?:" + pattern + ")";
  const regex::Regex opens(any);
  std::vector<Found> found;
  for (const Source& source : sources) {
    if (is_test_code(source.file)) continue;
    const std::string code = code_of(source.text);
    std::vector<std::size_t> line_starts = {0};
    for (std::size_t i = 0; i < source.text.size(); ++i) {
      if (source.text[i] == '\n') line_starts.push_back(i + 1);
    }
    std::size_t last_line = 0;
    for (const regex::Span& match : opens.find_all(code)) {
      // Past the character before the call, which may end the line before.
      std::size_t at = match.start;
      while (at < match.end && !is_identifier_char(code[at]) && code[at] != ':') ++at;
      const std::size_t line = static_cast<std::size_t>(std::ranges::upper_bound(line_starts, at) - line_starts.begin());
      if (line == last_line) continue;
      last_line = line;
      const std::size_t begin = line_starts[line - 1];
      const std::size_t end = line < line_starts.size() ? line_starts[line] - 1 : source.text.size();
      const std::string text = source.text.substr(begin, end - begin);
      bool listed = false;
      for (std::size_t i = 0; i < std::size(kAllowed); ++i) {
        if (source.file == kAllowed[i].file && text.find(kAllowed[i].needle) != std::string::npos) {
          used[i] = listed = true;
        }
      }
      if (!listed) found.push_back({source.file, line, text});
    }
  }
  return found;
}

// The production sources of the tree.
std::vector<Source> tree_sources(const fs::path& root) {
  std::vector<Source> sources;
  for (const char* top : {"app", "core", "shared"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
      const fs::path relative = fs::relative(entry.path(), root);
      if (is_test_code(relative)) continue;
      std::ifstream in(entry.path());
      std::ostringstream text;
      text << in.rdbuf();
      sources.push_back({relative.generic_string(), std::move(text).str()});
    }
  }
  std::ranges::sort(sources, {}, &Source::file);
  return sources;
}

TEST(OwnFiles, EveryFileOpenIsThroughPathsOrOnTheListWithWhy) {
  std::vector<bool> used(std::size(kAllowed), false);
  for (const Found& f : unlisted_opens(tree_sources(VANTU_SOURCE_DIR), used)) {
    ADD_FAILURE() << f.file << ":" << f.line << ": a file opened without core/base/paths' reader or writer (or a "
                  << "reason on this test's list): " << f.text;
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    EXPECT_TRUE(used[i]) << "no longer opens a file, so off the list: " << kAllowed[i].file << " ("
                         << kAllowed[i].needle << ")";
  }
}

// The scan itself: each form of open planted in a scratch file is found and
// named by file and line, and what only looks like one is not.
TEST(OwnFiles, TheScanFindsEachFormOfOpenAndNamesItsFileAndLine) {
  struct Case {
    const char* text;
    std::vector<std::size_t> lines;  // where opens are found
  };
  const Case cases[] = {
      {"// std::ifstream in a comment\n"
       "auto text = \"std::ifstream in a message\";\n"
       "/* fopen(path, \"r\") in a comment\n   of two lines */\n"
       "auto pattern = R\"x(std::ifstream \")x\";\n"
       "auto store = store::open(path);\n"
       "file.open(path, O_RDONLY);\n",
       {}},
      {"std::ifstream in(paths::app_data_dir() / \"scratch.json\");\n", {1}},
      {"FILE* f = fopen(path, \"r\");\n", {1}},
      {"int fd = open(path.c_str(), O_RDONLY);\n", {1}},
      {"int a = 1;\nint fd = open(path.c_str(),\n             O_RDONLY);\n", {2}},
      {"const char quote = '\"'; int fd = ::open(path.c_str(), O_RDONLY);\n", {1}},
      {"int n = 1'000;\nstd::ifstream in(path);\n", {2}},
      {"auto p = R\"(\")\";\nstd::ifstream in(path);\n", {2}},
      {"int fd = creat(path.c_str(), 0600);\n", {1}},
      {"FILE* out = popen(command.c_str(), \"r\");\n", {1}},
      {"int fd = mkostemp(name.data(), O_CLOEXEC);\n", {1}},
      {"std::wifstream in(path);\n", {1}},
      {"posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT, 0600);\n", {1}},
      {"std::ifstream a(x); std::ifstream b(y);\nint fd = ::openat(dir, name, O_RDONLY);\n", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<bool> used(std::size(kAllowed), false);
    const std::vector<Source> sources = {{"app/settings/scratch.cpp", c.text}, {"app/settings/scratch_test.cpp", c.text}};
    std::vector<Found> expected;
    for (std::size_t line : c.lines) {
      std::string text(c.text);
      for (std::size_t skip = 1; skip < line; ++skip) text.erase(0, text.find('\n') + 1);
      expected.push_back({"app/settings/scratch.cpp", line, text.substr(0, text.find('\n'))});
    }
    EXPECT_EQ(unlisted_opens(sources, used), expected);
  }
}

}  // namespace vantu::own_files_test
