#include "core/language/dictionary_intent_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace vantu::dictionary_intent::filter_test {
namespace fake {

// Stand-ins with the shape the filter relies on: a few action kinds, and
// intents that accept a dictionary action only for a requested heard term.
struct Action {
  std::string type;
  std::string heard;
  std::optional<std::string> written;
  bool operator==(const Action&) const = default;
};

struct Intents {
  std::set<std::string> requested;
};

bool action_is_requested(const Intents& intents, const Action& action) {
  if (action.type != "add_dictionary" && action.type != "remove_dictionary") return true;
  return intents.requested.contains(action.heard);
}

}  // namespace fake

namespace {

using fake::Action;
using Actions = std::vector<Action>;

TEST(RetainRequestedActions, TakesOutOnlyUnrequestedDictionaryActionsInOrder) {
  fake::Intents intents{{"Kubernetes"}};
  Action create{"create_task", "", std::nullopt};
  Action unasked{"add_dictionary", "Kafka", "Kafka"};
  Action asked{"add_dictionary", "Kubernetes", "Kubernetes"};
  Action unasked_removal{"remove_dictionary", "Rust", std::nullopt};
  Action complete{"complete_task", "", std::nullopt};

  Actions actions{create, unasked, asked, unasked_removal, complete};
  Actions removed{Action{"earlier", "", std::nullopt}};
  retain_requested_actions(actions, intents, removed);

  EXPECT_EQ(actions, (Actions{create, asked, complete}));
  // Appended after what the list held, whole and in the order they stood.
  EXPECT_EQ(removed, (Actions{Action{"earlier", "", std::nullopt}, unasked, unasked_removal}));
}

TEST(RetainRequestedActions, EmptyAndAllKeptListsStayAsTheyAre) {
  fake::Intents intents{{"Kafka"}};
  Actions empty;
  Actions removed;
  retain_requested_actions(empty, intents, removed);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(removed.empty());

  Actions kept{{"create_task", "", std::nullopt}, {"add_dictionary", "Kafka", std::nullopt}};
  Actions before = kept;
  retain_requested_actions(kept, intents, removed);
  EXPECT_EQ(kept, before);
  EXPECT_TRUE(removed.empty());
}

}  // namespace
}  // namespace vantu::dictionary_intent::filter_test
