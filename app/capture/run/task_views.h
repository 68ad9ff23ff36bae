// The four views of a run's task window that the answer checks compare the
// answer against, each in window order: the ids; (id, title); (id, title,
// due date, due time); (id, title, project name). Made once per run; the
// core checks each take their own record type, so a view is kept in every
// shape a check asks for.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/language/estimate_correction.h"
#include "core/language/reminder_ambiguity.h"
#include "core/language/reminder_readiness.h"
#include "core/language/reminders_correction.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

// The views borrow the window's texts: the window must outlive them and stay
// unchanged, as the run's task window does.
struct TaskViews {
  std::vector<std::string> ids;
  std::vector<reminders::correction::WindowPair> titled;  // (id, title)
  std::vector<estimate_correction::WindowTask> titled_for_estimates;
  std::vector<reminders::correction::WindowTask> dated;  // (id, title, due date, due time)
  std::vector<reminder_readiness::KnownTaskInput> dated_for_readiness;
  std::vector<reminder_ambiguity::WindowTask> with_project;  // (id, title, project name)
};

// Builds every view of `window` in one pass.
TaskViews make_task_views(std::span<const store::Task> window);

}  // namespace vantu::pipeline
