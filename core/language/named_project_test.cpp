/*
 * Tests the matching of project names in free text, then the template that adds a count of open
 * tasks. The matching cases pair a sentence with a list of names and expect one stored name or
 * none.
 */
#include "core/language/named_project.h"

#include <gtest/gtest.h>

namespace vantu::named_project {
namespace {

using std::nullopt;

// Takes a vector so that the cases can write their names as a braced list, which a span parameter
// would not accept directly.
std::optional<std::string> match(std::string_view text, std::vector<std::string_view> names) {
  return match_project_name(text, names);
}

TEST(MatchProjectName, FindsTheNameAfterATriggerWord) {
  EXPECT_EQ(match("add milk to my list in the garden project", {"Work", "Garden Project"}), "Garden Project");
  EXPECT_EQ(match("add milk to my list in the garden project", {"garden-project"}), "garden-project");
  // "home" matches first, then the grown phrase "homeoffice" replaces it; the next line shows that
  // the order of names has no say.
  EXPECT_EQ(match("file it in home office", {"Home", "Home Office"}), "Home Office");
  EXPECT_EQ(match("file it in home office", {"Home Office", "Home"}), "Home Office");
  EXPECT_EQ(match("something from our Caf\u00E9 Crème list", {"cafe creme"}), "cafe creme");
  EXPECT_EQ(match("put it under a my the work", {"Work"}), "Work");
  EXPECT_EQ(match("notes inside of work", {"Work"}), "Work");  // "inside" and then "of" both trigger
}

// None covers two different outcomes: no phrase equals a name, or two names tie at the longest
// length.
TEST(MatchProjectName, NoneWhenNothingOrTwoNamesMatch) {
  EXPECT_EQ(match("in garden", {"Garden", "garden"}), nullopt);
  EXPECT_EQ(match("add garden tasks", {"Garden"}), nullopt);  // no trigger word
  EXPECT_EQ(match("in my garden", {"My Garden"}), nullopt);  // "my" is skipped
  EXPECT_EQ(match("in mygarden", {"My Garden"}), "My Garden");
  EXPECT_EQ(match("in cats or in dogs", {"Cats", "Dogs"}), nullopt);  // same length, two names
  EXPECT_EQ(match("in garden or in house", {"Garden", "House"}), "Garden");  // a shorter phrase changes nothing
  EXPECT_EQ(match("in the", {"The"}), nullopt);
  // "a" is skipped, so the phrases are b, bc, bcd and bcde; the fifth word is out of reach.
  EXPECT_EQ(match("in a b c d e f", {"bcdef"}), nullopt);  // phrases reach four words at most
  EXPECT_EQ(match("in a b c d e f", {"bcde"}), "bcde");
  EXPECT_EQ(match("in !!!", {"!!!"}), nullopt);  // an empty key matches nothing
  EXPECT_EQ(match("", {"Garden"}), nullopt);
}

TEST(MatchProjectName, LongerPhraseBeatsAnEarlierAmbiguity) {
  // "garden" ties two names at six letters, then "gardenshed" with ten wins and clears the tie.
  EXPECT_EQ(match("in garden, then in garden shed", {"Garden", "garden", "Garden Shed"}), "Garden Shed");
}

// Minimal rows with just the members that the template reads.
struct ProjectRow {
  std::string name;
};
struct TaskRow {
  std::string project_name;
  std::string status;
};

TEST(FindNamedProject, CountsOpenTasksOfTheNamedProject) {
  std::vector<ProjectRow> projects = {{"Work"}, {"Garden Project"}};
  std::vector<TaskRow> tasks = {{"Garden Project", "todo"},
                                {"Garden Project", "done"},
                                {"Garden Project", "in_progress"},
                                {"garden project", "todo"},  // names compare byte for byte here
                                {"Work", "todo"}};
  EXPECT_EQ(find_named_project("weed in the garden project", projects, tasks), (NamedProject{"Garden Project", 2}));
  EXPECT_EQ(find_named_project("weed the garden", projects, tasks), nullopt);
  // A project without tasks is still found, with a count of 0.
  EXPECT_EQ(find_named_project("in work", projects, std::vector<TaskRow>{}), (NamedProject{"Work", 0}));
}

}  // namespace
}  // namespace vantu::named_project
