/*
 * Runs one turn of the plan chat, from the typed text to the stored reply. The day's messages,
 * projects, folders and tasks are read under the store lock, which is let go while the model
 * answers and taken again to write. The answer's actions are committed as a capture, and the
 * user's text and the reply then join the day's conversation. Because the store can change in
 * between, the account is compared with the stamp taken at the start, and tasks that vanished are
 * named in the reply.
 */
#include "app/tasks/plan_send.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/accounts/coordinator.h"
#include "app/capture/apply/commit_step.h"
#include "app/capture/checks/agent_tasks.h"
#include "app/capture/checks/plan_text.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/run/task_order.h"
#include "app/model/chat.h"
#include "app/model/chat_json.h"
#include "app/model/chat_text.h"
#include "app/model/request_route.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"
#include "app/tasks/plan_chat.h"
#include "core/base/ids.h"
#include "core/language/dictionary_intent_guard.h"
#include "core/language/named_project.h"
#include "core/prompt/answer.h"
#include "core/prompt/context.h"
#include "core/prompt/system.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/store/prompt_window.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"
#include "shared/platform_name.h"
#include "shared/prompt_text.h"

namespace vantu::lib {
namespace {

auto llm_log() { return logging::logger(logging::kLibTarget); }

// The view borrows the string inside the optional, so the optional has to outlive it.
std::optional<std::string_view> turn_zone_view(const std::optional<std::string>& zone) {
  if (!zone) return std::nullopt;
  return std::string_view(*zone);
}

// The kinds plan_send counts to tell the user that deletions were left alone.
bool is_deletion(const store::Action& action) {
  auto kind = action.kind();
  return kind == store::ActionKind::DeleteTask || kind == store::ActionKind::DeleteFolder ||
         kind == store::ActionKind::TodoDeleteList;
}

// The task ids an action names, for the kinds that change a task they name.
std::vector<std::string_view> named_task_ids(const store::Action& action) {
  // The views point into the action, so it must outlive the result. Kinds without a branch below
  // give an empty list; a new kind that changes a named task needs its own branch, or the reply
  // will not mention the task when it is gone.
  std::vector<std::string_view> ids;
  const auto add = [&](std::string_view id) {
    // A blank id names no task and is dropped.
    if (!unicode::trim(id).empty()) ids.push_back(id);
  };
  const auto add_opt = [&](const std::optional<std::string>& id) {
    if (id) add(*id);
  };
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, store::Action::CompleteTask> ||
                      std::is_same_v<A, store::Action::TickOccurrence> ||
                      std::is_same_v<A, store::Action::SetEstimate> || std::is_same_v<A, store::Action::SetReminder> ||
                      std::is_same_v<A, store::Action::UpdateTask>) {
          add(a.task_id);
        } else if constexpr (std::is_same_v<A, store::Action::LinkTasks>) {
          // Either end of a link may come without an id, so only those present are added.
          add_opt(a.from_task_id);
          add_opt(a.to_task_id);
        } else if constexpr (std::is_same_v<A, store::Action::UnlinkTasks>) {
          add(a.from_task_id);
          add(a.to_task_id);
        }
      },
      action.value);
  return ids;
}

// The titles of the tasks the model was shown that actions it passed over
// name and that are no longer in the store: deleted while the model answered.
std::expected<std::vector<std::string>, std::string> gone_titles(store::Store& db, std::span<const store::Action> actions,
                                                                 const std::vector<bool>& changed,
                                                                 const std::vector<store::Task>& shown) {
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    // changed runs parallel to actions. An index past its end counts as not changed, so that
    // action's tasks are still looked up.
    if (i < changed.size() && changed[i]) continue;
    for (std::string_view id : named_task_ids(actions[i])) {
      auto seen = std::find_if(shown.begin(), shown.end(), [&](const store::Task& t) { return t.id == id; });
      // An id the model was not shown, such as one it made up, has no title to tell the user and
      // is no sign of a deletion.
      if (seen == shown.end()) continue;
      auto there = store::query_optional(db, "SELECT 1 FROM tasks WHERE id = ?1", store::read_int64, id);
      if (!there) return store::as_failure(there.error());
      // A task still in the store was passed over for some other reason, so it is not called
      // deleted. A title is listed once even when several actions name it.
      if (*there || std::find(titles.begin(), titles.end(), seen->title) != titles.end()) continue;
      titles.push_back(seen->title);
    }
  }
  return titles;
}

