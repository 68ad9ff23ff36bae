/*
 * Checks dictionary intent parsing from the smallest step to the whole: splitting text into
 * sentences, recognising a quoted text, cleaning a term, reading one sentence and reading a full
 * transcript. Most tests walk a table of inputs and compare the complete result, so a surplus
 * intent fails just as a missing one does. The input is streamed into the failure message, which
 * tells which row broke. The two builders below keep the expected intents short, and their terms
 * are given in cleaned form, in lower case.
 */
#include "core/language/dictionary_intent.h"

#include <gtest/gtest.h>

namespace vantu::dictionary_intent::intent_test {
namespace {

using Kind = DictionaryIntentKind;
using Intents = std::vector<DictionaryIntent>;
using Sentences = std::vector<std::string>;

// With one argument the written form stays nullopt, which means a plain entry. With two, the first
// is what is heard and the second what should be written for it. Removals carry a heard term only.
DictionaryIntent add(std::string heard, std::optional<std::string> written = std::nullopt) {
  return {Kind::Add, std::move(heard), std::move(written)};
}
DictionaryIntent remove(std::string heard) { return {Kind::Remove, std::move(heard), std::nullopt}; }

// The end mark is dropped but white space after it stays on the next piece, hence " b". A period
// counts only before white space or at the end of the text, so "v1.2" stays whole, while a
// semicolon or line break always splits outside quotes. That is why "\r\n" yields an empty
// sentence between its two characters, and why "a." ends with an empty piece.
TEST(SplitSentences, EndsOutsideQuotesOnly) {
  struct Case {
    std::string_view text;
    Sentences sentences;
  } cases[] = {
      {"", {""}},
      {"a. b", {"a", " b"}},
      {"a.", {"a", ""}},
      {"v1.2 and example.com stay", {"v1.2 and example.com stay"}},
      {"a;b\nc\r\nd", {"a", "b", "c", "", "d"}},
      {"say \"a. b; c\" now", {"say \"a. b; c\" now"}},
      {"“a. b” c. d", {"“a. b” c", " d"}},
      {"‘a. b’ c", {"‘a. b’ c"}},
      {"`a;b` c", {"`a;b` c"}},
      {"don't stop. go", {"don't stop", " go"}},      // a contraction opens nothing
      {"it’s here. go", {"it’s here", " go"}},        // nor does a curly apostrophe outside quotes
      {"'a. b' c. d", {"'a. b' c", " d"}},            // an apostrophe at the start opens a quote
      {"x 'don't. stop' y. z", {"x 'don't. stop' y", " z"}},
      {"\"a \\\" b. c\" d. e", {"\"a \\\" b. c\" d", " e"}},  // an escaped closer does not close
      {"\"unclosed. and; more\nlines", {"\"unclosed. and; more\nlines"}},
      {"what? yes! ok", {"what? yes! ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

// The two marks must be of one kind and face the right way, so an opening curly mark at both ends
// is refused.
TEST(IsQuoted, NeedsAMatchingPair) {
  // An empty pair still counts as quoted. Whether the content is usable is left to the term
  // cleaning, which refuses a blank one.
  for (const char* text : {"\"a\"", "''", "`x`", "‘x’", "“x”", "\"\""}) EXPECT_TRUE(is_quoted(text)) << text;
  for (const char* text : {"\"", "\"a", "a\"", "‘x‘", "“x\"", "'x’", ""}) EXPECT_FALSE(is_quoted(text)) << text;
}

// Cleaning trims, drops end marks, squeezes runs of spaces and lowers the case: "Sue   Kee?!."
// becomes "sue kee". An apostrophe is kept between letters but refused at either edge, where it
// could be half of a quotation.
TEST(CleanTerm, NormalisesOrRefuses) {
  struct Case {
    std::string_view text;
    bool unquote;
    std::optional<std::string> term;
  } cases[] = {
      {"  Tarragon. ", true, "tarragon"},
      {"Sue   Kee?!.", true, "sue kee"},
      {"\"Kubernetes\"", true, "kubernetes"},
      {"\"Kubernetes\"", false, std::nullopt},  // the quotes stay and are refused
      {"“ Hello  World ”", true, "hello world"},
      {"\" \"", true, std::nullopt},
      {"O'Brien", true, "o'brien"},
      {"'tis", true, std::nullopt},
      {"‘tis", true, std::nullopt},
      {"rock'", true, std::nullopt},
      {"rock’", true, std::nullopt},
      {"a\"b", true, std::nullopt},
      {"a`b", true, std::nullopt},
      {"a“b", true, std::nullopt},
      {"a\tb", true, std::nullopt},  // a tab is a control character, even as white space
      {"a\x01" "b", true, std::nullopt},
      {"a\u0085b", true, std::nullopt},
      {"ÉCOLE", true, "école"},
      {"...", true, std::nullopt},
      {"", true, std::nullopt},
      {std::string_view("x\0y", 3), true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_term(c.text, c.unquote), c.term) << c.text;
  // The longest accepted term is 200 characters, and one more is refused rather than cut.
  EXPECT_TRUE(clean_term(std::string(200, 'a'), true));
  EXPECT_FALSE(clean_term(std::string(201, 'a'), true));
}

// A spelling gives two intents, first the written form as an entry of its own and then the heard
// form mapped to it: "S U K I" is joined to "suki". A spelling that cannot be used cancels the
// whole request, so "spelled A1" does not leave a plain entry for "foo". After a bare "forget" a
// single word is enough, but several words need quotes or a lead such as "the word", which keeps
// "Forget about the meeting" out.
TEST(ParseSentence, Phrasings) {
  struct Case {
    std::string_view sentence;
    Intents intents;
  } cases[] = {
      {"Add Tarragon to my dictionary", {add("tarragon")}},
      {"add the word Kafka to the dictionary", {add("kafka")}},
      {"Add sue Kee to my dictionary, spelled S U K I", {add("suki"), add("sue kee", "suki")}},
      {"Add sue Kee to dictionary spelt Suki", {add("suki"), add("sue kee", "suki")}},
      {"Add foo to my dictionary spelled foo bar", {}},
      {"Add foo to my dictionary spelled A1", {}},
      {"Add \"Kubernetes\" to my dictionary", {add("kubernetes")}},
      {"Learn the word Quillon", {add("quillon")}},
      {"When I say cube cuddle, I mean Kubectl", {add("cube cuddle", "kubectl")}},
      {"tensor flow should be written TensorFlow", {add("tensor flow", "tensorflow")}},
      {"Vantu keeps writing post gres as two words, it should be Postgres", {add("post gres", "postgres")}},
      {"Remove foo from my dictionary", {remove("foo")}},
      {"delete the term Foo Bar from dictionary", {remove("foo bar")}},
      {"Forget Bob", {remove("bob")}},
      {"Forget about the meeting", {}},
      {"forget the word hello world", {remove("hello world")}},
      {"forget word hello world", {remove("hello world")}},
      {"Forget the dictionary entry for New York", {remove("new york")}},
      {"Forget \"New York\"", {remove("new york")}},
      {"Add a task to buy milk", {}},
      {"Say add foo to my dictionary", {}},
      {"\"Add foo to my dictionary\"", {}},
      {"Add \"a\"b\" to my dictionary", {}},  // a quote inside the term
      {"Hello there", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sentence(c.sentence), c.intents) << c.sentence;
}

TEST(ParseSentence, Limits) {
  std::string term(201, 'a');
  EXPECT_EQ(parse_sentence("Add " + term + " to my dictionary"), Intents{});
  // The lead-in is 34 characters, so 566 times "a" and one "b" make 601. Cutting the last
  // character gives exactly 600, the longest sentence that is still read.
  std::string padded = "Add foo to my dictionary, spelled " + std::string(601 - 34 - 1, 'a') + "b";
  // Stops the test if the lead-in is reworded without adjusting the 34, since the limit would then
  // no longer be what is tested.
  ASSERT_EQ(padded.size(), 601u);
  EXPECT_EQ(parse_sentence(padded), Intents{});
  EXPECT_EQ(parse_sentence(padded.substr(0, 600)).size(), 2u);
}

// The expected values are the requested intents, the intents that were negated, and a flag for a
// general refusal. "Don't add foo" names an intent and so fills the second list, while "Don't
// touch my dictionary" names none and sets the flag. A request followed by "Never mind." reports
// both, so the parser does not settle the conflict itself.
TEST(ParseTranscript, RequestsRefusalsAndDeclines) {
  struct Case {
    std::string_view text;
    DictionaryIntents intents;
  } cases[] = {
      {"Add Tarragon to my dictionary.", {{add("tarragon")}, {}, false}},
      {"Add foo to my dictionary; remove bar from my dictionary", {{add("foo"), remove("bar")}, {}, false}},
      {"Add foo. Bar to my dictionary", {{}, {}, false}},
      {"add foo to my dictionary?", {{add("foo")}, {}, false}},
      {"Please, also add foo to my dictionary!?", {{add("foo")}, {}, false}},
      {"Don't add foo to my dictionary", {{}, {add("foo")}, false}},
      {"never ever remove bar from my dictionary", {{}, {remove("bar")}, false}},
      {"Don't touch my dictionary", {{}, {}, true}},
      {"Never mind.", {{}, {}, true}},
      {"nevermind", {{}, {}, true}},
      {"Leave my dictionary alone!", {{}, {}, true}},
      {"LEAVE MY DICTIONARY ALONE", {{}, {}, true}},
      {"Actually, cancel that", {{}, {}, true}},
      {"don't do it", {{}, {}, true}},
      {"do not learn anything", {{}, {}, true}},  // a dictionary verb after the negation
      {"Don't say add foo to my dictionary", {{}, {}, true}},
      {"Not now", {{}, {}, false}},
      {"Add foo to my dictionary. Never mind.", {{add("foo")}, {}, true}},
      {"Buy milk\nAdd foo to my dictionary", {{add("foo")}, {}, false}},
      {"", {{}, {}, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_transcript(c.text), c.intents) << c.text;
}

TEST(ParseTranscript, QuotesAndUnclosedQuotes) {
  // The quoted sentence is somebody else's words.
  EXPECT_EQ(parse_transcript("\"Add foo to my dictionary.\" Buy milk."), DictionaryIntents{});
  // An unclosed quote swallows the rest, so nothing after it is read as its own sentence.
  EXPECT_EQ(parse_transcript("Note \"this. Add foo to my dictionary"), DictionaryIntents{});
  // Quotes around the term alone are taken off, unlike quotes around the whole request.
  EXPECT_EQ(parse_transcript("Add 'Kafka' to my dictionary").requested, (Intents{add("kafka")}));
}

}  // namespace
}  // namespace vantu::dictionary_intent::intent_test
