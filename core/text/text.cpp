/*
 * Cleans and cuts short texts. Apart from normalize_spoken_times, the functions first replace
 * invisible characters, so trimming, counting and cutting work on the cleaned text.
 */
#include "core/text/text.h"

#include "shared/prompt_text.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::text {

std::string clean_name(std::string_view text) {
  return std::string(unicode::trim(prompt_text::replace_invisible(text)));
}

std::string collapse_whitespace(std::string_view text) {
  std::string visible = prompt_text::replace_invisible(text);
  std::string out;
  // Joining the words drops white space at both ends without a separate trim.
  for (std::string_view word : unicode::split_white_space(visible)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

LimitedTitle limit_title(std::string_view title) {
  std::string cleaned = prompt_text::replace_invisible(title);
  if (unicode::char_count(cleaned) <= TITLE_LIMIT) return LimitedTitle{std::move(cleaned), std::nullopt};
  std::string cut(unicode::truncate_chars(cleaned, TITLE_LIMIT));
  // The cut text is its own string, so the whole title can be moved out afterwards.
  return LimitedTitle{std::move(cut), std::move(cleaned)};
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string cleaned = prompt_text::replace_invisible(text);
  std::string_view trimmed = unicode::trim(cleaned);
  if (unicode::char_count(trimmed) <= n) return std::string(trimmed);
  // The dots come on top of n, so a cut result has n + 3 characters.
  return std::string(unicode::truncate_chars(trimmed, n)) + "...";
}

std::string normalize_spoken_times(std::string_view text) {
  static const regex::Regex re(SPOKEN_TIME_PATTERN);
  return re.replace_all(text, "$1:$2 $3");
}

}  // namespace vantu::text