// "Nothing was done to "A" or "B": they were deleted meanwhile." for the titles gone.
std::string gone_sentence(const std::vector<std::string>& titles) {
  // Expects at least one title. Three titles A, B and C read as "A", "B" or "C": a comma goes
  // before each but the last, which gets the word or.
  std::string named;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) named += i + 1 == titles.size() ? " or " : ", ";
    named += "\"" + titles[i] + "\"";
  }
  return fmt::format("Nothing was done to {}: {} deleted meanwhile.", named,
                     titles.size() == 1 ? "it was" : "they were");
}

// What the turn reads under the store lock.
struct TurnView {
  // Pairs of role and body, oldest first.
  std::vector<std::pair<std::string, std::string>> history;
  std::vector<store::Project> projects;
  std::vector<store::Folder> folders;
  std::vector<store::Task> tasks;
  // The label the tasks were listed with; the prompt shows the same one, so both speak of one
  // moment.
  std::string now;
};

// The caller holds the store lock. The settings lock is taken inside it here, so code that holds
// the settings lock must not wait for the store.
std::expected<TurnView, std::string> read_view(AppState& state, store::Store& db, const std::string& day) {
  TurnView view;
  auto messages = plan::day_messages(db, day);
  if (!messages) return store::as_failure(messages.error());
  for (auto& m : *messages) view.history.emplace_back(std::move(m.role), std::move(m.body));
  auto projects = store::list_projects_for_ai(db);
  if (!projects) return store::as_failure(projects.error());
  view.projects = std::move(*projects);
  auto folders = store::list_folders(db);
  if (!folders) return store::as_failure(folders.error());
  for (auto& f : *folders) {
    // Archived folders are not offered to the model.
    if (!f.archived) view.folders.push_back(std::move(f));
  }
  const auto zone = state.settings.with([](const settings::Settings& s) { return s.timezone; });
  // Has to be set before the tasks are listed, because list_prompt_tasks takes it.
  view.now = store::now_local_label(turn_zone_view(zone));
  auto tasks = store::list_prompt_tasks(db, view.now);
  if (!tasks) return store::as_failure(tasks.error());
  view.tasks = std::move(*tasks);
  return view;
}

// The model's answer text: one request, and once more after a cut-off or
// empty answer when a second body is to be had.
std::expected<std::string, std::string> ask_model(const net::HttpClient& http, const net::AiRoute& route,
                                                  const json::Value& body) {
  auto first = llm::chat_text(http, route, body);
  if (first) return std::move(first->text);
  // Only a cut-off or empty answer is worth a second request; any other error goes straight back
  // to the caller.
  if (first.error() != llm::kCutOffText && first.error() != llm::kNoAnswerText) {
    return std::unexpected(std::move(first.error()));
  }
  // The second body is derived from the first and the kind of failure. When there is none, the
  // first error is the answer.
  auto second_body = llm::widen_token_ceiling(body, first.error());
  if (!second_body) return std::unexpected(std::move(first.error()));
  auto second = llm::chat_text(http, route, *second_body);
  if (second) return std::move(second->text);
  llm_log()->error("llm: the retry failed too: {}", second.error());
  // The caller sees the error of the retry; the first one is dropped.
  return std::unexpected(std::move(second.error()));
}

}  // namespace

json::Value to_json(const PlanReply& reply) {
  json::Value out = json::Value::object();
  out["reply"] = reply.reply;
  // A missing summary becomes an explicit null, so the key is there in every reply.
  out["summary"] = reply.summary ? json::Value(*reply.summary) : json::Value(nullptr);
  out["applied"] = reply.applied;
  out["ms"] = reply.ms;
  out["agents_left_out"] = reply.agents_left_out;
  return out;
}

