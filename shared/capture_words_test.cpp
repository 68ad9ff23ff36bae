#include "shared/capture_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vantu::capture_words {
namespace {

using Words = std::vector<std::string>;

TEST(FoldKey, KeepsLettersAndDigitsAndFoldsCommonAccents) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {" Über-Straße 12 ", "uberstraße12"},
      {"Buy milk!", "buymilk"},
      {"Crème Brûlée", "cremebrulee"},
      {"Ärzte", "arzte"},
      {"e-mail", "email"},
      {"Æsir ðø", "æsirðø"},
      {"x² ÷ ¹ ©", "x²¹"},  // superscripts are numeric; ÷ and © are dropped
      {"ª", "ª"},           // U+00AA is alphabetic
      {"東京 タワー", "東京タワー"},
      {"!!!", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_key(c.text), c.key) << c.text;
}

TEST(WordKey, DropsTrailingPunctuationAndPossessive) {
  struct Case {
    const char* word;
    const char* key;
  } cases[] = {
      {"Mom’s", "mom"}, {"mom's!", "mom"},   {"Mom's,", "mom"}, {"Sarah’s", "sarah"}, {"'s", ""},
      {"(urgent)", "urgent"}, {"--", ""}, {"boss's's", "bosss"}, {"Déplace", "deplace"}, {"", ""},
      {"BOB'S", "bob"},       {"e-Mail2.", "email2"}, {"it's'", "it"}, {"Déplace's.", "deplace"},
  };
  for (const auto& c : cases) EXPECT_EQ(word_key(c.word), c.key) << c.word;
}

TEST(SplitWords, SplitsAtWhiteSpaceDashAndSlashKeepingEmptyPieces) {
  EXPECT_EQ(split_words("a-b/c d"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
  EXPECT_EQ(split_words(" x\u00A0--y "), (std::vector<std::string_view>{"", "x", "", "", "y", ""}));
  EXPECT_EQ(split_words(""), (std::vector<std::string_view>{""}));
}

TEST(WordKeys, KeepsSignificantKeysInOrder) {
  EXPECT_EQ(word_keys("Fix the car"), Words{"car"});
  EXPECT_EQ(word_keys("e-mail Bob"), (Words{"mail", "bob"}));
  EXPECT_EQ(word_keys("the the"), Words{});
  EXPECT_EQ(word_keys("Call the dentist about the X-ray"), (Words{"dentist", "ray"}));
  EXPECT_EQ(word_keys("Bob bob's ÉTÉ"), (Words{"bob", "bob", "ete"}));
}

TEST(WordMatching, StrictAndLooseForms) {
  struct Case {
    const char* a;
    const char* b;
    bool strict;
    bool loose;
  } cases[] = {
      {"dentist", "dentists", true, true},
      {"report", "reports", true, true},
      {"car", "car", true, true},
      {"car", "cars", false, true},
      {"tax", "taxes", false, true},
      {"boxes", "box", false, true},
      {"invoice", "invoicing", false, true},
      {"present", "prevent", false, false},
      {"ox", "oxes", false, false},  // the singular needs 3 characters
      {"plan", "plane", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words_match(c.a, c.b), c.strict) << c.a << " " << c.b;
    EXPECT_EQ(words_match_loosely(c.a, c.b), c.loose) << c.a << " " << c.b;
    EXPECT_EQ(words_match_loosely(c.b, c.a), c.loose) << c.b << " " << c.a;
  }
  EXPECT_TRUE(is_plural_of("cars", "car"));
  EXPECT_FALSE(is_plural_of("car", "cars"));
}

TEST(WordMatching, LengthsCountCharactersNotBytes) {
  EXPECT_TRUE(shares_long_prefix("ééééab", "éééécd"));    // 4 shared of 6: 20 >= 18
  EXPECT_FALSE(shares_long_prefix("ééééabc", "éééécde"));  // 4 shared of 7: 20 < 21 (bytes would say 40 >= 33)
  EXPECT_FALSE(words_match("éééé", "ééééé"));              // four characters are too short to contain
  EXPECT_FALSE(is_plural_of("éés", "éé"));                 // two characters, four bytes
}

TEST(EndsWithPunctuation, LooksAtTheLastCharacter) {
  EXPECT_TRUE(ends_with_punctuation("dentist."));
  EXPECT_TRUE(ends_with_punctuation("dentist’"));
  EXPECT_FALSE(ends_with_punctuation("café"));
  EXPECT_FALSE(ends_with_punctuation("9"));
  EXPECT_FALSE(ends_with_punctuation(""));
}

TEST(AsksToEditTask, NeedsAWordBeyondTheFirstOrAnEditOrder) {
  struct Case {
    const char* transcript;
    const char* title;
    bool expected;
  } cases[] = {
      {"move dentist to friday", "Dentist appointment", true},   // verb, title word, follower
      {"move the dentist.", "Dentist appointment", true},        // determiner skipped, punctuation after
      {"please move my dentist", "Dentist appointment", true},   // title word is the last word
      {"I saw the dentist", "Dentist appointment", false},       // no edit order
      {"move dentist friday", "Dentist appointment", false},     // "friday" is no follower
      {"move, dentist to friday", "Dentist appointment", false},  // the verb ends with punctuation
      {"move the, dentist to x", "Dentist appointment", false},  // the determiner ends with punctuation
      {"the appointment is moved", "Dentist appointment", true},  // a title word other than the first
      {"déplace dentist demain", "Dentist appointment", true},   // French verb and follower, folded
      {"groceries done", "Groceries", true},                     // one significant word, the first
      {"whatever", "The", true},                                 // no significant word at all
      {"walk the dog", "Dentist appointment", false},            // nothing heard
      {"dentists", "Dentist appointment", false},                // heard but no edit order
  };
  for (const auto& c : cases) EXPECT_EQ(asks_to_edit_task(c.transcript, c.title), c.expected) << c.transcript;

  // The loose matcher lets a plural hear the title word.
  EXPECT_FALSE(asks_to_edit_task("the cars are ready", "Wash car tonight"));
  EXPECT_TRUE(asks_to_edit_title("the cars are ready", "Wash car tonight", words_match_loosely));
}

TEST(AsksToEditTask, FirstWordIsTakenBeforeFiltering) {
  // The first word "Call" is a stop word, so K = {mum}; "mum" alone
  // differs from F = "call" and therefore counts.
  EXPECT_TRUE(asks_to_edit_task("mum said hi", "Call mum"));
  // K = {dentist}, F = "the": the heard title word differs from F.
  EXPECT_TRUE(asks_to_edit_task("dentist", "The dentist"));
}

TEST(SaysDoneNotDeleted, DoneWordsWithoutDeleteWords) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"mark it done", true},  {"done, delete it", false}, {"tick it off", true},   {"tick it", false},
      {"checked off", true},   {"cross it off", true},     {"check it", false},     {"finished!", true},
      {"", false},             {"...", false},             {"off we go", false},    {"sorted, binned", false},
  };
  for (const auto& c : cases) EXPECT_EQ(says_done_not_deleted(c.text), c.expected) << c.text;
}

