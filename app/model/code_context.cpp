/*
 * Builds two texts about a project: its file list with numbered excerpts, and its recent git and
 * GitHub history. find_project_folder picks a folder whose name resembles a word of the
 * transcript. relevant_excerpts walks a project folder, keeps the files that really lie inside it,
 * lists some of them and quotes those whose content or path mentions a search word. github_history
 * runs git and gh through run_tool. Names and words are compared as lower-case ASCII, and both
 * texts end with a cut to a byte limit on a character boundary.
 */
#include "app/model/code_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <sstream>
#include <system_error>

#include "app/model/redact.h"
#include "app/model/cli_tools.h"
#include "core/base/paths.h"
#include "shared/base/unicode.h"

namespace vantu::tools {

namespace fs = std::filesystem;

namespace code_context_detail {

// Compared whole against lower-cased words, so entries must be lower case and each form needs its
// own ("need" and "needs"). Words under three letters never get this far and need no entry.
constexpr std::array<std::string_view, 27> kStopWords = {
    "the",  "and",  "for",  "has",   "fix",   "add",   "this",   "that",   "with",
    "need", "have", "when", "task",  "into",  "onto",  "some",   "just",   "very",
    "there", "needs", "error", "about", "please", "should", "really", "project", "happening"};

// Written without the dot and matched by case, so "notes.MD" is listed but never quoted.
constexpr std::array<std::string_view, 25> kExcerptExtensions = {
    "c",  "h",    "rs",   "ts",   "js",   "py",   "rb",   "go",   "ex",   "kt",    "cc",   "md",    "exs",
    "cpp", "tsx", "jsx",  "vue",  "php",  "yml",  "java", "toml", "json", "yaml", "swift", "svelte"};

// Matched against the whole name at every depth, for files as well as folders.
constexpr std::array<std::string_view, 6> kSkippedNames = {"dist",   "build",        "target",
                                                           "vendor", "node_modules", "__pycache__"};

// The jq program that makes `gh` print one line per merged pull request.
constexpr std::string_view kMergedPrLine = R"jq(.[] | "#\(.number) \(.title) (merged \(.mergedAt))")jq";
// Stops the build when an edit changes the program's length, so the number has to be changed along
// with it.
static_assert(kMergedPrLine.size() == 51);

// Plain ranges, independent of the locale. Every byte of a non-ASCII character fails the test and
// therefore ends a word.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The transcript's runs of ASCII letters and digits of 3 bytes or more,
// lower-cased, in order.
std::vector<std::string> transcript_words(std::string_view transcript) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < transcript.size()) {
    if (!is_ascii_alnum(transcript[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < transcript.size() && is_ascii_alnum(transcript[i])) ++i;
    // "Fix café 42" gives "fix" and "caf": the bytes of "é" end the second word and "42" is too
    // short.
    if (i - start >= 3) words.push_back(unicode::ascii_lower(transcript.substr(start, i - start)));
  }
  return words;
}

// The name of a directory entry when it is UTF-8 text.
std::optional<std::string> entry_name(const fs::path& path) {
  std::string name = path.filename().native();
  if (!unicode::is_valid_utf8(name)) return std::nullopt;
  return name;
}

bool is_skipped_name(std::string_view name) {
  return name.starts_with('.') || std::ranges::find(kSkippedNames, name) != kSkippedNames.end();
}

// The last component of a path, trailing separators aside; empty when none.
std::string last_component(const fs::path& path) {
  fs::path name = path.filename();
  // "/a/proj/" has an empty file name, so its parent supplies "proj". The root has nothing
  // relative to offer and stays empty.
  if (name.empty() && path.has_relative_path()) name = path.parent_path().filename();
  return unicode::lossy_utf8(name.native());
}

// Whether `path` is `base` or lies under it, compared component by component.
bool lies_within(const fs::path& base, const fs::path& path) {
  // Going by components keeps "/a/proj2" from counting as inside "/a/proj", which a comparison of
  // text prefixes would allow.
  auto [base_end, path_end] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return base_end == base.end();
}

// Cuts `text` to at most `limit` bytes, never inside a UTF-8 sequence.
void cut_at_char_boundary(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // Steps back while the first byte to be dropped is a continuation byte, so a character across
  // the limit goes entirely. With "aé" (three bytes) and a limit of 2, byte 2 continues "é", so
  // the cut moves to 1 and leaves "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

bool has_excerpt_extension(const fs::path& file) {
  const std::string name = file.filename().native();
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name and not an extension, and a name such as "Makefile" has
  // none.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::ranges::find(kExcerptExtensions, extension) != kExcerptExtensions.end();
}

bool mentions_any(std::string_view lowered, const std::vector<std::string>& words) {
  // Matches inside longer words too: "log" is found in "catalog". The caller must lower the text
  // first, and an empty word list matches nothing.
  return std::ranges::any_of(words, [lowered](const std::string& w) { return lowered.find(w) != lowered.npos; });
}

// The whole file when it is small enough and UTF-8 text; else none.
std::optional<std::string> read_excerpt_source(const fs::path& file) {
  // The user's own project: links followed, whoever owns the file, but only
  // a regular file opened (a device acts when opened: a serial adapter
  // resets its board), and anything else skipped without a word.
  auto content = paths::read_file(file, kLargestExcerptedFile, paths::kNotOurFile);
  if (!content || !unicode::is_valid_utf8(*content)) return std::nullopt;
  return std::move(*content);
}

// Adds one file's excerpt: its heading, then up to 40 numbered lines from 5
// before the first line that mentions a word, stopping once the text has
// grown past the limit.
void add_excerpt(std::string& text, const std::string& display, std::string_view content,
                 const std::vector<std::string>& words) {
  // Redaction runs over the whole content before it is split, so the search for the hit and the
  // quoted lines both use the redacted text.
  std::string redacted = redact::redact_secrets(content);
  text += fmt::format("--- {} ---\n", display);
  std::vector<std::string_view> lines;
  std::string_view rest = redacted;
  for (;;) {
    std::size_t feed = rest.find('\n');
    // Without a further newline this takes the rest. A file ending in a newline therefore gives a
    // last, empty line: "a\nb\n" makes three.
    lines.push_back(rest.substr(0, feed));
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  // Stays at the top when no line mentions a word, as happens when only the path matched or
  // redaction removed the hit.
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (mentions_any(unicode::ascii_lower(lines[i]), words)) {
      first = i >= kLinesBeforeHit ? i - kLinesBeforeHit : 0;
      break;
    }
  }
  std::size_t end = std::min(lines.size(), first + kExcerptLines);
  for (std::size_t i = first; i < end; ++i) {
    text += fmt::format("{}: {}\n", i + 1, lines[i]);
    // Checked after the line is added, so the text may pass the limit by part of a line;
    // relevant_excerpts makes the exact cut.
    if (text.size() >= kExcerptsTextBytes) break;
  }
}

}  // namespace code_context_detail

namespace ccd = code_context_detail;

// Drops everything but ASCII letters and digits: "My-App 2" becomes "myapp2". A name without any
// gives an empty string, which callers must not treat as a match.
std::string normalize_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (ccd::is_ascii_alnum(c)) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

bool is_search_word(std::string_view lowered_word) {
  return std::ranges::find(ccd::kStopWords, lowered_word) == ccd::kStopWords.end();
}

// Only a repeat directly after the same kept word is dropped, and stop words are removed first.
// "login the login page login" gives login, page, login, and the last one uses up a place in the
// limit.
std::vector<std::string> excerpt_search_words(std::string_view transcript) {
  std::vector<std::string> words;
  for (std::string& word : ccd::transcript_words(transcript)) {
    if (!is_search_word(word)) continue;
    if (!words.empty() && words.back() == word) continue;
    words.push_back(std::move(word));
    if (words.size() == kSearchWords) break;
  }
  return words;
}

std::optional<fs::path> find_project_folder(const fs::path& projects_root, std::string_view transcript) {
  std::error_code ec;
  fs::directory_iterator it(projects_root, ec);
  if (ec) return std::nullopt;
  // Stop words stay in here, so a folder called "task" can be found by that word.
  const std::vector<std::string> words = ccd::transcript_words(transcript);
  std::optional<fs::path> fallback;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // An entry that cannot be examined is skipped by its own error, while an error of the walk
    // itself ends it with the fallback found so far.
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    auto name = ccd::entry_name(it->path());
    if (!name || name->starts_with('.')) continue;
    std::string key = normalize_name(*name);
    if (key.empty()) continue;
    // An exact name wins at once, even over a close one met earlier. Since the key is compared
    // with single words, "my-app" answers to "myapp" but not to "my app".
    if (std::ranges::find(words, key) != words.end()) return it->path();
    // The first close name in directory order is kept, and that order is not specified.
    // "my-login-app" is close to "login", as its key contains the word. Names and words of three
    // letters or fewer are left out, or a folder "api" would answer to "capital".
    if (!fallback && key.size() > 3) {
      bool close = std::ranges::any_of(words, [&key](const std::string& word) {
        return word.find(key) != std::string::npos || (word.size() > 3 && key.find(word) != std::string::npos);
      });
      if (close) fallback = it->path();
    }
  }
  return fallback;
}

void collect_project_files(const fs::path& folder, int depth, std::vector<fs::path>& files) {
  // The count is checked on entering a folder and not for each file, so the list can end above the
  // limit. The depth also bounds the walk where a linked folder leads back to its parent.
  if (depth <= 0 || files.size() >= kWalkFileLimit) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    auto name = ccd::entry_name(it->path());
    if (!name || ccd::is_skipped_name(*name)) continue;
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) {
      collect_project_files(it->path(), depth - 1, files);
    } else {
      // Whatever is not known to be a folder is added, regular file or not; read_excerpt_source
      // later decides what can be opened.
      files.push_back(it->path());
    }
  }
}

