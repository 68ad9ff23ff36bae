/*
 * Reads a JSON word list and answers whether a word is in the one held in the program.
 * read_word_list reports bad input as an error text; word_set_or_stop turns that error into an
 * abort, and word_set keeps the resulting set for the life of the process. is_common lower-cases
 * its word before the lookup, so an entry with a capital letter could never be found.
 */
#include "core/language/common_words.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "shared/base/json.h"
#include "shared/base/unicode.h"
#include "shared/vectors.h"

namespace vantu::common_words {

std::expected<File, std::string> read_word_list(std::string_view text) {
  // nlohmann keeps the last of repeated members, so count "words" as the
  // parser meets the top-level keys.
  int words_seen = 0;
  json::Value value;
  try {
    // Depth 1 limits the count to keys of the outer object, so a "words" inside another member is
    // ignored. Returning true keeps every parsed value.
    value = json::Value::parse(text, [&](int depth, json::Value::parse_event_t event, json::Value& parsed) {
      if (event == json::Value::parse_event_t::key && depth == 1 && parsed == "words") ++words_seen;
      return true;
    });
  } catch (const json::Value::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!value.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct File", value.type_name()));
  }
  if (words_seen > 1) return std::unexpected(std::string("duplicate field `words`"));
  auto it = value.find("words");
  if (it == value.end()) return std::unexpected(std::string("missing field `words`"));
  if (!it->is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", it->type_name()));
  File file;
  file.words.reserve(it->size());
  for (const auto& entry : *it) {
    // Checked before get, which would throw on another type, outside the try block above.
    if (!entry.is_string()) {
      return std::unexpected(fmt::format("invalid type: {}, expected a string", entry.type_name()));
    }
    file.words.push_back(entry.get<std::string>());
  }
  return file;
}

std::unordered_set<std::string> word_set_or_stop(std::string_view file_name, std::string_view text) {
  auto file = read_word_list(text);
  if (!file) {
    std::string line = fmt::format("{} must parse: {}\n", file_name, file.error());
    std::fputs(line.c_str(), stderr);
    std::abort();
  }
  std::unordered_set<std::string> set;
  set.reserve(file->words.size());
  // Repeated entries collapse here without an error.
  for (auto& word : file->words) set.insert(std::move(word));
  return set;
}

const std::unordered_set<std::string>& word_set() {
  // A function-local static is initialised once even when several threads arrive together.
  static const std::unordered_set<std::string> set =
      word_set_or_stop("shared/vectors/common-words.json", vectors::common_words_json());
  return set;
}

bool is_common(std::string_view word) { return word_set().contains(unicode::to_lower(word)); }

}  // namespace vantu::common_words
