/*
 * Checks the promised-search question, its recognition and the joining of words. The question
 * tests go through one helper that builds the inputs and returns just the question's text, and the
 * expected wording comes partly from literals and partly from the phrase table itself, so both the
 * English text and the other languages are covered.
 */
#include "core/prompt/phrasing.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/language/guard_phrases.h"

namespace vantu::prompt {
namespace {

using Needs = std::vector<std::string>;
using Parts = std::vector<std::optional<std::string>>;

// The question text asked for these needs after this many clarifications.
std::optional<std::string> ask(std::optional<Needs> needs, std::size_t clarifications,
                               std::optional<std::string_view> language) {
  // No needs at all means no research request, which is a different case from a request with an
  // empty list; both must give no question.
  std::optional<ResearchRequest> research;
  if (needs) research = ResearchRequest{"what to find", *needs};
  std::vector<Clarification> asked(clarifications, Clarification{"other", "?", {}});
  auto question = promised_search_question(research, asked, language);
  if (!question) return std::nullopt;
  // Checked in the helper, so every question produced by any test here also has its id and its
  // empty options verified.
  EXPECT_EQ(question->id, "promised-search");
  EXPECT_TRUE(question->options.empty());
  return question->question;
}

TEST(PromisedSearchQuestion, JoinsTheNonBlankNeeds) {
  Needs needs{"  ", "\t", "date", "", " budget "};
  EXPECT_EQ(ask(needs, 0, "en"), "I can look that up, but not yet. Tell me: date, budget.");
  // Without a language the wording is the same English as for "en".
  EXPECT_EQ(ask(Needs{"date", "party size"}, 0, std::nullopt),
            "I can look that up, but not yet. Tell me: date, party size.");
  EXPECT_EQ(kPromisedSearchId, "promised-search");
}

TEST(PromisedSearchQuestion, NoneWithoutRequestNeedsOrWithAQuestionAlready) {
  EXPECT_EQ(ask(std::nullopt, 0, "en"), std::nullopt);
  EXPECT_EQ(ask(Needs{" ", ""}, 0, "en"), std::nullopt);
  EXPECT_EQ(ask(Needs{}, 0, "en"), std::nullopt);
  EXPECT_EQ(ask(Needs{"date"}, 1, "en"), std::nullopt);
}

TEST(PromisedSearchQuestion, PhrasedInTheLanguage) {
  Needs needs{"Datum", "Budget"};
  auto german = ask(needs, 0, "de");
  ASSERT_TRUE(german);
  EXPECT_EQ(*german, guard_phrases::render_question("de", "needs_prefix", "needs_question", {{"needs", "Datum, Budget"}}));
  EXPECT_TRUE(german->starts_with(guard_phrases::phrase("de", "needs_prefix")));
  // The Japanese separator has no space after it, which shows that the joining follows the
  // language and not a fixed ", ".
  EXPECT_EQ(ask(Needs{"a", "b"}, 0, "ja"),
            guard_phrases::render_question("ja", "needs_prefix", "needs_question", {{"needs", "a、b"}}));
  // An unknown code falls back to the English wording instead of failing.
  EXPECT_EQ(ask(needs, 0, "xx"), ask(needs, 0, "en"));
}

TEST(IsPromisedSearchQuestion, AnyLanguagesNeedsPrefix) {
  // Walks every language in the table, so a newly added one is held to the same rule: what is
  // asked in it must be recognised.
  for (auto code : guard_phrases::languages()) {
    auto question = ask(Needs{"x"}, 0, code);
    ASSERT_TRUE(question) << code;
    EXPECT_TRUE(is_promised_search_question(*question)) << code;
  }
  // The second half of the English question is not enough; the match is on the beginning of the
  // text.
  EXPECT_FALSE(is_promised_search_question("Tell me: date."));
}

TEST(JoinWords, TrimsAndDropsEmptyParts) {
  EXPECT_EQ(join_words(Parts{" Done. ", std::nullopt, "", "Note here"}), "Done. Note here");
  EXPECT_EQ(join_words(Parts{std::nullopt, "   "}), std::nullopt);
  EXPECT_EQ(join_words(Parts{}), std::nullopt);
}

}  // namespace
}  // namespace vantu::prompt
