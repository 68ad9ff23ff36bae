/*
 * Covers the user dictionary from both sides: the stored entries, with their cleaning, matching,
 * limits and undo, and the rewriting of a transcript. The store tests share a fixture with an
 * empty temporary store and read results back through list_dictionary, so they see entries sorted
 * by heard form and not by age. The rewrite tests need no store, as apply_dictionary works on
 * entries built in memory.
 */
#include "core/store/dictionary.h"

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace vantu::store {
namespace {

class DictionaryTest : public ::testing::Test {
 protected:
  // Must stay above the store: members are destroyed in reverse order, so the store closes before
  // its directory goes.
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  // Reads the table afresh on each call, so a list taken before a write does not show it. A failed
  // read is reported and yields an empty list.
  std::vector<DictionaryEntry> entries() {
    auto list = list_dictionary(s);
    EXPECT_TRUE(list);
    return list.value_or(std::vector<DictionaryEntry>{});
  }

  // Fills the table with `n` numbered terms in one transaction.
  void fill(int n) {
    // One transaction spares a commit for each of the several hundred rows. The inserts bypass
    // add_dictionary_entry and with it the limit and the lookup.
    auto tx = begin_immediate(s);
    ASSERT_TRUE(tx);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(execute(s, "INSERT INTO dictionary (id, heard) VALUES (?1, ?2)", "id" + std::to_string(i),
                          "term" + std::to_string(i)));
    }
    ASSERT_TRUE(tx->commit());
  }
};

TEST_F(DictionaryTest, AddCleansAndUpdatesTheMatchingEntryInPlace) {
  auto id = add_dictionary_entry(s, "  Acme  ", std::nullopt);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].heard, "Acme");
  EXPECT_EQ(entries()[0].written, std::nullopt);

  auto again = add_dictionary_entry(s, "acme", "ACME Corp");
  ASSERT_TRUE(again) << again.error();
  // The same id shows that the row was updated, not replaced by a new one.
  EXPECT_EQ(*again, *id);
  auto list = entries();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, *id);
  // The heard form takes the spelling of the latest add, here lower case.
  EXPECT_EQ(list[0].heard, "acme");
  EXPECT_EQ(list[0].written, "ACME Corp");
  EXPECT_EQ(list[0].created_at.size(), 19u);

  // Re-adding without a written form clears it; a blank one counts as none.
  ASSERT_TRUE(add_dictionary_entry(s, "ACME", std::nullopt));
  EXPECT_EQ(entries()[0].written, std::nullopt);
  ASSERT_TRUE(add_dictionary_entry(s, "acme", "Acme Inc"));
  ASSERT_TRUE(add_dictionary_entry(s, "acme", " \t "));
  EXPECT_EQ(entries()[0].written, std::nullopt);
  EXPECT_EQ(entries().size(), 1u);

  EXPECT_EQ(json::dump(to_json(entries()[0])),
            R"({"id":")" + *id + R"(","heard":"acme","written":null,"created_at":")" + entries()[0].created_at + "\"}");
}

TEST_F(DictionaryTest, InnerRunsOfWhiteSpaceCountAsOneBlank) {
  auto id = add_dictionary_entry(s, " New \t  York ", "NYC");
  ASSERT_TRUE(id) << id.error();
  // The tab and the blanks between the words become one space, and the outer ones go.
  EXPECT_EQ(entries()[0].heard, "New York");
  EXPECT_EQ(add_dictionary_entry(s, "new york", std::nullopt), *id);
  EXPECT_EQ(entries().size(), 1u);
  // Both forms are collapsed before they are compared, so 'Acme  Corp' and 'Acme Corp' count as
  // the same.
  EXPECT_EQ(add_dictionary_entry(s, "Acme  Corp", "Acme Corp").error(),
            "'heard' and 'written' are the same - just add the term");
  EXPECT_EQ(apply_dictionary("I flew to new york", std::vector<DictionaryEntry>{{"x", "New York", "NYC", ""}}),
            "I flew to NYC");

  // A term stored before with its inner runs still corrects a transcript,
  // and is the one a later add of the term finds.
  EXPECT_EQ(apply_dictionary("off to the big apple", std::vector<DictionaryEntry>{{"old", "Big   Apple", "NYC", ""}}),
            "off to the NYC");
  // Inserted with SQL because add_dictionary_entry would collapse the three blanks before storing
  // them.
  ASSERT_TRUE(execute(s, "INSERT INTO dictionary (id, heard) VALUES ('old', 'Big   Apple')"));
  // The exact lookup misses 'Big   Apple'. The second one, which collapses the stored forms, finds
  // it, so the old id comes back.
  EXPECT_EQ(add_dictionary_entry(s, "big apple", "NYC"), "old");
  EXPECT_EQ(entries().size(), 2u);
  // The update also stored the collapsed heard form. It sorts before 'New York', hence index 0.
  EXPECT_EQ(entries()[0].heard, "big apple");
  EXPECT_EQ(delete_dictionary_entry(s, "old"), 1);
}

