/*
 * Checks the guard from the user's sentence to the result, with the real parser and phrase table
 * behind it. Small builders make actions and answers, and the cases then follow the guard's own
 * layers: joining answers to the transcript, covers, filtering an answer, and the question with
 * its options. Expected English questions are written out in full, so rewording the phrase table's
 * English fallback breaks them. One case feeds the options back through the filter to show that
 * they are understood as a request and a refusal.
 */
#include "core/language/dictionary_intent_guard.h"

#include <gtest/gtest.h>

#include "core/store/action_json.h"
#include "core/language/guard_phrases.h"

namespace vantu::dictionary_intent {
namespace {

using store::Action;
using Actions = std::vector<Action>;

// Leaving out the second argument means no spelling at all, which the guard treats differently
// from a spelling that differs from the heard term.
Action add(std::string heard, std::optional<std::string> written = std::nullopt) {
  return Action::AddDictionary{std::move(heard), std::move(written)};
}
Action remove(std::string heard) { return Action::RemoveDictionary{std::move(heard)}; }
Action task(std::string title) { return Action::CreateTask{.project = "Inbox", .title = std::move(title)}; }

using Answer = prompt::LlmResponse;

Answer answer_of(Actions actions, std::optional<std::string> summary, std::optional<std::string> reply) {
  Answer answer;
  answer.actions = std::move(actions);
  answer.summary = std::move(summary);
  answer.reply = std::move(reply);
  return answer;
}

// Changes the answer in place and returns what was taken out, so tests can check both sides of the
// split.
Actions skip(std::string_view text, Answer& answer) { return skip_unrequested_dictionary_changes(text, answer); }

// The shape of a recorded answer: the question it answers and the answer.
struct AnswerPair {
  std::string id;
  std::string answer;
};

TEST(TranscriptWithAnswers, OneAnswerALine) {
  EXPECT_EQ(transcript_with_answers("Add foo", std::vector<AnswerPair>{}), "Add foo");
  // The empty second answer still adds its line break, hence the newline at the end.
  EXPECT_EQ(transcript_with_answers("Add foo", std::vector<AnswerPair>{{"q1", "a"}, {"q2", ""}}), "Add foo\na\n");
}

TEST(Covers, ComparesNormalisedTerms) {
  // Two intents come out of this text: tarragon without a spelling, and cube cuddle written
  // kubectl. Each row below is held against both, so a row fails when its kind, term or spelling
  // matches neither.
  auto intents = parse_transcript("Add Tarragon to my dictionary. When I say cube cuddle I mean kubectl");
  struct Case {
    Action action;
    bool covered;
  } cases[] = {
      {task("Buy milk"), true},
      {add("Tarragon"), true},
      {add("  TARRAGON. "), true},
      {add("Tarragon", "  "), true},  // a blank spelling is no spelling
      {add("tarragon", "Taragon"), false},
      {add("Cube Cuddle", "Kubectl"), true},
      {add("cube cuddle"), false},
      {add("\"Tarragon\""), false},  // action terms are not unquoted
      {add("Tarragon", "\"x\""), false},
      {remove("tarragon"), false},
      {add("basil"), false},
  };
  // The second check keeps the name used by the filter template in step with covers. The JSON dump
  // shows which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(covers(intents, c.action), c.covered) << store::action_to_value(c.action).dump();
    EXPECT_EQ(action_is_requested(intents, c.action), c.covered);
  }
}

TEST(Covers, RefusalsAndDeclinesWin) {
  // The request comes first and the refusal second, yet the refusal decides.
  auto refused = parse_transcript("Add foo to my dictionary. Don't add foo to my dictionary");
  EXPECT_FALSE(covers(refused, add("foo")));
  // No sentence mentions bar, so this removal fails for lack of a request and not because of the
  // refusal of foo.
  EXPECT_FALSE(covers(refused, remove("bar")));
  auto declined = parse_transcript("Add foo to my dictionary. Never mind.");
  EXPECT_FALSE(covers(declined, add("foo")));
  // A decline reaches dictionary actions only; covers lets a task through before it looks at the
  // decline.
  EXPECT_TRUE(covers(declined, task("Buy milk")));
}

TEST(SkipUnrequested, RemovesAndSaysSo) {
  // The term was requested but the spelling "Taragon" was not, so the whole action goes rather
  // than just its spelling.
  Answer answer = answer_of({add("tarragon", "Taragon")}, "Added tarragon.", "Done!");
  Actions removed = skip("Add tarragon to my dictionary", answer);
  EXPECT_EQ(removed, (Actions{add("tarragon", "Taragon")}));
  EXPECT_TRUE(answer.actions.empty());
  EXPECT_EQ(answer.summary, "Unrequested dictionary changes were skipped.");
  EXPECT_EQ(answer.reply, "Unrequested dictionary changes were skipped.");

  // With no summary to begin with, the notice is still set, but a missing reply stays missing.
  Answer no_reply = answer_of({remove("foo")}, std::nullopt, std::nullopt);
  skip("Buy milk", no_reply);
  EXPECT_EQ(no_reply.summary, "Unrequested dictionary changes were skipped.");
  EXPECT_EQ(no_reply.reply, std::nullopt);
}

TEST(SkipUnrequested, CoveredActionsStayAndLoseAnEchoedSpelling) {
  Answer answer = answer_of({add("Tarragon")}, "Added.", std::nullopt);
  EXPECT_TRUE(skip("Add Tarragon to my dictionary", answer).empty());
  EXPECT_EQ(answer.actions, (Actions{add("Tarragon")}));
  EXPECT_EQ(answer.summary, "Added.");

  // The spoken spelling repeats the term, so the addition is covered first and then loses its
  // written form. Nothing was removed, so the absent summary stays absent.
  Answer echoed = answer_of({add("Tarragon", "Tarragon")}, std::nullopt, std::nullopt);
  EXPECT_TRUE(skip("Add Tarragon to my dictionary, spelled Tarragon", echoed).empty());
  EXPECT_EQ(echoed.actions, (Actions{add("Tarragon")}));
  EXPECT_EQ(echoed.summary, std::nullopt);
}

TEST(SkipUnrequested, KeepsOrderAndTouchesNothingWithoutDictionaryActions) {
  // "Never mind." would turn dictionary changes down, but a list without dictionary actions
  // returns before the text is parsed.
  Answer plain = answer_of({task("A"), task("B")}, "Two tasks.", std::nullopt);
  EXPECT_TRUE(skip("Never mind.", plain).empty());
  EXPECT_EQ(plain.actions, (Actions{task("A"), task("B")}));
  EXPECT_EQ(plain.summary, "Two tasks.");

  // Refused actions stand on both sides of the kept foo, which shows that the kept and the removed
  // list each hold their original order.
  Answer mixed = answer_of({task("A"), add("kafka"), add("foo"), remove("bar"), task("B")}, std::nullopt, std::nullopt);
  Actions removed = skip("Add foo to my dictionary", mixed);
  EXPECT_EQ(mixed.actions, (Actions{task("A"), add("foo"), task("B")}));
  EXPECT_EQ(removed, (Actions{add("kafka"), remove("bar")}));

  Actions refused{add("foo")};
  EXPECT_EQ(extract_unrequested_dictionary_actions("Don't add foo to my dictionary", refused), (Actions{add("foo")}));
}

TEST(DictionaryQuestion, AddQuestionShowsTheActionsSpelling) {
  const std::string text = "Add tarragon to my dictionary";
  auto question = dictionary_question(text, Actions{add("tarragon", "Taragon")}, std::nullopt);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->question,
            "I wasn't sure you were asking me to change your dictionary. Do you want \"tarragon\", written \"Taragon\" "
            "added to it?");
  EXPECT_EQ(question->options,
            (std::vector<std::string>{"Add tarragon to my dictionary", "Leave my dictionary alone"}));
  EXPECT_EQ(question->id, "dictionary-intent");

