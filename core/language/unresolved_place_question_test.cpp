/*
 * Pins down when the place question is asked, how it reads, and where the answers end up. The
 * cases run against the real phrase finders and guard phrases, so a change of wording or of word
 * lists there can fail them here. Small builders make tasks and research requests; the carrying
 * tests then compare both the edited response and the returned record, since the two have to
 * agree.
 */
#include "core/language/unresolved_place_question.h"

#include <gtest/gtest.h>

namespace vantu::unresolved_place {
namespace {

using std::nullopt;
using Texts = std::vector<std::string>;
using Pairs = std::vector<AnsweredPair>;

// Details left out stay nullopt, which the carrying tests tell apart from an empty string. The
// project is fixed because the functions tested here do not read it.
store::Action task(std::string title, std::optional<std::string> details = nullopt) {
  store::Action::CreateTask created;
  created.project = "Inbox";
  created.title = std::move(title);
  created.details = std::move(details);
  return created;
}

// The default of no needs is what makes a request eligible for the place question; tests pass
// needs to block it or to see them cleared.
prompt::ResearchRequest request(std::string question, Texts needs = {}) {
  return prompt::ResearchRequest{std::move(question), std::move(needs)};
}

// Repeats the English prefix text by hand. It serves both as the expected output and as an earlier
// question that is_place_question must recognise.
constexpr std::string_view kPlacePrefixEn = "I need to know which area to search.";

TEST(UnresolvedPlaceQuestion, AsksOnlyForARequestThatNeedsNothingMore) {
  // This title holds no place phrase and no location, so the results below depend on the request
  // alone.
  std::vector<store::Action> actions = {task("Find coffee")};
  EXPECT_EQ(unresolved_place_question(actions, request("Coffee shops near my office"), {}), "near my office");
  EXPECT_EQ(unresolved_place_question(actions, request("Coffee shops near my office", {"location"}), {}), nullopt);
  EXPECT_EQ(unresolved_place_question(actions, nullopt, {}), nullopt);
  // "Soho" follows the first word, which removes the question from the candidates, and the task
  // title offers no phrase.
  EXPECT_EQ(unresolved_place_question(actions, request("Coffee shops in Soho"), {}), nullopt);
}

TEST(UnresolvedPlaceQuestion, ANamedPlaceAfterTheFirstWordTakesTheQuestionOut) {
  std::vector<store::Action> plain = {task("Book dinner")};
  EXPECT_EQ(unresolved_place_question(plain, request("Restaurants near my office in Lisbon"), {}), nullopt);
  // The tasks are still candidates.
  std::vector<store::Action> tagged = {task("Book dinner near home")};
  // "Lisbon" removes only the research question. The task is tagged by its title but has no
  // location line, so its title is searched next.
  EXPECT_EQ(unresolved_place_question(tagged, request("Restaurants near my office in Lisbon"), {}), "near home");
  // A capital first word is no place.
  EXPECT_EQ(unresolved_place_question(plain, request("Restaurants near my office"), {}), "near my office");
}

TEST(UnresolvedPlaceQuestion, LocationLinesSettleThePlace) {
  auto research = request("Coffee near my office");
  // The title tags the task and the address line locates it, so the check ends before the
  // candidates are searched.
  std::vector<store::Action> located = {task("Coffee near my office", "- Location: 12 Harbour Road")};
  EXPECT_EQ(unresolved_place_question(located, research, {}), nullopt);
  // A location line that is itself vague does not count.
  std::vector<store::Action> vague = {task("Coffee near my office", "- Location: near my office")};
  EXPECT_EQ(unresolved_place_question(vague, research, {}), "near my office");
  // Every place-tagged task needs its own line.
  std::vector<store::Action> one_of_two = {task("Coffee near my office", "- Location: Soho"), task("Lunch near home")};
  // The second task keeps the check going, yet the phrase comes from the research question, which
  // stands first among the candidates.
  EXPECT_EQ(unresolved_place_question(one_of_two, research, {}), "near my office");
  // Without place-tagged tasks, any task's location line will do.
  std::vector<store::Action> untagged = {task("Coffee"), task("Lunch", "- Location: Soho")};
  EXPECT_EQ(unresolved_place_question(untagged, research, {}), nullopt);
}

TEST(UnresolvedPlaceQuestion, TheSecondFinderComesLast) {
  std::vector<store::Action> none;
  // The first finder has nothing for "your area", so this result can come only from the second
  // pass.
  EXPECT_EQ(unresolved_place_question(none, request("Things to do in your area"), {}), "your area");
  std::vector<store::Action> actions = {task("Things near home")};
  // The detector's phrase in a later candidate beats the second finder's in an earlier one.
  EXPECT_EQ(unresolved_place_question(actions, request("Things to do in your area"), {}), "near home");
}

TEST(UnresolvedPlaceQuestion, NamesAlreadyGivenAfterAPlaceQuestion) {
  std::vector<store::Action> actions = {task("Find pubs")};
  // The lower-case "camden" is deliberate: capitalised, it would take the question out as a named
  // place and the answers would not be what decides.
  auto research = request("Pubs near my office in camden");
  Pairs where = {{"Where should I look?", "Camden"}};
  EXPECT_EQ(unresolved_place_question(actions, research, where), nullopt);
  // Recognised by its prefix rather than as a general where question. "CAMDEN" still matches
  // "camden" because both sides are lowered.
  Pairs own = {{std::string(kPlacePrefixEn) + " Which town or area should I look in?", "CAMDEN town"}};
  EXPECT_EQ(unresolved_place_question(actions, research, own), nullopt);
  // Not asked about a place: the answer's names do not count.
  Pairs other = {{"How many people?", "Camden"}};
  EXPECT_EQ(unresolved_place_question(actions, research, other), "near my office");
  // Asked, but the name is nowhere in the texts.
  Pairs elsewhere = {{"Which town?", "Soho"}};
  EXPECT_EQ(unresolved_place_question(actions, research, elsewhere), "near my office");
}

TEST(PlaceQuestionText, QuotesThePhraseTheUserSaid) {
  // No language given renders the English form, and the quote keeps the phrase's own lower case
  // although the transcript shouts it.
  EXPECT_EQ(place_question_text("near my office", "find a coffee shop NEAR MY OFFICE", nullopt),
            std::string(kPlacePrefixEn) + " You said \"near my office\" - which town or area should I look in?");
  EXPECT_EQ(place_question_text("near my office", "find a coffee shop", "en"),
            std::string(kPlacePrefixEn) + " Which town or area should I look in?");
  // A regional tag gets the German phrases. The transcript lacks the phrase, so this is the plain
  // form.
  std::string german = place_question_text("near my office", "coffee", "de-AT");
  EXPECT_TRUE(german.starts_with("Ich muss wissen, in welcher Gegend ich suchen soll.")) << german;
  EXPECT_TRUE(is_place_question(german));
  // "x" occurs in the transcript "x", so this covers the quoted form: the prefix is recognised
  // there too.
  EXPECT_TRUE(is_place_question(place_question_text("x", "x", "ja")));
  // Same words, but the prefix comparison minds the case of the first letter.
  EXPECT_FALSE(is_place_question("i need to know which area to search."));
  EXPECT_FALSE(is_place_question("Where should I look?"));
}

TEST(TermMentioned, SubstringsAndNumberWords) {
  struct Case {
    std::string_view term, text;
    bool mentioned;
  } cases[] = {
      {"three", "a table for 3", true},
      {"3", "three of us", true},
      {"Lisbon", "flights to lisbon", true},
      {"one", "10 people", true},  // a plain substring of the digits
      {"\u00C9vora", "trip to \u00E9VORA", true},
      {"Lisbon", "Porto", false},
      {"thirteen", "13", false},
      {"12", "twelve", true},
  };
  for (const auto& c : cases) EXPECT_EQ(term_mentioned(c.term, c.text), c.mentioned) << c.term << " / " << c.text;
}

TEST(CarryPlaceAnswers, IntoTheTaskAndTheQuestion) {
  prompt::LlmResponse answer;
  answer.actions = {task("Book dinner")};
  // The need is there to be cleared: once "Lisbon" has been carried it moves to dropped_needs, the
  // third field of the expected record.
  answer.research = request("Restaurants near my office", {"location"});
  Pairs answered = {{std::string(kPlacePrefixEn), "Lisbon"}};
  CarriedAnswers carried = carry_place_answers(answer, answered);
  EXPECT_EQ(answer.actions[0].get_if<store::Action::CreateTask>()->details, "- You said: Lisbon");
  EXPECT_EQ(answer.research->question, "Restaurants near my office, Lisbon");
  EXPECT_EQ(answer.research->needs, Texts{});
  EXPECT_EQ(carried, (CarriedAnswers{{"Lisbon"}, {"Lisbon"}, {"location"}, {}}));
}

TEST(CarryPlaceAnswers, DropsTheVagueLocationLineOnceANameIsGiven) {
  prompt::LlmResponse answer;
  answer.actions = {task("Book dinner", "- Location: near my office\n- Guests: 4")};
  Pairs answered = {{"Which town?", "Camden"}};
  CarriedAnswers carried = carry_place_answers(answer, answered);
  // The answer is appended as a third line first, then the filter takes out the location line,
  // leaving the guests line on top.
  EXPECT_EQ(answer.actions[0].get_if<store::Action::CreateTask>()->details, "- Guests: 4\n- You said: Camden");
  // Without a research request nothing goes into the question and no needs are dropped.
  EXPECT_EQ(carried, (CarriedAnswers{{"Camden"}, {}, {}, {"- Location: near my office"}}));

  // Only a value that is wholly vague goes.
  prompt::LlmResponse partly;
  partly.actions = {task("Book dinner", "- Location: Lisbon, near my office")};
  // The same "Camden" answer sets off the filter again, so the line stays because of its value and
  // not because the filter was idle.
  carried = carry_place_answers(partly, answered);
  EXPECT_EQ(partly.actions[0].get_if<store::Action::CreateTask>()->details,
            "- Location: Lisbon, near my office\n- You said: Camden");
  EXPECT_EQ(carried.removed_lines, Texts{});
}

TEST(CarryPlaceAnswers, WhichAnswersAndTasksAreTouched) {
  // A task that mentions every term (3 for "three") is passed over for the next one.
  prompt::LlmResponse answer;
  answer.actions = {task("Dinner in Camden for 3"), task("Drinks", "Party of 3")};
  // The blank third answer is trimmed to nothing and must leave neither a line in the details nor
  // an entry in into_details.
  Pairs answered = {{"Where?", "Camden"}, {"How many?", "three"}, {"Anything else?", "  "}};
  CarriedAnswers carried = carry_place_answers(answer, answered);
  EXPECT_EQ(answer.actions[0].get_if<store::Action::CreateTask>()->details, nullopt);
  // Whether an answer is written goes by its words, not by its terms: "three" is not in the details.
  EXPECT_EQ(answer.actions[1].get_if<store::Action::CreateTask>()->details,
            "Party of 3\n- You said: Camden\n- You said: three");
  EXPECT_EQ(carried.into_details, (Texts{"Camden", "three"}));
  EXPECT_EQ(carried.into_question, Texts{});  // no research request
}

TEST(CarryPlaceAnswers, SkipsAnswersTheDetailsAlreadyHold) {
  prompt::LlmResponse answer;
  // The details end in a line feed, so the first answer must follow directly, with no blank line
  // between.
  answer.actions = {task("Book table", "near camden market\n")};
  // "Camden Market" is in the details; "yes we" has no significant words, so it is written all the same.
  Pairs answered = {{"Where?", "Camden Market"}, {"Ok?", "Yes we"}, {"Who?", "Sam"}};
  carry_place_answers(answer, answered);
  EXPECT_EQ(answer.actions[0].get_if<store::Action::CreateTask>()->details,
            "near camden market\n- You said: Yes we\n- You said: Sam");
}

TEST(CarryPlaceAnswers, TheSameTermTwiceIsAppendedTwice) {
  prompt::LlmResponse answer;
  // An empty question takes the first term without a leading comma; the second gets the separator.
  answer.research = request("");
  Pairs answered = {{"Where?", "Soho"}, {"Where exactly?", "Soho"}};
  CarriedAnswers carried = carry_place_answers(answer, answered);
  EXPECT_EQ(answer.research->question, "Soho, Soho");
  EXPECT_EQ(carried.into_question, (Texts{"Soho", "Soho"}));
  // Terms were carried, but the needs were empty from the start, so there is nothing to report.
  EXPECT_EQ(carried.dropped_needs, Texts{});
}

TEST(CarryPlaceAnswers, NothingToCarry) {
  // Takes the response by value, so one case cannot leak edits into the next, and compares the
  // whole response as well as the returned record.
  auto untouched = [](prompt::LlmResponse answer, const Pairs& answered) {
    prompt::LlmResponse before = answer;
    EXPECT_TRUE(carry_place_answers(answer, answered).empty());
    EXPECT_EQ(answer, before);
  };
  prompt::LlmResponse answer;
  answer.actions = {task("Book dinner")};
  // The need is present so that clearing it by mistake would show up in the comparison.
  answer.research = request("Restaurants near my office", {"location"});
  untouched(answer, {});                           // no answers
  untouched(answer, {{"Is that right?", "yes"}});  // no terms
  prompt::LlmResponse asks = answer;
  asks.clarifications.push_back({"unresolved-place", "Where?", {}});
  untouched(asks, {{"Where?", "Lisbon"}});  // the answer asks again
  prompt::LlmResponse mentioned = answer;
  mentioned.actions = {task("Book dinner in Lisbon")};
  mentioned.research = request("Restaurants in Lisbon", {"location"});
  untouched(mentioned, {{"Where?", "Lisbon"}});  // everything already says it
}

TEST(KeepDetailsLine, DropsOnlyWhollyVagueValues) {
  struct Case {
    std::string_view line;
    bool kept;
  } cases[] = {
      {"- Location: near my office", false},
      {"  \u2022 location:  Near My Office  ", false},
      {"near my office", false},
      {"- You said: near my office", true},  // the label has a space: the whole text is the value
      {"- Location: Lisbon, near my office", true},
      {"- Guests: 4", true},
      {"", true},
  };
  for (const auto& c : cases) {
    std::optional<std::string> captured;
    EXPECT_EQ(keep_details_line(c.line, captured), c.kept) << c.line;
    // A line is captured exactly when it is dropped, given an empty captured to begin with.
    EXPECT_EQ(captured.has_value(), !c.kept) << c.line;
  }
  // Starts filled, as after an earlier dropped line: the next vague line must still go, without
  // replacing it.
  std::optional<std::string> captured = "- Location: at home";
  EXPECT_FALSE(keep_details_line("- Location: near home", captured));
  EXPECT_EQ(captured, "- Location: at home");  // the first line dropped stays
}

}  // namespace
}  // namespace vantu::unresolved_place