TEST(AppendUnlessDeleting, AppendsTrimmedExtraUnlessItDeletes) {
  EXPECT_EQ(append_unless_deleting("Buy milk", " the oat one "), "Buy milk the oat one");
  EXPECT_EQ(append_unless_deleting("Buy milk", "actually remove it"), "Buy milk");
  EXPECT_EQ(append_unless_deleting("Buy milk", "   "), "Buy milk");
  EXPECT_EQ(append_unless_deleting("Buy milk", "scrap-it"), "Buy milk");
  EXPECT_EQ(append_unless_deleting("", "oat"), " oat");
}

TEST(MentionsTimeOfDay, PhrasesAnchorsAndClockTimes) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"call at 9:30", true},
      {"at 10:15 sharp", true},
      {"at 7 p.m.", true},
      {"at 7pm", true},
      {"around 11 AM", true},
      {"around 14h", true},
      {"around 14h30", true},
      {"9 h", true},
      {"meet at lunch time", true},
      {"this AFTERNOON", true},
      {"at five o'clock", true},
      {"after my run", true},
      {"before my flight", true},
      {"in 2 hours", false},  // "2 h" is followed by the letter o
      {"order 3 pizzas", false},
      {"call mom", false},
      {"9:", false},  // too short for a clock
      {"14 hotels", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mentions_time_of_day(c.text), c.expected) << c.text;
}

TEST(WordTables, EntriesAreDistinctKeys) {
  auto check = [](const auto& table) {
    std::set<std::string_view> seen(table.begin(), table.end());
    EXPECT_EQ(seen.size(), table.size());
    for (std::string_view entry : table) EXPECT_EQ(fold_key(entry), entry);
  };
  check(STOP_WORDS);
  check(EDIT_VERBS);
  check(TITLE_DETERMINERS);
  check(EDIT_FOLLOWERS);
  check(DELETE_WORDS);
}

}  // namespace
}  // namespace vantu::capture_words
