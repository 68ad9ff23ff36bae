// The user's own words for the crash-report scrubber: the transcripts
// remembered in memory, then the texts of the store file, read anew for
// every event on a read-only connection of their own, so reporting never
// waits on the program's store lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantu::monitoring {

// The vocabulary of one event stays within these budgets; what passes them
// is cut from the end (capture texts first).
inline constexpr std::size_t kVocabularyBytes = 500'000;
inline constexpr std::size_t kVocabularyTexts = 5'000;

// The store's user texts at `path`, newest first per kind: titles, details,
// project names, comments, transcripts, clipboard texts and summaries. The
// file is opened read-only (never created) with a 200 ms busy time-out; a
// missing file gives nothing, a missing table or column skips that kind.
std::vector<std::string> collect_user_vocabulary(const std::filesystem::path& path);

// The recent transcripts and then the recorded store's texts, as a prefix
// of that list within the byte and text budgets.
std::vector<std::string> user_vocabulary();

}  // namespace vantu::monitoring
