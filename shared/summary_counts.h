// The check of a capture's one-sentence summary against what was applied: the
// model sometimes claims more changes ("Added three tasks") than the program
// managed to make, and the history must not keep the claim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::summary_counts {

// "I did not manage that - nothing was changed." for 0, "Changed 1 task." for
// 1, "Changed N tasks." for more.
std::string changed_sentence(std::uint64_t changes);

// The plain sentence for `changes` when the summary claims a larger count
// than was made; none when it claims no count, claims no more than was made,
// or the answer asked for no actions at all.
std::optional<std::string> summary_text(std::string_view summary, std::uint64_t actions, std::uint64_t changes);

}  // namespace vantu::summary_counts
