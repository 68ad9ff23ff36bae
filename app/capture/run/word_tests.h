// Three cheap tests of a transcript's words that decide what context a
// capture gathers before the organizer is asked: whether the user speaks of
// something copied or looked at (the clipboard is read only then), of the
// screen (a screenshot may be taken), or asks to go over the whole list.
// English only; pure functions of the text, safe on any thread.
#pragma once

#include <string_view>

namespace vantu::pipeline {

// True when the text, fillers dropped, holds a clipboard phrase anywhere
// ("toothpaste" counts), or a demonstrative has a content noun within the
// next four words, or a capture verb is said and a demonstrative ends the
// text or is followed by a linking word ("save this for later").
bool refers_to_pasted_content(std::string_view transcript);

// True when a word (runs of letters and digits, case folded) is "screen",
// "screens", "screenshot" or "screenshots", or the words joined without
// fillers contain a phrase such as "in front of me" (as a plain substring).
bool mentions_screen(std::string_view transcript);

// True when the text, ASCII letters lower-cased, contains a phrase asking to
// review the list ("tidy", "duplicate", "already done") anywhere.
bool asks_to_review_list(std::string_view transcript);

}  // namespace vantu::pipeline
