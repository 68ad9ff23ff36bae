// The organizer's context text built from the store's own rows, and the task
// window: which of those rows the model is shown. The checks that run on the
// model's answer use `task_window`, so it must name exactly the rows the text
// shows; both go through prompt_text::pick_window.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/tasks.h"
#include "shared/prompt_text_context.h"
#include "shared/rule_records.h"

namespace vantu::prompt {

using prompt_text::AnsweredPair;
using prompt_text::FocusProject;
using prompt_text::NamedTask;
using prompt_text::PreviousTurn;
using prompt_text::PromptSpelling;
using prompt_text::RulesView;

// Everything one request shows the model, borrowed from the caller for the
// duration of one call. The images are not rendered: the model-access layer
// attaches them beside the text.
struct PromptInput {
  std::string_view transcript{};
  std::span<const store::Project> projects{};
  std::span<const store::Folder> folders{};
  std::span<const store::Task> tasks{};  // in the caller's order
  std::span<const AnsweredPair> answers{};
  std::string_view now{};  // the local date and time with the weekday
  std::span<const PromptSpelling> spellings{};
  std::span<const std::string> capabilities{};
  std::optional<std::string_view> clipboard_text{};
  std::optional<std::string_view> clipboard_image{};  // PNG as base64
  std::optional<std::string_view> screenshot{};       // JPEG as base64
  std::optional<std::string_view> code_context{};
  std::optional<std::string_view> recent_history{};
  std::optional<FocusProject> focus{};
  std::span<const std::string> calendar{};
  std::optional<RulesView> rules{};
  std::optional<PreviousTurn> previous{};
};

// The tasks the model is shown, as references into `tasks`, in window order.
std::vector<std::reference_wrapper<const store::Task>> task_window(std::span<const store::Task> tasks,
                                                                   const std::optional<FocusProject>& focus);

// The context text; never fails.
std::string render_context(const PromptInput& input);

}  // namespace vantu::prompt
