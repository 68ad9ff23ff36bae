/*
 * Checks the held phrase table and each operation on it, from reading the JSON to recognising
 * answers in six languages. The table tests walk the one shared table row by row, while the reader
 * tests feed small JSON texts and compare whole error sentences, positions included. The remaining
 * tests call the lookup, filling, joining and recognising functions with literal phrases, so
 * rewording a phrase in the held file can fail them. Several tests send the output of one function
 * into another, because questions and answers made by the program must be recognised again later.
 */
#include "core/language/guard_phrases.h"

#include <gtest/gtest.h>

#include <set>

#include "shared/base/regex.h"
#include "shared/vectors.h"

namespace vantu::guard_phrases {
namespace {

using Names = std::vector<std::string>;

// Collects the placeholders with their braces on. Being a set, it ignores order and repeats, so a
// translation may move {title} before {projects} or use it twice and still match the English row.
std::set<std::string> placeholders_of(std::string_view text) {
  static const regex::Regex re(R"(\{[a-z_]+\})");
  std::set<std::string> names;
  for (auto span : re.find_all(text)) names.emplace(text.substr(span.start, span.size()));
  return names;
}

TEST(GuardPhraseFile, EveryLanguageHasTheSameKeysAndPlaceholders) {
  const Table& t = table();
  EXPECT_EQ(t.fallback, "en");
  ASSERT_EQ(t.languages.size(), 6u);
  const auto& english = t.languages.at("en");
  EXPECT_EQ(english.size(), 53u);
  for (const auto& [code, phrases] : t.languages) {
    // Equal size here and the containment check below together prove equal key sets: with the same
    // count and every English key found, no language can hold an extra key.
    ASSERT_EQ(phrases.size(), english.size()) << code;
    for (const auto& [key, text] : english) {
      ASSERT_TRUE(phrases.contains(key)) << code << " " << key;
      EXPECT_EQ(placeholders_of(phrases.at(key)), placeholders_of(text)) << code << " " << key;
      // starts_with_prefix compares from the first byte, so a question that opens with its prefix
      // in English has to open with it in the other languages too, or the translated question
      // would not be recognised.
      if (text.starts_with("{prefix}")) {
        EXPECT_TRUE(phrases.at(key).starts_with("{prefix}")) << code << " " << key;
      }
    }
  }
  // The held file keeps its CR LF line ends.
  EXPECT_TRUE(vectors::guard_phrases_json().starts_with("{\r\n"));
}

// These rows are compared whole because recognition works on exact bytes: a changed accent, space
// or full stop in a prefix means that questions phrased with the old text no longer match.
TEST(GuardPhraseFile, EnglishAndRecognisingRowsAreExact) {
  EXPECT_EQ(phrase("en", "ambiguous_question"), "{prefix} \"{title}\" ({projects}). Which one did you mean?");
  EXPECT_EQ(phrase("en", "dictionary_add_question"), "{prefix} Do you want \"{heard}\"{spelling} added to it?");
  EXPECT_EQ(phrase("en", "note_left_alone_ambiguous_many"),
            "Left {names} alone: more than one task has each of those names.");
  EXPECT_EQ(phrase("pt", "dictionary_prefix"), "Não tive a certeza de que me pedia para alterar o seu dicionário.");
  EXPECT_EQ(phrase("fr", "unnamed_prefix"), "Juste pour vérifier avant de modifier quoi que ce soit :");
  EXPECT_EQ(phrase("de", "misfiled_prefix"), "Ich konnte kein Projekt finden namens");
  EXPECT_EQ(phrase("ja", "needs_prefix"), "調べられますが、その前に教えてほしいことがあります。");
  EXPECT_EQ(phrase("es", "how_often_question"), "¿Cada cuánto debe repetirse \"{title}\"?");
  EXPECT_EQ(phrase("ja", "list_or"), "、または");
}

TEST(GuardPhraseFile, QuestionTemplatesStartWithPrefixAndOneSpaceExceptJapanese) {
  for (const auto& [code, phrases] : table().languages) {
    for (const auto& [key, text] : phrases) {
      // Rows that don't open with the prefix have no separator to check. "{prefix}" is 8 bytes
      // long, so substr(8, 1) below is the byte right after it.
      if (!text.starts_with("{prefix}")) continue;
      if (code == "ja") {
        EXPECT_NE(text.substr(8, 1), " ") << key;
      } else {
        // A row that is nothing but "{prefix}" fails here, since substr(8, 1) is then empty rather
        // than a space.
        EXPECT_EQ(text.substr(8, 1), " ") << code << " " << key;
      }
    }
  }
}

// The options line up by index across languages: index 1 is the Monday to Friday rule whether its
// label is English or German. The last one has no rule, which means the task is filed once.
TEST(GuardPhraseFile, RepeatOptionsShareRulesInEveryLanguage) {
  const std::vector<std::optional<std::string>> rules = {"daily", "weekly:mon,tue,wed,thu,fri", "weekly", "monthly",
                                                         std::nullopt};
  ASSERT_EQ(table().repeat_options.size(), 6u);
  for (const auto& [code, options] : table().repeat_options) {
    // Stops before the loop below indexes options, which would run past the end of a shorter list.
    ASSERT_EQ(options.size(), rules.size()) << code;
    for (std::size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(options[i].rule, rules[i]) << code << " " << i;
  }
  EXPECT_EQ(table().repeat_options.at("de")[1].label, "Montag bis Freitag");
}

// The numeric "note" and the array "extra" show that an unknown member is skipped whatever its
// type. An option with a null rule and one with no rule at all read the same.
TEST(ReadTable, OptionalRepeatOptionsAndUnknownMembers) {
  auto read = read_table(R"({"note": 1, "fallback": "en", "languages": {"en": {"skip": "Skip"}}, "extra": []})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->repeat_options.empty());
  EXPECT_EQ(read->languages.at("en").at("skip"), "Skip");

  auto options = read_table(R"({"fallback": "en", "languages": {},
      "repeat_options": {"en": [{"label": "Every day", "rule": "daily"}, {"label": "Don't repeat", "rule": null},
                                {"label": "Once"}]}})");
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->repeat_options.at("en"),
            (std::vector<RepeatOption>{{"Every day", "daily"}, {"Don't repeat", std::nullopt}, {"Once", std::nullopt}}));
}

// The columns count from 1 and show where reading stopped. A missing field is reported at the
// closing brace of its object: {"languages": {}} is 17 characters long, hence column 17. A
// repeated field is reported at the closing quote of its second key.
TEST(ReadTable, RefusesMissingRepeatedOrMistypedMembers) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"languages": {}})", "missing field `fallback` at line 1 column 17"},
      {R"({"fallback": "en"})", "missing field `languages` at line 1 column 18"},
      {R"({"fallback": "en", "fallback": "en", "languages": {}})", "duplicate field `fallback` at line 1 column 29"},
      {R"({"fallback": "en", "languages": {"en": {"a": "x", "a": "y"}}})", "duplicate field `a` at line 1 column 53"},
      {R"({"fallback": "en", "languages": {"en": {"a": 1}}})", "invalid type: integer `1`, expected a string at line 1 column 46"},
      {R"({"fallback": "en", "languages": [], "repeat_options": {}})", "invalid type: sequence, expected a map at line 1 column 34"},
      {R"({"fallback": "en", "languages": {}, "repeat_options": null})", "invalid type: null, expected a map at line 1 column 58"},
      {R"({"fallback": "en", "languages": {}, "repeat_options": {"en": [{"rule": "daily"}]}})",
       "missing field `label` at line 1 column 79"},
  };
  for (const auto& c : cases) {
    auto read = read_table(c.text);
    // Has to stop the test on failure, because error() on a result that holds a table is undefined
    // behaviour.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // The object itself is complete, but text after its closing brace still makes the read fail.
  EXPECT_FALSE(read_table(R"({"fallback": "en", "languages": {}} x)"));
}

