// The fixed patterns of the crash-report scrubber. Each is compiled on first
// use, once per process, and then shared read-only by every thread; a pattern
// that fails to compile is a defect of the program and stops it with
// "monitoring regex <name>".
#pragma once

namespace vantu::regex {
class Regex;
}

namespace vantu::monitoring {

// A run of letters and numbers of any script: the words of the phrase step.
const regex::Regex& word_re();
// A URL of the schemes the program meets, up to white space, a quote, a
// backtick, an angle bracket or a closing bracket.
const regex::Regex& url_re();
// A data URL with its media type, parameters and payload.
const regex::Regex& data_url_re();
const regex::Regex& email_re();
// A credential's key (group 1), its separator (group 2) and its value.
const regex::Regex& pair_re();
// A run of 32 or more of [A-Za-z0-9_-].
const regex::Regex& entropy_re();
// A run of 40 or more base64 characters and up to two "=".
const regex::Regex& base64_re();
// Spans on one line in straight double, curly double, curly single quotes.
const regex::Regex& dq_re();
const regex::Regex& ldq_re();
const regex::Regex& lsq_re();
// A backtick span, its inside in group 1.
const regex::Regex& bt_re();
// A code token, which may stay between backticks.
const regex::Regex& code_re();
// A straight single-quoted span whose quotes stand outside words. The
// boundaries are looked at, not consumed, so a span right after another is
// found in the same pass and no replacement can be matched again.
const regex::Regex& sq_re();
// A URL's scheme (1), "//" and authority (2), authority (3) and path (4).
const regex::Regex& url_parts_re();
// A URL path segment that may stay as it is.
const regex::Regex& keep_segment_re();
// A scheme and "://" at the start: the path is a URL.
const regex::Regex& is_url_re();
// The user-name segment of a home folder in a path.
const regex::Regex& mac_home_re();
const regex::Regex& linux_home_re();
const regex::Regex& win_home_re();
// The same in free text, stopping also at white space, quotes, backticks.
const regex::Regex& text_home_re();
const regex::Regex& text_win_home_re();

}  // namespace vantu::monitoring
