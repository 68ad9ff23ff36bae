// The dictionary-intent candidate filter: dictionary changes in the
// organizer's answer stay only when the user asked for them.
#pragma once

#include <utility>
#include <vector>

namespace vantu::dictionary_intent {

// Walks the actions once, in order. An action that
// `action_is_requested(intents, action)` accepts stays where it stood; any
// other leaves the list and is appended, whole, to `removed`, so the guard can
// tell the user what it skipped. Only dictionary actions are ever refused by
// that decision, so nothing else moves.
//
// A template over the action and intent types so that the decision is found
// beside the intents type (argument-dependent lookup).
template <class Action, class Intents>
void retain_requested_actions(std::vector<Action>& actions, const Intents& intents, std::vector<Action>& removed) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (action_is_requested(intents, std::as_const(actions[i]))) {
      if (kept != i) actions[kept] = std::move(actions[i]);
      ++kept;
    } else {
      removed.push_back(std::move(actions[i]));
    }
  }
  actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(kept), actions.end());
}

}  // namespace vantu::dictionary_intent
