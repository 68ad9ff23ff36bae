// Helpers of the capture guards that travel with the guard report.
#pragma once

#include <string>
#include <string_view>

namespace vantu::capture_support {

// Bounds a free text of the guard report: up to 2,000 characters it is kept
// as it is; a longer one keeps its first 1,960 characters and says how many
// were cut ("…[cut 41 characters]"). Counts characters, so it never splits one.
std::string clip_report_text(std::string_view text);

}  // namespace vantu::capture_support
