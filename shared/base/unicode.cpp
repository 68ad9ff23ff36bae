/*
 * Answers questions about code points and walks, cuts and case-maps UTF-8 text. Nearly all text
 * functions step through next_code_point or prev_code_point, which turn undecodable input into
 * U+FFFD, so only is_valid_utf8 tells bad bytes from a real U+FFFD. Full case mapping goes from
 * UTF-8 to UTF-16, through ICU, and back. Trimming, splitting and truncating return views into the
 * caller's text, which must outlive them.
 */
#include "shared/base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace vantu::unicode {

// ASCII answers first: most text is ASCII, and the property lookups cost far
// more than these comparisons, which give exactly what ICU gives there.
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= U'a' && c <= U'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

// Goes by general category, so Ⅻ and ² count, while Han numerals such as 五 do not: their category
// is that of letters.
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9';
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto n = static_cast<std::int32_t>(text.size());
  std::int32_t pos = 0;
  while (pos < n) {
    // A run of ASCII needs no decoding.
    if (s[pos] < 0x80) {
      ++pos;
      continue;
    }
    UChar32 c;
    // U8_NEXT moves pos past what it read and makes c negative for an ill-formed sequence,
    // including an encoded surrogate or one cut off at n.
    U8_NEXT(s, pos, n, c);
    if (c < 0) return false;
  }
  return true;
}

// Needs pos < text.size(), because U8_NEXT reads a byte before it checks the length. It moves pos
// by at least one byte even on bad input, which is what lets the loops built on it end.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c;
  U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The mirror of next_code_point: needs pos > 0 and moves back at least one byte, never below 0.
char32_t prev_code_point(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(pos);
  UChar32 c;
  U8_PREV(s, 0, i, c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  std::uint8_t buf[4];
  std::int32_t len = 0;
  UBool error = false;
  // Four bytes hold the longest UTF-8 sequence, so an error here means c is a surrogate or above
  // U+10FFFF; U+FFFD is written in its place.
  U8_APPEND(buf, len, 4, static_cast<UChar32>(c), error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

std::string to_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves the position past the character, so a copy is advanced and pos follows only
    // when the character was white space. For "  a " pos stops at 2 and the result is "a ".
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t prev = end;
    // Undecodable bytes come back as U+FFFD, which is not white space, so trimming stops at them
    // and keeps them.
    if (!is_white_space(prev_code_point(text, prev))) break;
    end = prev;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

namespace {

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // One unit per byte is enough: sequences of one to three bytes give one unit, and four bytes
  // give two.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Beyond U+FFFF a code point takes a surrogate pair: U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::string from_utf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    // Joins a surrogate pair into one code point. An unpaired surrogate comes out as itself, and
    // append_utf8 then writes U+FFFD.
    U16_NEXT(text.data(), i, text.size(), c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string map_case(std::string_view text, CaseMapper mapper) {
  auto src = to_utf16(text);
  // Mapping can lengthen text, as when ß becomes SS; the 16 spare units usually save a second
  // call.
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  auto len = mapper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                    reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
  // On overflow ICU returns the length it needs, so the second call gets a buffer of exactly that
  // size. The status must be reset first, since ICU functions do nothing when handed a failure.
  // The missing terminator in an exact fit is only a warning, which U_FAILURE ignores.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<std::size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = mapper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &status);
  }
  // Any other failure hands back the text unmapped; the caller sees no error.
  if (U_FAILURE(status)) return std::string(text);
  dst.resize(static_cast<std::size_t>(len));
  return from_utf16(dst);
}

}  // namespace

std::string to_lower(std::string_view text) {
  bool ascii = true;
  // Read as unsigned char: where plain char is signed, bytes from 0x80 up would be negative and
  // pass as ASCII.
  for (unsigned char ch : text) ascii = ascii && ch < 0x80;
  if (ascii) return ascii_lower(text);
  return map_case(text, u_strToLower);
}

std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }

// Every byte of a multi-byte sequence is 0x80 or above, so none falls between A and Z and such
// characters pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    if (is_white_space(next_code_point(text, pos))) {
      // start is where the current word began and here is where this white space begins. In "a  b"
      // the first space stores "a" and sets start to 2; the second finds here equal to start and
      // stores nothing. The last word has no space after it and is stored after the loop.
      if (here > start) words.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  if (start < text.size()) words.push_back(text.substr(start));
  return words;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_code_point(text, pos);
  return count;
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) next_code_point(text, pos);
  return pos;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
  // The offset lies between code points and is at most text.size(), so no sequence is split and
  // substr cannot throw.
  return text.substr(0, byte_offset_of_char(text, max_chars));
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: a bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

}  // namespace vantu::unicode
