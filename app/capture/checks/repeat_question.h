// The how-often question: a task whose repeat rule no reader can parse is not
// guessed at; the user is asked how often it should repeat, with the fixed
// options of the guard phrase table, and a "Don't repeat" answer (in any
// language) files the task once in every later round of the capture.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/actions.h"
#include "core/language/reminders_correction.h"

namespace vantu::repeat_question {

// (id, title) of a task the organizer was shown.
using ShownTask = reminders::correction::WindowPair;
// (question text, answer text) of an earlier round of the capture.
using AnsweredPair = std::pair<std::string, std::string>;

struct Question {
  std::string question;
  std::vector<std::string> options;  // the repeat options' labels, in table order
  bool operator==(const Question&) const = default;
};

struct HowOften {
  std::vector<Question> questions;     // in action order, no two with the same text
  std::vector<std::string> declined;   // titles whose rule was dropped, each once
};

// Clears the repeat of every create_task / update_task whose how-often
// question the user answered with the no-rule option, and lists a question
// for each other unreadable rule nobody has answered about yet.
HowOften ask_how_often(std::span<store::Action> actions, std::span<const AnsweredPair> answers,
                       std::optional<std::string_view> language, std::span<const ShownTask> shown);

// The title a how-often question names, in any language of the phrase table
// (not trimmed), or none for any other text.
std::optional<std::string> title_from_question(std::string_view question);

// Equal after trimming white space and lower-casing both.
bool same_title(std::string_view a, std::string_view b);

}  // namespace vantu::repeat_question
