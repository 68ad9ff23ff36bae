// The rule transition: every change to an owner's rules goes through
// `apply_mutation`, on the desktop and in the sync service alike, so that both
// sides accept and refuse the same changes with the same sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/rule_records.h"

namespace vantu::rules {

// Highest revision a mutation may name; a rule one above it is frozen.
inline constexpr std::uint64_t kMaxExpectedRevision = 9007199254740990ull;  // 2^53 - 2
inline constexpr std::uint64_t kMaxRevision = 9007199254740991ull;          // 2^53 - 1
inline constexpr std::size_t kMaxInstructionChars = 500;
inline constexpr std::size_t kMaxRules = 100;

// The stored form of an instruction: white space collapsed to single spaces
// and trimmed, 1 to 500 readable characters; or the refusal (code invalid).
std::expected<std::string, RuleError> validate_instruction(const std::optional<std::string>& instruction);

// The comparison key: the collapsed form with the full lower-case mapping.
// Two instructions are equivalent when their keys are equal byte for byte.
std::string normalize_instruction(std::string_view instruction);

// The rules a mutation writes, as whole values in the order to store them
// (empty when it changes nothing), or why it is refused. Pure: `rules` is the
// owner's whole set, tombstones included, and `now` is copied into the time
// stamps of the written rules unparsed.
std::expected<std::vector<Rule>, RuleError> apply_mutation(const std::vector<Rule>& rules,
                                                           const RuleMutation& mutation, std::string_view now);

}  // namespace vantu::rules
