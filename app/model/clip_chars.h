// Shortening a text for a message or a preview without cutting a word in
// half where a nearby space allows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantu::pipeline {

// The text trimmed of White_Space; past `max` characters, its first `max`
// characters, cut back to the last space when that space lies beyond
// 0.6 × max bytes, then "…". Never fails.
std::string clip_chars(std::string_view text, std::size_t max);

}  // namespace vantu::pipeline
