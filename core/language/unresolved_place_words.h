// The words of an answer about a place, so that an answer is carried into a
// pending research request only when it brings words the request lacks.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::unresolved_place {

// Lower-case words too plain to say anything about a place.
inline constexpr std::array<std::string_view, 38> STOP_WORDS = {
    "the", "and", "for", "this", "that", "with", "from", "into", "would", "like", "want", "will", "have", "has",
    "was", "are", "is", "in", "on", "at", "to", "of", "a", "an", "it", "be", "we", "i", "my", "me", "our", "us",
    "you", "your", "there", "yes", "no", "ok",
};

// The maximal runs of letters and digits of at least 2 bytes, lower-cased,
// stop words left out; in order, repeats kept.
std::vector<std::string> answer_words(std::string_view text);

}  // namespace vantu::unresolved_place
