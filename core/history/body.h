// Turning local capture data into transcript-history body values.
#pragma once

#include <string>
#include <string_view>

namespace vantu::capture_history {

// The canonical form of a local capture timestamp: a text that already is a
// canonical timestamp is kept; otherwise every space becomes "T" and a "Z" is
// appended unless the text ends in one, so the store's "2024-05-01 09:30:00"
// becomes "2024-05-01T09:30:00Z". Anything else stays non-canonical and is
// refused later by the body check.
std::string canonical_created_at(std::string_view timestamp);

}  // namespace vantu::capture_history
