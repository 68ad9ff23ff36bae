// Research findings land in a task as a small capture of their own: one
// update_task that appends the findings block, committed like any capture,
// so it shows in the history and can be undone. Used after a capture's own
// search and by the task list's research command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/coordinator.h"
#include "core/store/applied.h"
#include "core/store/store.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

inline constexpr std::string_view kResearchTranscript = "Researched this task.";
inline constexpr std::string_view kResearchSummary = "Added research to the task.";
inline constexpr std::string_view kResearchChanged = "The task changed while the findings were being written: ";

// Whether the capture that asked for the search may still write.
struct CaptureCurrency {
  std::uint64_t generation = 0;
  AccountStamp account{};
};

// Commits `block` as the task's research capture. The caller holds AppState's
// store lock (which gives `store`) and then the commit lock. Fails with
// "Task not found: <id>", the commit's text, or kResearchChanged and the id
// when the update reached no task (that capture stays committed).
std::expected<void, std::string> append_research_to_task(store::Store& store, std::string_view task_id,
                                                         std::string_view block, std::uint64_t elapsed_ms);

// Cleans `raw` into a block (with `redo_note` as its second line when given)
// and writes it while the capture is current, taking the locks itself. True
// when written, and then "Researched." ends `applied.pipeline_notes`; a
// failed write is logged, never noted.
bool write_research_findings(const lib::AppHandle& app, std::string_view task_id, std::string_view raw,
                             std::optional<std::string> redo_note, std::uint64_t elapsed_ms, store::Applied& applied,
                             const CaptureCurrency& currency);

// One redo-failed note per stale entry whose search could not run, `first`
// before the rest.
void note_failed_research_redos(std::vector<std::string>& notes, const store::StaleResearch* first,
                                std::span<const store::StaleResearch> rest);

// `block` with `note` on its own line after the block's first line.
std::string with_redo_note(std::string_view block, std::string_view note);

}  // namespace vantu::pipeline
