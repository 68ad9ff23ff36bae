// A capture from typed words: the same road as a recording from the point
// where a transcript exists. The refusals come back to the caller as the
// command's error text instead of as widget states.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kNothingToCapture = "Nothing to capture";
inline constexpr std::string_view kConsentNeeded = "AI_CONSENT_NEEDED";
inline constexpr std::string_view kStillWorking = "Vantu is still working on the last one";

// Runs the trimmed `text` as a capture of input kind "typed" and waits for
// it. The busy mark is taken with one compare-and-swap, so of two captures
// sent together only one runs. A refusal leaves the widget as it is; the
// capture's first state brings it up (placed only when hidden). A failure
// while the capture is current is also shown in the widget and clears the
// mark.
std::expected<void, std::string> capture_text(const AppHandle& app, std::string_view text);

}  // namespace vantu::lib
