#include "app/capture/title_keys.h"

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
    std::size_t here = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      take(here);
      start = pos;
    }
  }
  take(text.size());
  return keys;
}

KeyId TitleKeys::id_of(std::string key) {
  if (auto found = ids_.find(key); found != ids_.end()) return found->second;
  const auto id = static_cast<KeyId>(keys_.size());
  keys_.push_back(key);
  holders_.emplace_back();
  ids_.emplace(std::move(key), id);
  return id;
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
  entry.number = static_cast<std::uint32_t>(titles_.size());
  for (KeyId id : entry.distinct) holders_[id].push_back(entry.number);
  for (KeyId id : entry.all) {
    if (holders_[id].empty() || holders_[id].back() != entry.number) holders_[id].push_back(entry.number);
  }
  return titles_.emplace(std::string(title), std::move(entry)).first->second;
}

void TitleKeys::trim(std::size_t live) {
  if (!wants_trim(live)) return;
  titles_.clear();
  ids_.clear();
  keys_.clear();
  holders_.clear();
}

}  // namespace vantu::pipeline