std::expected<PlanReply, std::string> plan_send(const AppHandle& app, std::string_view text,
                                                std::optional<bool> include_agents) {
  auto& auth = process_auth();
  // The session is refreshed before the stamp is taken, so the stamp describes the account as it
  // stands after the refresh.
  net::refresh_ai_session(app.state(), auth);
  // Compared twice below: before the request is built and again under the locks before anything is
  // written.
  const AccountStamp stamp = auth_coordinator::take_stamp(auth);
  // Id and time are fixed at the start, so the capture is dated when the message was sent and not
  // when the answer came.
  const std::string capture_id = ids::new_ulid();
  const std::string created_at = pipeline::utc_now_rfc3339();

  const std::string trimmed(unicode::trim(text));
  if (trimmed.empty()) return std::unexpected(std::string(kNothingToSend));
  AppState& state = app.state();
  if (!state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); })) {
    return std::unexpected(std::string("AI_CONSENT_NEEDED"));
  }
  auto [zone, excludes_agents] = state.settings.with(
      [](const settings::Settings& s) { return std::pair{s.timezone, s.plan_excludes_agents}; });
  // Fixed for the whole turn: when midnight passes during the answer, both messages still go to
  // the day whose history the model read.
  const std::string day = store::today_in_zone(turn_zone_view(zone));

  // Agent tasks are left out only when the setting says so and the caller did not ask for them.
  // With the setting on, a missing or false include_agents leaves them out; with it off, the
  // argument makes no difference.
  const bool leave_out = excludes_agents && include_agents != true;
  TurnView view;
  std::uint64_t agents_left_out = 0;
  {
    // Held for this block only, so other work can use the store during the slow request.
    auto db = state.store.lock();
    // Every task is read: the end does not wait on it.
    store::StoppableRead heed(*db, lib::thread_stop_token());
    auto read = read_view(state, *db, day);
    if (!read) return std::unexpected(std::move(read.error()));
    view = std::move(*read);
    // Counted before the list is handed to order_prompt_tasks, which is told to leave these tasks
    // out.
    if (leave_out) agents_left_out = pipeline::count_open_agent_tasks(view.tasks);
    view.tasks = pipeline::order_prompt_tasks(trimmed, {}, std::move(view.tasks), leave_out);
  }

  const std::string model = state.settings.with([](const settings::Settings& s) { return s.llm_model; });
  auto route = net::resolve_ai_route_fresh(state, auth);
  if (!route) return std::unexpected(std::move(route.error()));
  if (!state.http) return std::unexpected(std::string("The network client is not ready."));
  // A different account by now ends the turn before the view read for the first one is put into a
  // request.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  std::optional<prompt::FocusProject> focus;
  // When the text names a project, its name and number of open tasks are given to the prompt as
  // the focus.
  if (auto named = named_project::find_named_project(trimmed, view.projects, view.tasks)) {
    focus = prompt::FocusProject{named->name, static_cast<std::uint64_t>(named->open_tasks)};
  }

  // The measured time covers building the prompt, one or two requests and parsing the answer.
  const auto started = std::chrono::steady_clock::now();
  json::Value messages = json::Value::array();
  messages.push_back(json::Value{{"role", "system"}, {"content", std::string(prompt::plan_system_prompt())}});
  for (const auto& [role, body] : view.history) {
    // Any stored role other than assistant is sent as user, so a history row cannot speak as the
    // system.
    messages.push_back(json::Value{{"role", role == "assistant" ? "assistant" : "user"},
                                   {"content", prompt_text::replace_invisible(body)}});
  }
  prompt::PromptInput input;
  // The new text is not yet in the history, since it is stored only after the commit, so the model
  // gets it once, together with the current context.
  input.transcript = trimmed;
  input.projects = view.projects;
  input.folders = view.folders;
  input.tasks = view.tasks;
  input.now = view.now;
  input.focus = focus;
  messages.push_back(json::Value{{"role", "user"}, {"content", prompt::render_context(input)}});
  // messages is moved from here and must not be used again.
  const json::Value body = llm::plan_request_options(model, std::move(messages), route->own_key());

  auto answer_text = ask_model(*state.http, *route, body);
  if (!answer_text) return std::unexpected(std::move(answer_text.error()));
  auto answer = prompt::parse_llm_response(*answer_text);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Proposed rules reject the whole turn before the first write, including any actions that came
  // with them.
  if (!answer->rule_proposals.empty()) return std::unexpected(std::string(kRulesNeedApproval));
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

  // Changes the answer in place, so it must run before the reply, the summary and the actions are
  // read from it.
  auto removed = dictionary_intent::skip_unrequested_dictionary_changes(trimmed, *answer);
  if (auto sentence = dictionary_intent::left_alone_reply(trimmed, removed)) {
    // The sentence replaces both texts, because the model's own words may claim a change that was
    // just taken out.
    answer->reply = *sentence;
    answer->summary = *sentence;
  }
  const auto said = [](const std::optional<std::string>& text) { return text && !unicode::trim(*text).empty(); };
  std::string reply;
  // The first text with content wins: the reply, then the summary, then a fixed sentence. A
  // clarification is refused only when no reply came with it; next to a reply it does not stop the
  // turn.
  if (said(answer->reply)) {
    reply = *answer->reply;
  } else if (!answer->clarifications.empty()) {
    // A question asked the capture's way has no place in the chat: stored,
    // the turn would read as an empty answer and the question be lost.
    return std::unexpected(std::string(kQuestionNotShown));
  } else if (said(answer->summary)) {
    reply = *answer->summary;
  } else {
    reply = std::string(kNothingToSay);
  }

  PlanReply out;
  out.summary = answer->summary;
  out.ms = ms;
  out.agents_left_out = agents_left_out;
  {
    // The store lock comes first, then the commit lock. Both are held until the two messages are
    // stored, so no other holder of the store lock can write between the commit and the
    // conversation.
    auto db = state.store.lock();
    pipeline::CommitLock commit_lock = pipeline::lock_commit();
    // The account may have changed while the model answered; with both locks held, the turn stops
    // here before anything is written.
    if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
    // Counted in the model's own list, before the list for the commit is made from it.
    const auto deletions =
        static_cast<std::uint64_t>(std::count_if(answer->actions.begin(), answer->actions.end(), is_deletion));
    const std::vector<store::Action> actions = llm::clone_plan_actions(answer->actions);
    // Added before the capture is built, because the reply may become its summary. One gives "1
    // deletion left alone", two give "2 deletions left alone".
    if (deletions > 0) {
      reply = fmt::format(
          "{}\n\nI did not delete anything from here - {} deletion{} left alone. Say it as a capture and Vantu will "
          "ask you to confirm.",
          reply, deletions, deletions == 1 ? "" : "s");
    }
    // Without a summary from the model the capture takes the reply, so history has a text to show.
    // Both durations are the same figure, measured before the commit.
    store::CaptureInput capture{
        .transcript = trimmed,
        .summary = answer->summary ? answer->summary : std::optional<std::string>(reply),
        .llm_ms = static_cast<std::int64_t>(ms),
        .total_ms = static_cast<std::int64_t>(ms),
    };
    store::CaptureMeta meta{
        .capture_id = capture_id,
        .platform = std::string(kPlatformName),
        .input_kind = "plan",
        .owner_id = stamp.owner_uid,
        .created_at = created_at,
    };
    // An action on a task deleted while the model answered is passed over:
    // the reply names it, and the stored summary carries that sentence.
    std::vector<std::string> gone;
    // Handed to the commit, which can then store the sentence with the capture. It captures db,
    // view and gone by reference, so it must not be kept beyond this block. When nothing is gone
    // it gives an empty list.
    auto tell_gone = [&](std::span<const store::Action> applied, const std::vector<bool>& changed)
        -> std::expected<std::vector<std::string>, std::string> {
      // view.tasks is the ordered list the prompt was made from, so only tasks the model saw can
      // be named.
      auto titles = gone_titles(*db, applied, changed, view.tasks);
      if (!titles) return std::unexpected(std::move(titles.error()));
      gone = std::move(*titles);
      if (gone.empty()) return std::vector<std::string>{};
      return std::vector<std::string>{gone_sentence(gone)};
    };
    auto committed =
        pipeline::commit_plan_capture(*db, actions, capture, store::TaskOrigin::Voice, meta, stamp, tell_gone);
    // A failed commit ends the turn before either message joins the conversation.
    if (!committed) return std::unexpected(std::move(committed.error()));
    // Counted as made only where something changed.
    out.applied = static_cast<std::uint64_t>(std::count(committed->changed.begin(), committed->changed.end(), true));
    if (out.applied < committed->changed.size()) {
      // The model's summary tells of every action: with one passed over, the plain sentence does instead.
      out.summary = committed->summary;
    } else if (out.summary) {
      // A summary that claims more than was made is not shown as made.
      if (auto plain = store::capture_summary_text(*out.summary, committed->actions.size(), committed->applied)) {
        out.summary = std::move(plain);
      }
    }
    // gone is filled during the commit, so this sentence can only be added now; it follows the
    // note on deletions, if there is one.
    if (!gone.empty()) reply = fmt::format("{}\n\n{}", reply, gone_sentence(gone));
    // Made once, so the text the caller gets and the one stored in the chat are the same.
    out.reply = plan::assistant_text(reply, committed->applied.plan_lines);
    // The user's message goes first: both can fall into the same second, and then the order of
    // storing decides how the day reads.
    if (auto user = plan::append_message(*db, day, "user", trimmed); !user) return store::as_failure(user.error());
    if (auto assistant = plan::append_message(*db, day, "assistant", out.reply); !assistant) {
      return store::as_failure(assistant.error());
    }
  }
  (void)app.emit("store-changed", json::Value::object());
  return out;
}

}  // namespace vantu::lib
