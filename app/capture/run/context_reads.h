// The store reads of a capture's context, under one hold of the store lock:
// the projects and folders the prompt lists and the tasks it shows, with the
// task rows kept in AppState across captures, so a capture reads only what
// changed since the last one. The reads give up once the calling job's end
// is asked (lib::thread_stop_token), failing with SQLite's interrupted code
// and kReadStoppedAtEnd, and handing back nothing of what they read.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "app/capture/run/prompt_tasks.h"
#include "core/store/folders.h"
#include "core/store/projects.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::pipeline {

// The failure of a capture whose reads the program's end cut short, which
// the kept capture shows when it is offered again.
inline constexpr std::string_view kReadStoppedAtEnd =
    "Vantu was quitting, so this capture stopped before it was processed.";

struct ContextReads {
  std::vector<store::Project> projects;  // list_projects_for_ai
  std::vector<store::Folder> folders;    // list_folders
  PromptTasks shown;                     // read_prompt_tasks over `projects`
};

// `now`, `transcript`, `answers` and `drop_agent_tasks` as read_prompt_tasks
// takes them.
store::DbResult<ContextReads> read_context_rows(lib::AppState& state, std::string_view now,
                                                std::string_view transcript, std::span<const AnswerPair> answers,
                                                bool drop_agent_tasks);

}  // namespace vantu::pipeline