  // The action's heard differs byte for byte from the intent's term: no spelling.
  auto capitalised = dictionary_question(text, Actions{add("Tarragon", "Taragon")}, std::nullopt);
  ASSERT_TRUE(capitalised);
  EXPECT_EQ(capitalised->question,
            "I wasn't sure you were asking me to change your dictionary. Do you want \"tarragon\" added to it?");
}

TEST(DictionaryQuestion, IntentSpellingAndLanguage) {
  auto spelled = dictionary_question("Add sue Kee to my dictionary, spelled S U K I", Actions{add("suki")}, "en");
  ASSERT_TRUE(spelled);
  // The first requested add intent is the spelling itself, which has no written term.
  EXPECT_EQ(spelled->question,
            "I wasn't sure you were asking me to change your dictionary. Do you want \"suki\" added to it?");

  // The action's term x plays no part: the only add intent supplies both the term and the spelling
  // shown.
  auto written = dictionary_question("When I say cube cuddle I mean kubectl", Actions{add("x")}, std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->question,
            "I wasn't sure you were asking me to change your dictionary. Do you want \"cube cuddle\", written "
            "\"kubectl\" added to it?");
  EXPECT_EQ(written->options.front(), "Add cube cuddle to my dictionary");

  // A spelling equal but for ASCII case is no spelling.
  auto same = dictionary_question("Add tarragon to my dictionary", Actions{add("tarragon", "TARRAGON")}, "en");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->question.find("written"), std::string::npos);

  // The regional code de-AT gets the German phrases. The expected text is built from the table
  // under "de", so the test checks the choice of language and the filled-in terms, not the German
  // wording.
  auto german = dictionary_question("Add tarragon to my dictionary", Actions{add("tarragon", "Taragon")}, "de-AT");
  ASSERT_TRUE(german);
  EXPECT_EQ(german->question,
            guard_phrases::render_question(
                "de", "dictionary_prefix", "dictionary_add_question",
                {{"heard", "tarragon"},
                 {"spelling", guard_phrases::render("de", "dictionary_spelling", {{"written", "Taragon"}})}}));
  EXPECT_TRUE(is_dictionary_question(german->question));
  // The options stay English: they are read back as requests.
  EXPECT_EQ(german->options.back(), "Leave my dictionary alone");
}

