// The text rewriters of crash reports. A report may quote what the user
// dictated or typed, a secret, an address or a home folder; these functions
// take all of that out before an event leaves the process. They are pure
// (the vocabulary is the caller's), never fail and may run on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantu::regex {
class Regex;
}

namespace vantu::monitoring {

// Report texts are cut to this many characters before scrubbing, so a huge
// message costs bounded work...
inline constexpr std::size_t kScrubInputChars = 20'000;
// ...and to this many after it, followed by "…".
inline constexpr std::size_t kScrubOutputChars = 1'000;

// Replaces every match of `pattern` by `replacement` (with ${n} group
// references) up to 5 rounds, stopping at the first round that changes
// nothing; a boundary consumed by one match can then serve the next round.
std::string replace_until_stable(const regex::Regex& pattern, std::string text, std::string_view replacement);

// Masks the user's own texts in `text` with "[content]": each vocabulary text
// of 3 or more characters as a whole word in any letter case (longest first,
// 50 terms of at most 300 bytes to a pattern, one pattern per term when a
// chunk does not compile), then every run of three consecutive words that
// also occurs in a vocabulary text.
std::string mask_vocabulary(std::string text, const std::vector<std::string>& vocabulary);

// A free text with the user's words, data URLs, URLs' identifiers, e-mail
// addresses, home folders, secrets and quoted spans taken out, at most 1,000
// characters and "…". The empty text stays empty.
std::string scrub_text(std::string_view text, const std::vector<std::string>& vocabulary);

// A URL reduced to scheme, host (with its port, without user information)
// and the path segments that are plain words, API versions or script and
// asset file names; every other segment becomes ":id", query and fragment go.
std::string scrub_url(std::string_view url);

// A file path or URL-like path with the home folder's user name replaced by
// "~"; a URL-like path first goes through scrub_url.
std::string scrub_path(std::string_view path);

}  // namespace vantu::monitoring
