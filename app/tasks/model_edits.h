// The two task commands that ask a model and write what it said as an
// undoable capture: web research appended to the details, and an
// enrichment of the task from its newest images. The model is called with
// no lock held; the write happens under the store lock and then the commit
// lock, after the account is checked again, so a sign-out or another
// account during the call writes nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::lib {
class AppHandle;
}

namespace vantu::tasks {

inline constexpr std::string_view kNothingFound = "The search found nothing to add.";
inline constexpr std::string_view kNoImages = "No images attached to this task";
inline constexpr std::string_view kTaskEnriched = "Task enriched";
inline constexpr std::string_view kEnhanceTranscript = "Enhanced this task from its images.";

// Searches the web for the task and appends the findings block; answers
// "Added research to the task." and emits "store-changed".
std::expected<std::string, std::string> research_task(const lib::AppHandle& app, std::string_view task_id);

// Sends the task and its four newest images to the model and commits the
// one update it answers; answers the model's summary, or "Task enriched".
std::expected<std::string, std::string> enhance_task(const lib::AppHandle& app, std::string_view task_id);

// The user text of the enhancement request, before secrets are redacted.
std::string enhance_user_text(std::string_view now, std::string_view title, const std::optional<std::string>& details,
                              std::string_view priority, std::string_view status,
                              const std::optional<std::string>& due_date, std::size_t images);

}  // namespace vantu::tasks
