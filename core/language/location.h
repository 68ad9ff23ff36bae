// The place a task's details name on their "Location: ..." line. It reads
// research blocks and vague place phrases, so it sits with the language
// rules rather than with the plain text helpers of core/text/.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantu::text {

// The place on the last "Location: ..." line of a task's details, outside
// research blocks, after bullets ("*", "-", U+2022) and white space. The key is
// compared without ASCII case; trailing "." and "," are dropped; an empty
// value, or one that is only a vague place phrase ("my sister's"), does not
// count. None without details or without such a line.
std::optional<std::string> location_from_details(std::optional<std::string_view> details);

}  // namespace vantu::text
