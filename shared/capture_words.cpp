#include "shared/capture_words.h"

#include "shared/unicode.h"

namespace vantu::capture_words {

namespace {

// The 25 accented small letters that fold to their base letter.
char32_t fold_accent(char32_t c) {
  switch (c) {
    case U'à': case U'á': case U'â': case U'ã': case U'ä': case U'å': return U'a';
    case U'ç': return U'c';
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'ì': case U'í': case U'î': case U'ï': return U'i';
    case U'ñ': return U'n';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return U'o';
    case U'ù': case U'ú': case U'û': case U'ü': return U'u';
    default: return c;
  }
}

bool is_ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

}  // namespace

std::string fold_key(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  std::string key;
  key.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    char32_t c = fold_accent(unicode::next_code_point(lower, pos));
    if (c < 0x80) {
      if (is_ascii_alnum(c)) key += static_cast<char>(c);
    } else if (c >= 0xAA && (unicode::is_alphabetic(c) || (c >= 0xB2 && unicode::is_numeric(c)))) {
      unicode::append_utf8(key, c);
    }
  }
  return key;
}

}  // namespace vantu::capture_words
