/*
 * Tests the reader on small texts, the list held in the program on its form, and the lookup on
 * exact words. Reader errors are compared as full text, because word_set_or_stop prints them and
 * the death test at the end matches that output.
 */
#include "core/language/common_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shared/vectors.h"

namespace vantu::common_words {
namespace {

TEST(WordListFile, ReadsWordsAndSkipsOtherMembers) {
  // The number under the nested "words" would be refused as a list, so success shows that only the
  // outer member is read.
  auto file = read_word_list(R"({"note": "x", "words": ["b", "A", "b"], "extra": {"words": 1}})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->words, (std::vector<std::string>{"b", "A", "b"}));  // as written, in order
  EXPECT_TRUE(read_word_list(R"({"words": []})"));
}

TEST(WordListFile, RefusesMissingRepeatedOrMistypedWords) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"note": "only a note"})", "missing field `words`"},
      {R"({"words": ["a"], "words": ["b"]})", "duplicate field `words`"},
      {R"({"words": "a"})", "invalid type: string, expected a sequence"},
      {R"({"words": ["a", 1]})", "invalid type: number, expected a string"},
      {R"(["a"])", "invalid type: array, expected struct File"},
  };
  for (const auto& c : cases) {
    auto file = read_word_list(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error(), c.error) << c.text;
  }
  // Broken JSON is only checked for failing, since its error text comes from the JSON library.
  EXPECT_FALSE(read_word_list(R"({"words": [)"));
  EXPECT_FALSE(read_word_list("{\"words\": [\"\xff\"]}"));  // strings must be UTF-8
}

TEST(WordListFile, HeldFileIsSortedDistinctLowerCaseAscii) {
  auto file = read_word_list(vectors::common_words_json());
  ASSERT_TRUE(file) << file.error();
  const auto& words = file->words;
  EXPECT_EQ(words.size(), 400u);
  EXPECT_TRUE(std::ranges::is_sorted(words));
  // On a sorted list, equal words are neighbours, so finding no equal pair proves there are no
  // duplicates.
  EXPECT_EQ(std::ranges::adjacent_find(words), words.end());
  for (const auto& word : words) {
    EXPECT_TRUE(!word.empty() && std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; })) << word;
  }
  // The same count as in the file, so no entry was lost on the way into the set.
  EXPECT_EQ(word_set().size(), 400u);
  // Held byte for byte: the file's CR LF line ends survive the embedding.
  EXPECT_TRUE(vectors::common_words_json().starts_with("{\r\n"));
}

TEST(IsCommon, LowerCasesAndComparesExactly) {
  for (const char* word : {"Saturday", "MONDAY", "Mum", "Lunch", "USD", "eur", "Dentist", "doctor", "MUM"}) {
    EXPECT_TRUE(is_common(word)) << word;
    EXPECT_TRUE(is_common_word(word)) << word;
  }
  // Punctuation, a leading space and plural forms all miss, because nothing but letter case is
  // adjusted.
  for (const char* word : {"", "Penang", "Elm", "Bath", "Lisbon", "Lunch.", "mum's", "Saturday,", "Dentists",
                           "mondays", " mum"}) {
    EXPECT_FALSE(is_common(word)) << word;
  }
}

TEST(IsCommon, FirstUseFromManyThreads) {
  std::vector<std::jthread> threads;
  std::atomic<int> hits = 0;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { hits += is_common("Friday") ? 1 : 0; });
  }
  // Destroying a jthread joins it, so every increment is done before hits is read, and no thread
  // outlives hits.
  threads.clear();
  EXPECT_EQ(hits, 4);
}

TEST(WordSetOrStopDeathTest, AnUnreadableHeldFileStopsTheProcess) {
  EXPECT_DEATH(word_set_or_stop("shared/vectors/x.json", R"({"note": ""})"),
               "shared/vectors/x.json must parse: missing field `words`");
}

}  // namespace
}  // namespace vantu::common_words
