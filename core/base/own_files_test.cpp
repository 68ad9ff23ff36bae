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
// timings.jsonl (paths::open_private_file, appended to); the crash record as
// written (the crash handler, below); the single-instance lock (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/regex.h"
#include "testing/temp_dir.h"

namespace vantu::paths {
namespace own_files_test {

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
    {"app/integrations/exports.cpp", "::open(path.c_str()", "an export to the path the user chose"},
    {"app/sync/set_aside.cpp", "std::ofstream out(temporary", "an export to the path the user chose"},
    {"app/capture/commands/history_audio.cpp", "::open(temporary.c_str()", "an export to the path the user chose"},
    {"app/attachments/images.cpp", "::open(path_text.c_str()", "an image the user chose to attach"},
    {"app/replay/fixtures.cpp", "::open(p.c_str()", "the database the user named for the replay tool to make"},
    {"app/platform/linux/package_installer.cpp", "std::ifstream in(fmt::format(\"/proc/", "/proc"},
    {"app/platform/fake/package_installer.cpp", "std::ifstream in(package", "the fake installer: a test's package"},
    {"app/platform/fake/desktop.cpp", "std::ifstream file(path", "the fake microphone: a test's recording"},
};

// Opens of files, by every means the code has at hand.
const char* const kOpens[] = {
    R"(std::(basic_)?[io]?fstream\b)",
    R"(std::(basic_)?filebuf\b)",
    R"(\b(fopen|fopen64|freopen)\s*\()",
    R"((^|[^\w])::(open|open64|openat|creat)\s*\()",
    R"((^|[^\w.>:])(open|open64|openat|creat)\s*\([^;]*\bO_[A-Z]+)",
    R"(\bg_(file_[a-z_]+|key_file_load_from_file|fopen|open|creat|mkstemp\w*)\s*\()",
    R"(\b\w+_from_file\w*\s*\()",
    R"(\bmkstemp\w*\s*\()",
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

// The line without its comment and with its string literals emptied, so that
// a message that names a call is no call.
std::string code_of(std::string_view line) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        out += c;
      }
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

struct Found {
  std::string file;
  std::size_t line;
  std::string text;
};

// The production opens under `root`, and which entries of the list they used.
std::vector<Found> unlisted_opens(const fs::path& root, std::vector<bool>& used) {
  std::string any;
  for (const char* pattern : kOpens) any += std::string(any.empty() ? "" : "|") + "(?:" + pattern + ")";
  const regex::Regex opens(any);
  std::vector<fs::path> files;
  for (const char* top : {"app", "core", "shared"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
      const fs::path relative = fs::relative(entry.path(), root);
      if (!is_test_code(relative)) files.push_back(relative);
    }
  }
  std::ranges::sort(files);
  std::vector<Found> found;
  for (const auto& relative : files) {
    std::ifstream in(root / relative);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
      const std::string code = code_of(line);
      if (!opens.is_match(code)) continue;
      bool listed = false;
      for (std::size_t i = 0; i < std::size(kAllowed); ++i) {
        if (relative.generic_string() == kAllowed[i].file && line.find(kAllowed[i].needle) != std::string::npos) {
          used[i] = listed = true;
        }
      }
      if (!listed) found.push_back({relative.generic_string(), number, line});
    }
  }
  return found;
}

TEST(OwnFiles, EveryFileOpenIsThroughPathsOrOnTheListWithWhy) {
  std::vector<bool> used(std::size(kAllowed), false);
  const std::vector<Found> found = unlisted_opens(VANTU_SOURCE_DIR, used);
  for (const Found& f : found) {
    ADD_FAILURE() << f.file << ":" << f.line << ": a file opened without core/base/paths' reader or writer (or a "
                  << "reason on this test's list): " << f.text;
  }
  for (std::size_t i = 0; i < used.size(); ++i) {
    EXPECT_TRUE(used[i]) << "no longer opens a file, so off the list: " << kAllowed[i].file << " ("
                         << kAllowed[i].needle << ")";
  }
}

// The scan itself: a plain open of a file of ours is found, named by file and
// line, and what only looks like one is not.
TEST(OwnFiles, TheScanFindsAPlainOpenAndNamesItsFileAndLine) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "app" / "settings");
  for (const char* top : {"core", "shared"}) fs::create_directories(root / top);
  std::ofstream(root / "app" / "settings" / "scratch.cpp")
      << "// std::ifstream in a comment\n"
         "auto text = \"std::ifstream in a message\";\n"
         "std::ifstream in(paths::app_data_dir() / \"scratch.json\");\n"
         "FILE* f = fopen(path, \"r\");\n"
         "int fd = open(path.c_str(), O_RDONLY);\n"
         "auto store = store::open(path);\n";
  std::ofstream(root / "app" / "settings" / "scratch_test.cpp") << "std::ifstream in(fixture);\n";
  std::vector<bool> used(std::size(kAllowed), false);
  const std::vector<Found> found = unlisted_opens(root, used);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].file, "app/settings/scratch.cpp");
  EXPECT_EQ(found[0].line, 3u);
  EXPECT_EQ(found[1].line, 4u);
  EXPECT_EQ(found[2].line, 5u);
}

}  // namespace own_files_test
}  // namespace vantu::paths