// EXPECT_DEATH runs the call in a child process and matches the second argument, as a regular
// expression, against what the child wrote to standard error.
TEST(ReadTableDeathTest, AnUnreadableHeldFileStopsTheProcess) {
  EXPECT_DEATH(read_table_or_stop(R"({"fallback": "en"})"),
               "shared/vectors/guard-phrases.json must parse: missing field `languages` at line 1 column 18");
}

// " PT-br " is trimmed to "PT-br", cut to "PT" and lower-cased to "pt". "_en" is cut before its
// first character, which leaves nothing, so it gets the fallback and not a match on "en".
TEST(ResolveLanguage, TrimsCutsAndLowerCases) {
  struct Case {
    std::optional<std::string_view> tag;
    std::string_view code;
  } cases[] = {
      {std::nullopt, "en"}, {"", "en"},   {"   ", "en"},      {"_en", "en"}, {"xx", "en"},    {" PT-br ", "pt"},
      {"DE_ch", "de"},      {"ja", "ja"}, {"zh-Hans", "en"}, {"Ja", "ja"}, {"EN_gb", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_language(c.tag), c.code) << c.tag.value_or("(none)");
}

// Two different fallbacks: "it" is not in the table and so becomes English before the lookup,
// while a key that neither language has gives the empty text, not an error.
TEST(Phrase, FallsBackToEnglishThenEmpty) {
  EXPECT_EQ(phrase("fr", "yes"), "Oui, {titles}");
  EXPECT_EQ(phrase("fr", "no_such_key"), "");
  EXPECT_EQ(phrase("it", "skip"), "Skip");
  EXPECT_EQ(phrase(std::nullopt, "list_and"), " and ");
}

// In "{{names}}" the first brace is not followed by a name, so it is copied and scanning goes on
// at the second, giving "{A}". Capitals and digits are not name characters, so {Names} and {name2}
// stay even though the first has a pair of that name.
TEST(FillPlaceholders, OnePassLeftToRight) {
  struct Case {
    std::string_view text;
    Pairs pairs;
    std::string_view filled;
  } cases[] = {
      {"{a}{b}", {{"a", "{b}"}, {"b", "x"}}, "{b}x"},  // values are not scanned again
      {"{names", {{"names", "A"}}, "{names"},
      {"{ names}", {{"names", "A"}}, "{ names}"},
      {"{}", {{"", "A"}}, "{}"},
      {"{{names}}", {{"names", "A"}}, "{A}"},
      {"{zzz} and }", {{"names", "A"}}, "{zzz} and }"},
      {"{names}", {{"names", "first"}, {"names", "second"}}, "first"},
      {"{Names} {name2} {names_x}", {{"Names", "A"}, {"name", "B"}, {"names_x", "C"}}, "{Names} {name2} C"},
      {"", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.pairs), c.filled) << c.text;
}

// The count is a separate argument and is not derived from the names, so the same pair can be used
// with 2, 1 and 0. Zero takes the plain row, as one does.
TEST(Render, CountChoosesTheRow) {
  Pairs names = {{"names", "\"A\" and \"B\""}};
  EXPECT_EQ(render_counted("en", "note_left_alone_ambiguous", 2, names),
            "Left \"A\" and \"B\" alone: more than one task has each of those names.");
  EXPECT_EQ(render_counted("en", "note_left_alone_ambiguous", 1, names),
            "Left \"A\" and \"B\" alone: more than one task has that name.");
  EXPECT_EQ(render_counted("en", "note_left_alone_ambiguous", 0, names),
            render("en", "note_left_alone_ambiguous", names));
  // Without a "_many" row the count never matters.
  EXPECT_EQ(render_counted("en", "note_in_your_list", 5, {{"title", "T"}, {"project", "P"}}),
            "'T' (P) is in your list.");
  EXPECT_EQ(render("de", "list_more", {{"listed", "a, b"}, {"more", "3"}}), "a, b und 3 weitere");
}

TEST(Render, QuestionsStartWithTheirPrefix) {
  EXPECT_EQ(render_question("ja", "place_prefix", "place_question", {}),
            "探す地域を知る必要があります。どの町や地域で探せばよいですか？");
  // The caller's "prefix" value X must lose to the prefix phrase, or the finished question would
  // start with X and starts_with_prefix would miss it.
  EXPECT_EQ(render_question("en", "place_prefix", "place_question_quoted", {{"prefix", "X"}, {"phrase", "near me"}}),
            "I need to know which area to search. You said \"near me\" - which town or area should I look in?");
  EXPECT_EQ(render_question(std::nullopt, "misfiled_prefix", "misfiled_question", {{"named", "Garden"}}),
            "I couldn't find a project called \"Garden\".");
}

// The temporary lists are safe to pass as spans, as they live until the end of the full expression
// and the result is an owned string.
TEST(JoinAnd, UsesTheLanguagesJoiners) {
  EXPECT_EQ(join_and(Names{}, "en", ""), "");
  EXPECT_EQ(join_and(Names{"a"}, "en", ""), "a");
  EXPECT_EQ(join_and(Names{"a", "b"}, "de", ""), "a und b");
  EXPECT_EQ(join_and(Names{"a", "b", "c"}, "ja", ""), "a、bとc");
  EXPECT_EQ(join_and(Names{"a", "b", "c"}, "en", ""), "a, b and c");
  EXPECT_EQ(join_and_quoted(Names{"a", "b", "c"}, "en"), "\"a\", \"b\" and \"c\"");
  EXPECT_EQ(join_and_quoted(Names{"a"}, "xx"), "\"a\"");
}

TEST(StartsWithPrefix, ComparesBytesInEveryLanguage) {
  EXPECT_TRUE(starts_with_prefix("I need to know which area to search. Which town?", "place_prefix"));
  EXPECT_FALSE(starts_with_prefix("i need to know which area to search. which town?", "place_prefix"));
  EXPECT_FALSE(starts_with_prefix("I need", "place_prefix"));
  EXPECT_TRUE(starts_with_prefix(std::string(phrase("de", "place_prefix")) + " anything", "place_prefix"));
  EXPECT_TRUE(starts_with_prefix(render_question("ja", "unseen_prefix", "unseen_question", {{"searched", "9"}}),
                                 "unseen_prefix"));
  EXPECT_FALSE(starts_with_prefix(" I need to know which area to search.", "place_prefix"));
  // phrase() gives the empty text for an unknown key, and every string starts with the empty text.
  // Such a key therefore has to count as no match.
  EXPECT_FALSE(starts_with_prefix("anything", "no_such_key"));
}

TEST(Skip, ExactAndAnyCase) {
  for (const char* answer : {"Skip", "スキップ", "Überspringen", "Omitir"}) EXPECT_TRUE(is_skip(answer)) << answer;
  for (const char* answer : {"skip", " Skip", "Skip "}) EXPECT_FALSE(is_skip(answer)) << answer;
  // The capital Ü shows that case is ignored beyond ASCII, so a bytewise lower-casing would not be
  // enough.
  for (const char* answer : {"skip", " SKIP ", "ignorer", "ÜBERSPRINGEN", "スキップ"}) {
    EXPECT_TRUE(is_skip_any_case(answer)) << answer;
  }
  for (const char* answer : {"", "   ", "skip it"}) EXPECT_FALSE(is_skip_any_case(answer)) << answer;
}

// Goes round the full path: titles are quoted and joined, put into the yes phrase, then read back.
// The reader takes what lies between the quotes, so ", " and " and " drop out. The prefix is
// matched by case, and an unquoted title yields nothing.
TEST(YesPrefixes, ReadsTheQuotedTitles) {
  auto option = render("en", "yes", {{"titles", join_and_quoted(Names{"A", "B", "C"}, "en")}});
  EXPECT_EQ(yes_prefixes(option), (Names{"A", "B", "C"}));
  EXPECT_EQ(yes_prefixes("Sí, \"Comprar leche\""), (Names{"Comprar leche"}));
  EXPECT_EQ(yes_prefixes("Yes, \"\" and \"B\""), (Names{"B"}));
  EXPECT_EQ(yes_prefixes("Yes, \" padded \""), (Names{"padded"}));
  EXPECT_EQ(yes_prefixes("Yes, A"), Names{});
  EXPECT_EQ(yes_prefixes("yes, \"A\""), Names{});
  EXPECT_EQ(yes_prefixes("はい、\"牛乳を買う\""), (Names{"牛乳を買う"}));
  EXPECT_EQ(yes_prefixes(""), Names{});
}

// "de" sorts before "en", so this order shows that the fallback is moved to the front.
TEST(Languages, FallbackFirstThenByteOrder) {
  EXPECT_EQ(languages(), (std::vector<std::string_view>{"en", "de", "es", "fr", "ja", "pt"}));
}

TEST(RepeatOptions, OfferedAndRecognised) {
  ASSERT_EQ(repeat_options("pt-BR").size(), 5u);
  EXPECT_EQ(repeat_options("pt-BR")[0].label, "Todos os dias");
  EXPECT_EQ(repeat_options("it")[4].label, "Don't repeat");

  const RepeatOption* weekday = repeat_rule_for_label(" Every weekday ");
  ASSERT_NE(weekday, nullptr);
  EXPECT_EQ(weekday->rule, "weekly:mon,tue,wed,thu,fri");
  ASSERT_NE(repeat_rule_for_label("毎月"), nullptr);
  EXPECT_EQ(repeat_rule_for_label("毎月")->rule, "monthly");
  // A found option without a rule means "don't repeat" and differs from nullptr, which means the
  // answer is no known label. Callers have to test the pointer before the rule.
  const RepeatOption* never = repeat_rule_for_label("Nicht wiederholen");
  ASSERT_NE(never, nullptr);
  EXPECT_EQ(never->rule, std::nullopt);
  // Labels are trimmed but compared with case, unlike is_skip_any_case.
  EXPECT_EQ(repeat_rule_for_label("every day"), nullptr);
}

// The tag is resolved just to see whether its language is known; the result keeps the original
// spelling, spaces included. The fallback is not checked against the table, so "xx" comes back as
// it is.
TEST(ReplyLanguage, KeepsTheReportedTagWhenKnown) {
  EXPECT_EQ(reply_language(" PT-br ", std::nullopt), " PT-br ");
  EXPECT_EQ(reply_language("it", "de"), "de");
  EXPECT_EQ(reply_language("it", std::nullopt), std::nullopt);
  EXPECT_EQ(reply_language(std::nullopt, "xx"), "xx");
  EXPECT_EQ(reply_language(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vantu::guard_phrases
