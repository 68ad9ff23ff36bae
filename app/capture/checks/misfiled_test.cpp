/*
 * Checks the misfiled-project guard on small action lists: when a finding arises, what it holds,
 * how its question reads and which words make up a name. The creates helper builds the actions, so
 * the cases differ only in the text and the projects filed.
 */
#include "app/capture/checks/misfiled.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace guard_misfiled_test {

std::vector<store::Action> creates(std::initializer_list<std::string_view> projects) {
  std::vector<store::Action> out;
  for (auto p : projects) out.push_back(store::Action::CreateTask{.project = std::string(p), .title = "Buy seeds"});
  return out;
}

TEST(MisfiledProject, AskedWhenTheModelFiledElsewhere) {
  constexpr std::string_view kWords = "Add a task to the project called garden tools";
  auto found = find_misfiled_project(kWords, creates({"Home"}));
  ASSERT_TRUE(found);
  // The finding holds two spellings: the name lower-cased from the text, the project with the
  // action's own capital.
  EXPECT_EQ(*found, (MisfiledProject{"garden tools", "Home"}));
  EXPECT_EQ(word_misfiled_project_question(found->named, found->filed, "en"),
            (GuardQuestion{"I couldn't find a project called \"garden tools\".",
                           {"Create project 'garden tools'", "File under: Home", "Skip"}}));

  EXPECT_FALSE(find_misfiled_project(kWords, creates({"Garden Tools"})));
  EXPECT_FALSE(find_misfiled_project(kWords, creates({"Home", "Garden Tools"})));  // one create is where it was said
  EXPECT_FALSE(find_misfiled_project(kWords, {}));
  // Completing a task files nothing, so the filed list stays empty and the spoken name raises no
  // question.
  std::vector<store::Action> completes{store::Action::CompleteTask{.task_id = "t1"}};
  EXPECT_FALSE(find_misfiled_project(kWords, completes));
  // No "project named" or "project called" occurs here, so no name is read although a garden list
  // is mentioned.
  EXPECT_FALSE(find_misfiled_project("add seeds to my garden list", creates({"Home"})));
  // Two names, the model used one of them.
  EXPECT_FALSE(find_misfiled_project("the project called Garden or the project named Home", creates({"Home"})));
}

TEST(MisfiledProject, WhatTheNameIsMadeOf) {
  struct Case {
    std::string_view text;
    std::vector<std::string> names;
  };
  // Four words is the limit, so "five" is cut off. "called for" leaves an empty name, which is not
  // reported. "please" is no linking word and therefore joins "garden".
  const Case cases[] = {
      {"the project called garden for Saturday", {"garden"}},
      {"Projects NAMED one two three four five", {"one two three four"}},
      {"project about garden", {}},
      {"project called", {}},
      {"project called for", {}},
      {"in the project called \"Garden,\" please", {"garden please"}},
      {"project named tools. then more", {"tools. then more"}},
      {"project called Café Müller and project named Home", {"café müller", "home"}},
  };
  for (const Case& c : cases) EXPECT_EQ(named_projects(c.text), c.names) << c.text;
}

}  // namespace guard_misfiled_test
}  // namespace vantu::pipeline
