// The web research after a commit: the search the answer asked for, written
// into the task the capture created, and the search done again for tasks
// whose findings the commit made stale. Both write through
// write_research_findings, one search at a time; neither fails the capture.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/capture/apply/research_findings.h"
#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/language/llm_response.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// Searches the request's question and appends the findings to the booking
// task of `actions`. Nothing happens for a blank question, open needs or no
// created task; a superseded capture or no model route ends it silently,
// a search error is only logged.
void research_request_step(const lib::AppHandle& app, std::string_view capture_id,
                           const std::optional<prompt::ResearchRequest>& request,
                           std::span<const store::Action> actions, store::Applied& applied,
                           const CaptureCurrency& currency);

// Takes every entry out of `applied.research_stale` and searches each task
// again, writing the findings with the line that says what changed. An entry
// that could not be redone gets the redo-failed note; a task gone meanwhile
// is passed over.
void research_step(const lib::AppHandle& app, std::string_view capture_id, store::Applied& applied,
                   const CaptureCurrency& currency);

}  // namespace vantu::pipeline
