// Taking the user's secrets out of text that leaves the machine: private
// keys, vendor keys and tokens, passwords inside URLs, bearer and basic
// credentials and secret-looking assignments become markers that name the
// kind of secret ("[REDACTED:private-key]"). A pure text transformation over
// one fixed table of patterns, compiled once per process and shared.
#pragma once

#include <string>
#include <string_view>

namespace vantu::redact {

// A copy of `text` after the 23 rows of the table, in order, each replacing
// every non-overlapping match in the previous row's output. Never fails; any
// thread may call it.
std::string redact_secrets(std::string_view text);

}  // namespace vantu::redact
