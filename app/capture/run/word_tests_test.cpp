#include "app/capture/run/word_tests.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace word_tests_test {

struct Case {
  const char* text;
  bool want;
};

TEST(PastedContentTest, PhrasesNounsAndVerbsAroundADemonstrative) {
  const Case cases[] = {
      {"toothpaste", true},
      {"copy this link into my inbox", true},
      {"save this", true},
      {"save this for later", true},
      {"this is urgent", false},
      {"buy milk", false},
      {"what's on the screen right now", true},
      {"make a task from that email", true},
      {"remember that meeting tomorrow", false},
      {"add \"this\" link", true},
      {"look at THIS, the error output", true},
      {"this one two three four link", false},
      {"Turn that\u00a0into a task", true},
      {"", false},
      {"THE CLIPBOARD", true},
      {"SAVE THAT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(refers_to_pasted_content(c.text), c.want) << c.text;
}

TEST(ScreenTest, WordsThenPhrasesOfTheJoinedLine) {
  const Case cases[] = {
      {"Take a look at my Screen.", true},
      {"What is on the screenshot-thing?", true},
      {"Fix what I see in my editor", true},
      {"look at what I saw", false},
      {"Put the lamp in front of the door", false},
      {"Add the thing in front of me to my list", true},
      {"looking at thistles", true},
      {"Screenplay notes", false},
      {"what I'm seeing", false},
      {"what im seeing", true},
      {"SCREENSHOTS", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mentions_screen(c.text), c.want) << c.text;
}

TEST(ReviewTest, AsciiFoldedSubstrings) {
  const Case cases[] = {
      {"Tidying up the backlog", true},
      {"these look DUPLICATED", true},
      {"reorganização", false},
      {"RÉORGANISE", false},
      {"Go through my tasks and mark everything", true},
      {"buy milk", false},
  };
  for (const Case& c : cases) EXPECT_EQ(asks_to_review_list(c.text), c.want) << c.text;
}

}  // namespace word_tests_test
}  // namespace vantu::pipeline