std::string relative_display(const fs::path& project, const fs::path& file) {
  // A file outside the project is shown with its full path. Inside, "/a/proj" and
  // "/a/proj/src/x.c" give "src/x.c".
  if (!ccd::lies_within(project, file)) return unicode::lossy_utf8(file.native());
  auto [project_end, file_at] = std::mismatch(project.begin(), project.end(), file.begin(), file.end());
  fs::path relative;
  for (; file_at != file.end(); ++file_at) relative /= *file_at;
  return unicode::lossy_utf8(relative.native());
}

std::string relevant_excerpts(const fs::path& project, std::string_view transcript) {
  std::vector<fs::path> files;
  collect_project_files(project, kWalkDepth, files);
  std::error_code ec;
  fs::path canonical_project = fs::canonical(project, ec);
  if (!ec) {
    // Drops files that a link takes out of the project, and links that lead nowhere, before any
    // name is listed or content read. Both sides are resolved because the project folder may
    // itself be reached through a link. The paths kept are the unresolved ones, so they still
    // display relative to the project.
    std::erase_if(files, [&canonical_project](const fs::path& file) {
      std::error_code file_ec;
      fs::path real = fs::canonical(file, file_ec);
      return file_ec || !ccd::lies_within(canonical_project, real);
    });
  }

  std::string text = fmt::format("PROJECT CODE CONTEXT ({} at {}):\nFILES (partial):\n", ccd::last_component(project),
                                 unicode::lossy_utf8(project.native()));
  // Shares its index with files, so it has to be filled after the removal above, and neither may
  // be reordered later.
  std::vector<std::string> displays;
  displays.reserve(files.size());
  for (const fs::path& file : files) displays.push_back(relative_display(project, file));
  // Limits only the listing; files beyond it can still be quoted below.
  for (std::size_t i = 0; i < std::min(files.size(), kListedFiles); ++i) text += "- " + displays[i] + "\n";

  const std::vector<std::string> words = excerpt_search_words(transcript);
  if (!words.empty()) {
    text += "\nRELEVANT EXCERPTS:\n";
    std::size_t excerpts = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The size includes the file list, so a long list leaves less room for excerpts.
      if (excerpts == kExcerpts || text.size() >= kExcerptsTextBytes) break;
      if (!ccd::has_excerpt_extension(files[i])) continue;
      auto content = ccd::read_excerpt_source(files[i]);
      if (!content) continue;
      // A path is enough: "login" selects src/login.ts even when its text never says so. Both
      // sides are lowered, as the search words already are.
      if (!ccd::mentions_any(unicode::ascii_lower(*content), words) &&
          !ccd::mentions_any(unicode::ascii_lower(displays[i]), words)) {
        continue;
      }
      ccd::add_excerpt(text, displays[i], *content, words);
      ++excerpts;
    }
  }
  ccd::cut_at_char_boundary(text, kExcerptsTextBytes);
  return text;
}

std::optional<std::string> github_history(const fs::path& project) {
  const std::vector<std::string> git_args = {"log", "--oneline", "--no-decorate", "-20"};
  const std::vector<std::string> gh_args = {"pr",     "list",   "--state", "merged", "--limit",
                                            "10",     "--json", "number,title,mergedAt", "--jq",
                                            std::string(ccd::kMergedPrLine)};
  // The tools run one after the other, each under its own default limit of 15 seconds, so the
  // caller can wait about twice that.
  auto commits = run_tool(project, "git", git_args);
  auto merged = run_tool(project, "gh", gh_args);
  // One result is enough for a text, and the heading of the other is then left out.
  if (!commits && !merged) return std::nullopt;
  std::string text = fmt::format("GITHUB HISTORY ({}):\n", ccd::last_component(project));
  if (commits) text += "RECENT COMMITS:\n" + *commits + "\n";
  if (merged) text += "MERGED PRS:\n" + *merged + "\n";
  // The cut takes the end of the text, so pull requests are lost before commits.
  ccd::cut_at_char_boundary(text, kHistoryTextBytes);
  return text;
}

}  // namespace vantu::tools
