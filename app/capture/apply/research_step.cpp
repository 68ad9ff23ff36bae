/*
 * Runs web searches after a commit and passes what they find to write_research_findings.
 * research_request_step handles the one question the answer asked, while research_step works
 * through the stale entries in order. Both resolve a model route, tag it with the capture id and
 * time the search alone. The store lock is never held during a search, since the network call may
 * be long and the write takes that lock itself. Only research_step leaves notes about searches
 * that did not work out.
 */
#include "app/capture/apply/research_step.h"

#include <chrono>
#include <utility>
#include <vector>

#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/log_target.h"
#include "app/capture/run/diagnostics.h"
#include "app/model/request_route.h"
#include "app/model/web_search.h"
#include "app/net/http_client.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/history/booking.h"
#include "core/language/research.h"
#include "core/store/tasks.h"
#include "core/language/location.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace {

bool research_may_go_on(lib::AppState& state, const CaptureCurrency& currency) {
  return is_capture_current(state, currency.generation) &&
         auth_coordinator::check_same_account(process_auth(), currency.account).has_value();
}

// Uses the steady clock, so a change of the system time cannot bend the figure.
std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void research_request_step(const lib::AppHandle& app, std::string_view capture_id,
                           const std::optional<prompt::ResearchRequest>& request,
                           std::span<const store::Action> actions, store::Applied& applied,
                           const CaptureCurrency& currency) {
  if (!request || unicode::trim(request->question).empty() || !request->needs.empty()) return;
  auto task_id = capture_history::find_booking_task(actions);
  if (!task_id) return;
  auto& state = app.state();
  auto log = logging::logger(kPipelineTarget);
  if (!research_may_go_on(state, currency)) {
    log->info("research: capture superseded - not asking");
    return;
  }
  auto route = net::resolve_ai_route_fresh(state, process_auth());
  if (!route) return;
  auto tagged = tag_capture_id(std::move(*route), capture_id);
  // The capture may have been superseded while the route was being resolved, so this is asked
  // again before the search is sent.
  if (!research_may_go_on(state, currency) || !state.http) return;
  auto start = std::chrono::steady_clock::now();
  auto found = llm::web_search(*state.http, tagged, request->question);
  if (!found) {
    log->error("research: {}", found.error());
    return;
  }
  (void)write_research_findings(app, *task_id, *found, std::nullopt, elapsed_ms_since(start), applied, currency);
}

void research_step(const lib::AppHandle& app, std::string_view capture_id, store::Applied& applied,
                   const CaptureCurrency& currency) {
  // Emptied up front, so every way out leaves no stale entries behind. The local vector also keeps
  // alive what `entry` and `rest` point into.
  auto entries = std::exchange(applied.research_stale, {});
  auto& state = app.state();
  auto& notes = applied.pipeline_notes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    // The entries not reached yet: with three entries and i = 1 it holds the third, and on the
    // last entry it is empty.
    auto rest = std::span<const store::StaleResearch>(entries).subspan(i + 1);
    if (!research_may_go_on(state, currency)) {
      note_failed_research_redos(notes, &entry, rest);
      return;
    }
    // The lambda confines the lock to this read; it is released before the search and before
    // write_research_findings locks the store again.
    auto task = [&] {
      auto db = state.store.lock();
      return store::get_task(*db, entry.task_id);
    }();
    // A failed read is passed over just like a missing task, without a note.
    if (!task || !*task) continue;
    auto query = research::query_from_task((*task)->title, (*task)->details);
    auto route = net::resolve_ai_route_fresh(state, process_auth());
    // Without a route or client the remaining entries could not be searched either, so all of them
    // are noted and the loop ends. A failed search further down costs only its own entry.
    if (!route || !state.http) {
      note_failed_research_redos(notes, &entry, rest);
      return;
    }
    auto tagged = tag_capture_id(std::move(*route), capture_id);
    auto start = std::chrono::steady_clock::now();
    auto found = llm::web_search(*state.http, tagged, query);
    if (!found) {
      logging::logger(kPipelineTarget)->error("research: could not redo: {}", found.error());
      note_failed_research_redos(notes, &entry, {});
      continue;
    }
    auto place = text::location_from_details((*task)->details);
    // The view borrows from `place`, which has to outlive the redone_note call.
    std::optional<std::string_view> place_view;
    if (place) place_view = *place;
    auto line = research::redone_note(entry.changed, place_view);
    // False also covers findings that were empty after cleaning and a capture superseded during
    // the search. In the latter case the next round's check notes the remaining entries.
    if (!write_research_findings(app, entry.task_id, *found, std::move(line), elapsed_ms_since(start), applied,
                                 currency)) {
      note_failed_research_redos(notes, &entry, {});
    }
  }
}

}  // namespace vantu::pipeline
