// The view of the user's code that a capture about programming work can
// carry to the organiser: which of the user's projects the transcript is
// about, a partial list of its files with up to three short excerpts that
// mention the transcript's words, and the project's recent commits and
// merged pull requests. Everything reads the file system or runs `git` and
// `gh` synchronously, on the caller's (blocking) thread; nothing touches the
// store, and no failure is reported: it ends in no result, an empty
// contribution or a skipped entry. Callers redact what they keep before it
// travels further; the excerpts are redacted here already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::tools {

inline constexpr int kWalkDepth = 3;
inline constexpr std::size_t kWalkFileLimit = 400;
inline constexpr std::size_t kListedFiles = 60;
inline constexpr std::size_t kSearchWords = 8;
inline constexpr std::size_t kExcerpts = 3;
inline constexpr std::uintmax_t kLargestExcerptedFile = 524'288;
inline constexpr std::size_t kExcerptLines = 40;
inline constexpr std::size_t kLinesBeforeHit = 5;
inline constexpr std::size_t kExcerptsTextBytes = 6'000;
inline constexpr std::size_t kHistoryTextBytes = 2'500;

// The text's ASCII letters and digits, lower-cased ("My-App_2" is "myapp2").
std::string normalize_name(std::string_view text);

// False for one of the 27 stop words, which never serve as search words.
bool is_search_word(std::string_view lowered_word);

// The transcript's search words for excerpts: runs of ASCII letters and
// digits of 3 bytes or more, lower-cased, stop words dropped, a word that
// repeats the one just before it dropped, at most 8.
std::vector<std::string> excerpt_search_words(std::string_view transcript);

// The sub-folder of `projects_root` that the transcript names: the first
// whose name's key equals a word of the transcript, else the first (in
// listing order) whose key, longer than 3, contains a word or is contained
// in a word longer than 3; none when nothing matches or the root is
// unreadable. Hidden folders and names that are not UTF-8 never count.
std::optional<std::filesystem::path> find_project_folder(const std::filesystem::path& projects_root,
                                                         std::string_view transcript);

// Appends the files under `folder` to `files`, folders walked depth first in
// listing order, `depth` levels deep, skipping hidden names, build output
// and dependency folders; a folder is listed only while `files` holds fewer
// than 400 entries. Unreadable entries are skipped.
void collect_project_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& files);

// The file's path relative to the project folder (its full path when it
// does not lie under it), bytes that are not UTF-8 replaced.
std::string relative_display(const std::filesystem::path& project, const std::filesystem::path& file);

// The excerpts text: a header naming the project, up to 60 of its files and,
// when the transcript has search words, up to 3 redacted excerpts of source
// files that mention them, at most 6,000 bytes cut on a character boundary.
// Files reached through links that lead out of the project are left out.
std::string relevant_excerpts(const std::filesystem::path& project, std::string_view transcript);

// The history text: the last 20 commits from `git` and the last 10 merged
// pull requests from `gh`, each section only when its tool gave output, at
// most 2,500 bytes; none when neither did.
std::optional<std::string> github_history(const std::filesystem::path& project);

}  // namespace vantu::tools
