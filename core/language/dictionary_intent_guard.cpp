/*
 * Judges each dictionary action against the intents parsed from the user's text, then either
 * strips what was not asked for or builds a question about it. Both routes start from
 * parse_transcript: skip_unrequested_dictionary_changes filters through
 * extract_unrequested_dictionary_actions down to covers, while dictionary_question picks an intent
 * to ask about and left_alone_reply reuses its first option. No state is kept between calls.
 * Filtering moves refused actions out of the list, so a question about them needs a list that
 * still holds them.
 */
#include "core/language/dictionary_intent_guard.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/language/dictionary_intent_filter.h"
#include "core/language/guard_phrases.h"
#include "shared/base/unicode.h"

namespace vantu::dictionary_intent {

namespace {

bool is_dictionary_action(const store::Action& action) {
  return action.is<store::Action::AddDictionary>() || action.is<store::Action::RemoveDictionary>();
}

// Anything that is not an addition comes out as Remove, so callers must first know that they hold
// a dictionary action.
DictionaryIntentKind kind_of(const store::Action& action) {
  return action.is<store::Action::AddDictionary>() ? DictionaryIntentKind::Add : DictionaryIntentKind::Remove;
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

}  // namespace

bool covers(const DictionaryIntents& intents, const store::Action& action) {
  std::string_view raw_heard;
  std::optional<std::string_view> raw_written;
  if (const auto* add = action.get_if<store::Action::AddDictionary>()) {
    raw_heard = add->heard;
    // A blank spelling counts as none, so "Tarragon" written "  " is compared like a plain
    // addition.
    if (add->written && !is_blank(*add->written)) raw_written = *add->written;
  } else if (const auto* remove = action.get_if<store::Action::RemoveDictionary>()) {
    raw_heard = remove->heard;
  } else {
    return true;
  }
  auto heard = clean_term(raw_heard, false);
  if (!heard) return false;
  std::optional<std::string> written;
  // An unusable spelling refuses the whole action; it does not fall back to the plain term.
  if (raw_written) {
    written = clean_term(*raw_written, false);
    if (!written) return false;
  }
  if (intents.declined) return false;
  const DictionaryIntentKind kind = kind_of(action);
  // A refusal is matched on kind and heard term only, so "don't add foo" blocks foo under whatever
  // spelling. It is checked before the requests, so it wins even when the same text also asks for
  // foo.
  for (const auto& refused : intents.refused) {
    if (refused.kind == kind && refused.heard == *heard) return false;
  }
  for (const auto& requested : intents.requested) {
    // Both sides must agree on the spelling, or both have none: a plain request for tarragon does
    // not cover tarragon written "taragon".
    if (requested.kind == kind && requested.heard == *heard && requested.written == written) return true;
  }
  return false;
}

void retain_covered(const DictionaryIntents& intents, std::vector<store::Action>& actions,
                    std::vector<store::Action>& removed) {
  // Argument-dependent lookup on DictionaryIntents leads the template to action_is_requested, and
  // so back to covers.
  retain_requested_actions(actions, intents, removed);
}

std::vector<store::Action> extract_unrequested_dictionary_actions(std::string_view text,
                                                                  std::vector<store::Action>& actions) {
  std::vector<store::Action> removed;
  if (std::ranges::none_of(actions, is_dictionary_action)) return removed;
  retain_covered(parse_transcript(text), actions, removed);
  // "Add X to my dictionary, spelled X": a spelling that only repeats the
  // heard word is no spelling.
  for (auto& action : actions) {
    // Runs after filtering, so covers has judged the spelling as the answer gave it. Only ASCII
    // case and outer spaces are ignored here.
    auto* add = action.get_if<store::Action::AddDictionary>();
    if (add && add->written && unicode::ascii_iequals(unicode::trim(*add->written), unicode::trim(add->heard))) {
      add->written.reset();
    }
  }
  return removed;
}

std::vector<store::Action> skip_unrequested_dictionary_changes(std::string_view text, prompt::LlmResponse& answer) {
  auto removed = extract_unrequested_dictionary_actions(text, answer.actions);
  // The summary is replaced even when other actions stay, since it may claim a change that was
  // just taken out.
  if (!removed.empty()) {
    answer.summary = std::string(kSkippedSummary);
    if (answer.reply) answer.reply = std::string(kSkippedSummary);
  }
  return removed;
}

std::optional<prompt::Clarification> dictionary_question(std::string_view text, std::span<const store::Action> actions,
                                                      std::optional<std::string_view> language) {
  const DictionaryIntents intents = parse_transcript(text);
  if (intents.requested.empty()) return std::nullopt;
  auto action = std::ranges::find_if(actions, is_dictionary_action);
  if (action == actions.end()) return std::nullopt;

  // Ask about the request of the action's own kind when there is one, else
  // about whatever the user did ask for.
  const DictionaryIntentKind kind = kind_of(*action);
  auto same_kind = std::ranges::find_if(intents.requested, [&](const auto& i) { return i.kind == kind; });
  // front() is valid because an empty request list has already returned.
  const DictionaryIntent& intent = same_kind != intents.requested.end() ? *same_kind : intents.requested.front();

  if (kind == DictionaryIntentKind::Remove) {
    return prompt::Clarification{
        std::string(kQuestionId),
        guard_phrases::render_question(language, "dictionary_prefix", "dictionary_remove_question",
                                       {{"heard", intent.heard}}),
        {fmt::format("Remove {} from my dictionary", intent.heard), std::string(kLeaveAloneOption)}};
  }

  const auto& add = *action->get_if<store::Action::AddDictionary>();
  std::optional<std::string_view> spelling;
  if (intent.written) {
    // Compared byte for byte: intent terms are lower-case, so an action for "Tarragon" does not
    // lend its spelling to the intent "tarragon".
    spelling = *intent.written;
  } else if (add.heard == intent.heard && add.written) {
    spelling = *add.written;
  }
  std::string spelling_text;
  if (spelling && !is_blank(*spelling) && !unicode::ascii_iequals(*spelling, intent.heard)) {
    spelling_text =
        guard_phrases::fill_placeholders(guard_phrases::phrase(language, "dictionary_spelling"), {{"written", *spelling}});
  }
  // Without a spelling, its placeholder is filled with empty text.
  return prompt::Clarification{
      std::string(kQuestionId),
      guard_phrases::render_question(language, "dictionary_prefix", "dictionary_add_question",
                                     {{"heard", intent.heard}, {"spelling", spelling_text}}),
      {fmt::format("Add {} to my dictionary", intent.heard), std::string(kLeaveAloneOption)}};
}

std::optional<std::string> left_alone_reply(std::string_view text, std::span<const store::Action> actions) {
  auto question = dictionary_question(text, actions, std::nullopt);
  if (!question) return std::nullopt;
  // The first option is the English request itself, so the user can repeat it word for word.
  return fmt::format(
      "I left your dictionary alone - I wasn't sure you were asking me to change it. Say \"{}\" if you want it.",
      question->options.front());
}

bool is_dictionary_question(std::string_view text) {
  return guard_phrases::starts_with_prefix(text, "dictionary_prefix");
}

}  // namespace vantu::dictionary_intent