TEST_F(DictionaryTest, RefusalsWriteNothing) {
  std::string long_term;
  // Two hundred characters but 400 bytes in UTF-8, so the table below can tell that the limit
  // counts characters.
  for (int i = 0; i < 200; ++i) long_term += "é";
  struct Case {
    std::string heard;
    std::optional<std::string> written;
    std::string refusal;  // empty: accepted
  };
  // The cases run in order on one store, so an accepted term is there for the later ones. The
  // limits are tried on both sides: 200 characters pass for either form, 201 are refused. 'acme'
  // written ' acme ' is refused because cleaning makes the two equal, while 'acme' written 'Acme'
  // is accepted because that comparison heeds case.
  const Case cases[] = {
      {"   ", std::nullopt, "Term cannot be empty"},
      {"\u200b\u2028", "x", "Term cannot be empty"},
      {long_term + "e", std::nullopt, "Term is too long (200 characters max)"},
      {"acme", std::string(201, 'w'), "'Written as' is too long (200 characters max)"},
      {"acme", " acme ", "'heard' and 'written' are the same - just add the term"},
      {long_term, std::nullopt, ""},
      {"acme", "Acme", ""},
      {"kubernetes", std::string(200, 'k'), ""},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, since accepted cases add rows.
    auto before = entries().size();
    auto result = add_dictionary_entry(s, c.heard, c.written);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result) << c.heard << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.heard;
      EXPECT_EQ(result.error(), c.refusal);
      EXPECT_EQ(entries().size(), before);
    }
  }
}

TEST_F(DictionaryTest, FullDictionaryRefusesNewTermsAndUpdates) {
  // Leaves room for exactly one more entry, so the next add is the last to succeed.
  fill(499);
  ASSERT_TRUE(add_dictionary_entry(s, "one more", std::nullopt));
  EXPECT_EQ(entries().size(), 500u);
  // 'another' would be new, while 'term7' is already stored by fill. Both are refused because the
  // entries are counted before the term is looked up.
  for (auto term : {"another", "term7"}) {
    auto refused = add_dictionary_entry(s, term, "Term Seven");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Dictionary is full (500 entries max) - remove some first");
  }
  EXPECT_EQ(entries().size(), 500u);
}

TEST_F(DictionaryTest, DeleteAndRestore) {
  auto id = add_dictionary_entry(s, "acme", "ACME Corp");
  ASSERT_TRUE(id);
  // Restoring finds the entry by its heard form, ignoring case, and changes only the written form.
  EXPECT_EQ(restore_dictionary_written(s, "ACME", "Acme Inc"), 1);
  EXPECT_EQ(entries()[0].written, "Acme Inc");
  // An unknown term changes no row and, unlike an add, creates none.
  EXPECT_EQ(restore_dictionary_written(s, "unknown", "x"), 0);
  EXPECT_EQ(delete_dictionary_entry(s, "no-such-id"), 0);
  EXPECT_EQ(delete_dictionary_entry(s, *id), 1);
  EXPECT_TRUE(entries().empty());
}

TEST(ApplyDictionary, RewritesWholeWordsLongestFirst) {
  auto entry = [](std::string heard, std::optional<std::string> written) {
    return DictionaryEntry{"id", std::move(heard), std::move(written), "2025-01-01 00:00:00"};
  };
  struct Case {
    std::vector<DictionaryEntry> entries;
    std::string input;
    std::string expected;
  };
  // The first two cases give the same terms in both orders, so the result cannot depend on the
  // order of entries. 'c.d' must not match 'cad', which shows that terms are escaped, and '$1
  // Pay\\0' must come out literally, not as a group reference. 'x+' needs a word boundary after
  // the plus: there is none before a blank or at the end of the text, but there is one before the
  // y in 'x+y'.
  const Case cases[] = {
      {{entry("new york", "New York"), entry("york", "York")}, "i moved to new york", "i moved to New York"},
      {{entry("york", "York"), entry("new york", "New York")}, "NEW YORK and york", "New York and York"},
      {{entry("Acme", "ACME Corp")}, "acme's plan beats acmeworks", "ACME Corp's plan beats acmeworks"},
      {{entry("c.d", "CD")}, "a c.d, not a cad", "a CD, not a cad"},
      {{entry("pay", "$1 Pay\\0")}, "pay now", "$1 Pay\\0 now"},
      {{entry("x+", "X plus")}, "x+ y then x+", "x+ y then x+"},
      {{entry("x+", "X plus")}, "x+y", "X plusy"},
      {{entry("acme", std::nullopt)}, "acme", "acme"},
      {{}, "unchanged", "unchanged"},
      // A match that differs from its term in the case of a non-ASCII letter
      // finds no replacement and stays as heard.
      {{entry("émile", "Émile")}, "émile and ÉMILE and éMILE", "Émile and ÉMILE and Émile"},
      {{entry("straße", "Strasse")}, "die Straße", "die Strasse"},
      // A combining mark belongs to its word, so the first "nero" is no whole word.
      {{entry("nero", "Nero Café")}, "nero\u0300 nero", "nero\u0300 Nero Café"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_dictionary(c.input, c.entries), c.expected) << c.input;
}

TEST_F(DictionaryTest, VocabularyJoinsNamesOnce) {
  // 'Home' is a project, a folder and a dictionary term, yet is expected once. 'Old' is archived
  // and still listed.
  ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name, archived_at) VALUES ('p1', 'Home', NULL), "
                         "('p2', 'Old', datetime('now'))"));
  ASSERT_TRUE(execute(s, "INSERT INTO folders (id, name) VALUES ('f1', 'Home'), ('f2', 'errands')"));
  ASSERT_TRUE(add_dictionary_entry(s, "Home", std::nullopt));
  ASSERT_TRUE(add_dictionary_entry(s, "acme", "ACME Corp"));
  auto names = list_vocabulary_names(s);
  ASSERT_TRUE(names);
  // 'acme' appears only by its written form. A byte-wise sort would put 'errands' last; ignoring
  // case places it before 'Home'.
  EXPECT_EQ(*names, (std::vector<std::string>{"ACME Corp", "errands", "Home", "Old"}));
}

}  // namespace
}  // namespace vantu::store