TEST(DictionaryQuestion, AsksAboutTheFirstDictionaryActionOnly) {
  // The task is passed over and the removal of basil is the first dictionary action, so it sets
  // the kind of question; thyme is never looked at.
  auto question = dictionary_question("Add basil to my dictionary",
                                      Actions{task("A"), remove("basil"), add("thyme")}, std::nullopt);
  ASSERT_TRUE(question);
  // Only an add was requested; the remove question is about its term.
  EXPECT_EQ(question->question,
            "I wasn't sure you were asking me to change your dictionary. Do you want \"basil\" taken out of it?");
  EXPECT_EQ(question->options,
            (std::vector<std::string>{"Remove basil from my dictionary", "Leave my dictionary alone"}));

  // The removal request is preferred although the addition was stated first, because its kind
  // matches the action's. The action's own term x is not shown.
  auto same_kind = dictionary_question("Add basil to my dictionary. Remove sage from my dictionary",
                                       Actions{remove("x")}, std::nullopt);
  ASSERT_TRUE(same_kind);
  EXPECT_EQ(same_kind->options.front(), "Remove sage from my dictionary");
}

TEST(DictionaryQuestion, NoneWithoutRequestOrDictionaryAction) {
  EXPECT_FALSE(dictionary_question("Buy milk", Actions{remove("foo")}, std::nullopt));
  // The reply is built from the question, so without a question there is no reply either.
  EXPECT_FALSE(left_alone_reply("Buy milk", Actions{remove("foo")}));
  EXPECT_FALSE(dictionary_question("Add foo to my dictionary", Actions{task("A")}, std::nullopt));
}

TEST(DictionaryQuestion, OptionsReadBackAsTheirIntents) {
  const std::string transcript = "Add tarragon to my dictionary";
  Actions actions{add("tarragon", "Taragon")};
  auto question = dictionary_question(transcript, actions, std::nullopt);
  ASSERT_TRUE(question);

  // Answering with the first option asks for exactly what was shown.
  auto asked = transcript_with_answers(transcript, std::vector<AnswerPair>{{question->question, question->options[0]}});
  Actions again{add("tarragon")};
  EXPECT_TRUE(extract_unrequested_dictionary_actions(asked, again).empty());
  EXPECT_EQ(again, (Actions{add("tarragon")}));

  // The second turns every dictionary change down.
  auto left = transcript_with_answers(transcript, std::vector<AnswerPair>{{question->question, question->options[1]}});
  Actions refused{add("tarragon")};
  EXPECT_EQ(extract_unrequested_dictionary_actions(left, refused).size(), 1u);
  EXPECT_TRUE(refused.empty());
}

TEST(LeftAloneReply, NamesTheFirstOption) {
  // Only the request is quoted; the spelling "Taragon" that the answer proposed does not appear in
  // the reply.
  EXPECT_EQ(left_alone_reply("Add tarragon to my dictionary", Actions{add("tarragon", "Taragon")}),
            "I left your dictionary alone - I wasn't sure you were asking me to change it. Say \"Add tarragon to my "
            "dictionary\" if you want it.");
}

TEST(IsDictionaryQuestion, AnyLanguagesPrefix) {
  // Goes through the languages the table lists, so a newly added one is covered without changing
  // the test.
  for (auto code : guard_phrases::languages()) {
    EXPECT_TRUE(is_dictionary_question(std::string(guard_phrases::phrase(code, "dictionary_prefix")) + " ...")) << code;
  }
  // The question's ending alone is not enough; recognition depends on the prefix at the start.
  EXPECT_FALSE(is_dictionary_question("Do you want \"foo\" added to it?"));
}

}  // namespace
}  // namespace vantu::dictionary_intent
