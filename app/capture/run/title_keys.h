// The word keys of task titles, computed once and kept across captures: the
// task order weighs every title's words on each capture, and folding every
// title again each time would cost more than the rest of a capture's local
// work. Keys are a pure function of the title, so an entry never goes stale;
// titles no longer in the store only take memory until the cache is trimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantu::pipeline {

// A word key's number in one TitleKeys; valid until that cache is trimmed.
using KeyId = std::uint32_t;

class TitleKeys {
 public:
  // One title's keys, as numbers.
  struct Entry {
    std::vector<KeyId> words;     // capture_words::word_keys, repeats kept
    std::vector<KeyId> distinct;  // the same, each once, in first-seen order
    std::vector<KeyId> all;       // every non-empty word key; only when `words` is empty
    KeyId first = 0;              // the key of the first word with one (split_words); only with `words`
    std::uint32_t number = 0;     // the title's number in this cache, until trim
    std::string_view text;        // the title itself, held by the cache
  };

  // The entry of the title, computed on its first use. The reference stays
  // valid until trim.
  const Entry& of(std::string_view title);

  // The text of a key number.
  std::string_view key(KeyId id) const { return keys_[id]; }

  // One more than the highest key number handed out.
  std::size_t key_count() const { return keys_.size(); }

  // One more than the highest title number handed out.
  std::size_t title_count() const { return titles_.size(); }

  // The numbers of the titles holding the key in `distinct` or `all`, so a
  // reader can visit only the titles a key can reach.
  std::span<const std::uint32_t> titles_with(KeyId id) const { return holders_[id]; }

  // Forgets everything when it holds far more titles than `live` (the
  // titles in use now), so deleted and renamed tasks do not pile up.
  void trim(std::size_t live);

  // Whether trim(live) would forget everything.
  bool wants_trim(std::size_t live) const { return titles_.size() > 2 * live + 1024; }

  // The keys that bytes alone cannot tell apart from `word` for
  // capture_words::words_match: the key equal to it and, when the word has
  // at least five bytes, every key of at least five bytes inside it or
  // holding it. Each once, in no set order; found through an index of the
  // keys' three-byte pieces, so a text is matched without visiting every key.
  std::vector<KeyId> keys_near(std::string_view word) const;

 private:
  KeyId id_of(std::string key);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> titles_;
  std::unordered_map<std::string, KeyId, Hash, std::equal_to<>> ids_;
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint32_t>> holders_;  // by key number
  // The keys of at least five bytes holding each three-byte piece, by piece.
  std::unordered_map<std::uint32_t, std::vector<KeyId>> pieces_;
  std::vector<KeyId> long_keys_;  // every key of at least five bytes
};

// The non-empty word keys of the text's White_Space separated pieces, the
// words the task order hears.
std::vector<std::string> heard_word_keys(std::string_view text);

}  // namespace vantu::pipeline
