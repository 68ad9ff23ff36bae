/*
 * Turns titles into numbered word keys and answers which keys lie near a heard word. A title
 * passes through its entry lookup once; that gives each new key a number, indexes the long ones by
 * three-byte pieces and lists the title under its keys. Lookups for heard words then use those
 * indexes without changing them. Key and title numbers are positions in the shared tables, so they
 * hold only until a trim empties the tables together.
 */
#include "app/capture/run/title_keys.h"

#include <algorithm>

#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {

std::vector<std::string> heard_word_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    if (std::string key = capture_words::word_key(text.substr(start, end - start)); !key.empty()) {
      keys.push_back(std::move(key));
    }
  };
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves pos past the character, so the piece must end at the offset saved before it.
    std::size_t here = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      take(here);
      start = pos;
    }
  }
  take(text.size());
  return keys;
}

namespace {

// Keys shorter than this only ever match an equal word.
constexpr std::size_t kMatchInside = 5;
// Up to this length a word's pieces are looked up one by one; a longer word
// is compared with every long key instead.
constexpr std::size_t kPiecesLookedUp = 48;

// Packs three bytes, lowest first: "abc" gives 0x636261. The caller must make sure that at + 3 is
// within the text; the unsigned casts keep bytes above 127 from spreading into the higher bits.
std::uint32_t piece_at(std::string_view text, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + 2])) << 16;
}

}  // namespace

KeyId TitleKeys::id_of(std::string key) {
  if (auto found = ids_.find(key); found != ids_.end()) return found->second;
  const auto id = static_cast<KeyId>(keys_.size());
  if (key.size() >= kMatchInside) {
    long_keys_.push_back(id);
    for (std::size_t at = 0; at + 3 <= key.size(); ++at) {
      std::vector<KeyId>& holders = pieces_[piece_at(key, at)];
      // Numbers only grow, so a repeat can only be the last holder: "banana" holds "ana" twice but
      // is listed once.
      if (holders.empty() || holders.back() != id) holders.push_back(id);
    }
  }
  keys_.push_back(key);
  holders_.emplace_back();
  ids_.emplace(std::move(key), id);
  return id;
}

std::vector<KeyId> TitleKeys::keys_near(std::string_view word) const {
  std::vector<KeyId> near;
  if (auto found = ids_.find(word); found != ids_.end()) near.push_back(found->second);
  if (word.size() < kMatchInside) return near;

  // Keys inside the word.
  if (word.size() <= kPiecesLookedUp) {
    // For the six-byte word "abcdef" this looks up "abcde" and "bcdef"; the whole word was already
    // looked up above.
    for (std::size_t start = 0; start + kMatchInside <= word.size(); ++start) {
      for (std::size_t length = kMatchInside; start + length <= word.size(); ++length) {
        if (length == word.size()) continue;
        if (auto found = ids_.find(word.substr(start, length)); found != ids_.end()) near.push_back(found->second);
      }
    }
  } else {
    for (KeyId id : long_keys_) {
      if (keys_[id].size() < word.size() && word.find(keys_[id]) != std::string_view::npos) near.push_back(id);
    }
  }

  // Keys holding the word hold each of its pieces, so the holders of its
  // rarest piece are the only ones to compare.
  const std::vector<KeyId>* fewest = nullptr;
  for (std::size_t at = 0; at + 3 <= word.size(); ++at) {
    auto found = pieces_.find(piece_at(word, at));
    if (found == pieces_.end()) {
      // One piece that no key has proves that no key holds the word, so the candidate found for an
      // earlier piece must be dropped too.
      fewest = nullptr;
      break;
    }
    if (!fewest || found->second.size() < fewest->size()) fewest = &found->second;
  }
  if (fewest) {
    for (KeyId id : *fewest) {
      if (keys_[id].size() > word.size() && keys_[id].find(word) != std::string::npos) near.push_back(id);
    }
  }
  std::ranges::sort(near);
  // A key can occur twice inside one word, as "hello" does in "hellohello".
  near.erase(std::unique(near.begin(), near.end()), near.end());
  return near;
}

const TitleKeys::Entry& TitleKeys::of(std::string_view title) {
  if (auto found = titles_.find(title); found != titles_.end()) return found->second;
  Entry entry;
  for (std::string& key : capture_words::word_keys(title)) {
    const KeyId id = id_of(std::move(key));
    entry.words.push_back(id);
    if (std::ranges::find(entry.distinct, id) == entry.distinct.end()) entry.distinct.push_back(id);
  }
  if (entry.words.empty()) {
    for (std::string& key : heard_word_keys(title)) entry.all.push_back(id_of(std::move(key)));
  } else {
    for (std::string_view piece : capture_words::split_words(title)) {
      if (std::string key = capture_words::word_key(piece); !key.empty()) {
        entry.first = id_of(std::move(key));
        break;
      }
    }
  }
  // The number is taken before the title is inserted, so numbers run from 0 without gaps.
  entry.number = static_cast<std::uint32_t>(titles_.size());
  for (KeyId id : entry.distinct) holders_[id].push_back(entry.number);
  for (KeyId id : entry.all) {
    if (holders_[id].empty() || holders_[id].back() != entry.number) holders_[id].push_back(entry.number);
  }
  auto kept = titles_.emplace(std::string(title), std::move(entry)).first;
  // The view must point at the map's own key, since the argument may not outlive the call. Map
  // nodes stay put when the table grows, so both view and returned reference last until trim.
  kept->second.text = kept->first;
  return kept->second;
}

void TitleKeys::trim(std::size_t live) {
  // With 100 live titles, 1224 are still kept and 1225 clear the cache.
  if (!wants_trim(live)) return;
  titles_.clear();
  ids_.clear();
  keys_.clear();
  holders_.clear();
  pieces_.clear();
  long_keys_.clear();
}

}  // namespace vantu::pipeline
