/*
 * Turns raw search findings into an append on one task, committed as a separate capture.
 * write_research_findings cleans the text, optionally inserts the redo note, takes the store lock
 * and then the commit lock, and calls append_research_to_task, which relies on both being held.
 * Whether the capture is current is decided by its generation and its account together. Each
 * failure ends in a false result or an error text, and the caller decides whether a note follows.
 */
#include "app/capture/apply/research_findings.h"

#include <array>

#include "app/capture/apply/commit_step.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/log_target.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/compose/capture_commit.h"
#include "core/language/research.h"

namespace vantu::pipeline {

std::expected<void, std::string> append_research_to_task(store::Store& store, std::string_view task_id,
                                                         std::string_view block, std::uint64_t elapsed_ms) {
  auto exists = store::query_row(
      store, "SELECT EXISTS(SELECT 1 FROM tasks WHERE id = ?1)", [](const store::Row& r) { return r.flag(0); },
      task_id);
  // A failed query passes on the store's own message; only a query that worked and found no row
  // reports the task as not found.
  if (!exists) return std::unexpected(exists.error().message);
  if (!*exists) return std::unexpected("Task not found: " + std::string(task_id));

  store::Action::UpdateTask update;
  update.task_id = std::string(task_id);
  update.append_details = std::string(block);
  const std::array actions{store::Action{std::move(update)}};
  // The search time is the only figure this capture has, so it stands for both the model time and
  // the total.
  const auto ms = static_cast<std::int64_t>(elapsed_ms);
  store::CaptureInput input{
      .transcript = std::string(kResearchTranscript),
      .summary = std::string(kResearchSummary),
      .llm_ms = ms,
      .total_ms = ms,
  };
  auto committed = store::commit_capture(store, actions, input, store::TaskOrigin::Manual);
  if (!committed) return std::unexpected(std::move(committed.error()));
  if (committed->applied.tasks_updated == 0) return std::unexpected(std::string(kResearchChanged) + std::string(task_id));
  return {};
}

// With the note N, a block of lines A, B, C becomes A, N, B, C. A block without a line break
// becomes A, N.
std::string with_redo_note(std::string_view block, std::string_view note) {
  auto newline = block.find('\n');
  if (newline == std::string_view::npos) return std::string(block) + "\n" + std::string(note);
  return std::string(block.substr(0, newline)) + "\n" + std::string(note) + "\n" +
         std::string(block.substr(newline + 1));
}

namespace {

bool still_current(lib::AppState& state, const CaptureCurrency& currency) {
  return is_capture_current(state, currency.generation) &&
         auth_coordinator::check_same_account(process_auth(), currency.account).has_value();
}

}  // namespace

bool write_research_findings(const lib::AppHandle& app, std::string_view task_id, std::string_view raw,
                             std::optional<std::string> redo_note, std::uint64_t elapsed_ms, store::Applied& applied,
                             const CaptureCurrency& currency) {
  auto block = research::clean_findings(raw);
  if (!block) return false;
  std::string text = redo_note ? with_redo_note(*block, *redo_note) : std::move(*block);
  auto& state = app.state();
  // A cheap early exit that spares a superseded capture the wait for the locks.
  if (!still_current(state, currency)) return false;

  auto db = state.store.lock();
  CommitLock commit_lock = lock_commit();
  // Asked again because the generation or the account may have changed while this thread waited
  // for the locks.
  if (!still_current(state, currency)) return false;
  auto written = append_research_to_task(*db, task_id, text, elapsed_ms);
  if (!written) {
    logging::logger(kPipelineTarget)->error("research: could not write the findings: {}", written.error());
    return false;
  }
  applied.pipeline_notes.emplace_back("Researched.");
  return true;
}

// `first` may be null and `rest` may be empty; each then adds nothing. Taking them apart lets
// research_step pass the entry in hand plus those it has not reached.
void note_failed_research_redos(std::vector<std::string>& notes, const store::StaleResearch* first,
                                std::span<const store::StaleResearch> rest) {
  if (first) notes.push_back(research::redo_failed_note(first->changed));
  for (const auto& entry : rest) notes.push_back(research::redo_failed_note(entry.changed));
}

}  // namespace vantu::pipeline
