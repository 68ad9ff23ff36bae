// A clarification question the user has answered for a capture, as the
// guards see it when the capture is organized again: the question's text
// (by which a guard recognises its own earlier question) and the answer.
// Captures hand them oldest first.
#pragma once

#include <string_view>

namespace vantu::prompt {

struct AnsweredQuestion {
  std::string_view question;
  std::string_view answer;
};

}  // namespace vantu::prompt
