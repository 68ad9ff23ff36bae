// Taking the exact amount from "set the estimate for the login page to half
// a day, four hours": the organizer often works the minutes out from the day
// span instead. Acts only on an answer that is one set_estimate for the one
// window task the sentence names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/language/llm_response.h"

namespace vantu::estimate_correction {

// A task the organizer was shown.
struct WindowTask {
  std::string_view id;
  std::string_view title;
};

// Writes the amount after the comma into the set_estimate, with the summary
// "Estimate: 240 minutes.". True only when the answer changed.
bool correct_estimate(std::string_view transcript, prompt::LlmResponse& answer, std::span<const WindowTask> window);

// Whole minutes from 5 to 480 of an amount: "4 hours", "1.5h", "an hour",
// "half an hour", "forty-five mins", "two hundred and forty minutes".
std::optional<std::int64_t> parse_estimate_minutes(std::string_view amount);

// 0 to 99 from one number word ("seven", "forty") or a tens word and a digit
// word ("forty five").
std::optional<std::int64_t> number_words_value(std::span<const std::string_view> words);

// The folded words of a reference or a title.
std::vector<std::string> word_keys(std::string_view text);

// Every reference key is among the title's keys (true for no keys).
bool title_has_all_words(std::span<const std::string> reference_keys, std::string_view title);

}  // namespace vantu::estimate_correction
