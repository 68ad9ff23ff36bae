/*
 * Turns timer wakes into sync passes for the signed-in account. On a wake, the clock, the last
 * touch and the pending rows go through `decide`, and a due pass runs its steps in a fixed order:
 * token, store binding, memberships, settings, then the operations round. The sign-in generation,
 * read before the token, is compared again after slow steps, so that results fetched for one
 * account are not written under another. The store lock is taken only for short local reads and
 * writes. What the pass reports comes back as one text, and the loop remembers the last one it
 * logged.
 */
#include "app/sync/loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/accounts/coordinator.h"
#include "app/rules/sync.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/spellings/sync.h"
#include "app/sync/history_sync.h"
#include "app/accounts/service_client.h"
#include "app/sync/settings_round.h"
#include "app/sync/transport.h"
#include "core/permissions/memberships.h"
#include "core/permissions/permissions.h"
#include "core/sync/outbox.h"
#include "core/compose/sync_round.h"

namespace vantu::sync_loop {

namespace {

// EXISTS yields one row holding 0 or 1 even when nothing matches, which is why `exists` tests the
// value and not just the presence of a row. Rows that carry an error are left out, so a change
// that already failed does not keep making passes due.
constexpr std::string_view kRuleWork = "SELECT EXISTS(SELECT 1 FROM rule_outbox WHERE owner_id = ?1 AND error IS NULL)";
constexpr std::string_view kHistoryWork =
    "SELECT EXISTS(SELECT 1 FROM capture_history WHERE owner_id=? AND dirty=1 AND sync_error IS NULL)";

bool exists(store::Store& store, std::string_view sql, const std::string& key) {
  auto found = store::query_row(store, sql, store::read_int64, key);
  return found && *found != 0;
}

// Clamped at 0, so a wall clock set before 1970 gives no negative times.
std::int64_t epoch_ms(lib::Clock::TimePoint now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return std::max<std::int64_t>(ms, 0);
}

// Whether the account read at the pass's start is still the signed-in one.
bool same_account(AuthCoordinator& auth, std::uint64_t generation, const std::optional<std::string>& uid) {
  return auth.generation.load() == generation && firebase_auth::session_uid(auth) == uid;
}

// `others` says whether anybody else shares the project; an older service
// sends how many do, which reads as well.
json::Result<std::int64_t> read_others(const json::Node& node) {
  // The form is chosen by JSON type. A boolean becomes 1 or 0, a number is kept as a count, and
  // anything else goes to the boolean reader so that its type error is the one reported. Negative
  // and fractional numbers fail in `read_u64`.
  if (node.is_bool()) return node.as_bool() ? 1 : 0;
  if (!node.is_number()) return json::read_bool(node);
  auto count = json::read_u64(node);
  if (!count) return std::unexpected(count.error());
  // The cap comes before the cast: a count of 2^63 is stored as INT64_MAX instead of turning
  // negative.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*count, INT64_MAX));
}

// The order fixes the positional form too.
const std::vector<json::Field<sync::Membership>>& membership_fields() {
  using json::Presence;
  using M = sync::Membership;
  // Built once and handed out by reference. In the positional form ["P", true, "editor"] the
  // second element is read as `others` and the third as `role`, so reordering entries, or
  // inserting one in the middle, changes what existing lists mean. Only `project_id` is required.
  static const std::vector<json::Field<M>> fields = {
      json::field<M>("project_id", &M::project_id, json::read_string),
      json::field<M>("others", &M::others, read_others, Presence::Optional),
      json::field<M>("role", &M::role, json::read_string, Presence::Optional),
      json::field<M>("folder", &M::folder, json::read_opt_string, Presence::Optional),
      json::field<M>("ai_excluded", &M::ai_excluded, json::read_opt_bool, Presence::Optional),
      json::field<M>("name", &M::name, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

// Stands for the outer object of the answer, so that the record reader can fill it;
// `read_memberships` then moves the vector out.
struct ProjectList {
  std::vector<sync::Membership> projects;
};

// The element counts in these texts match the field tables, six entries for a membership and one
// for the list, and have to change along with them.
constexpr json::RecordShape kMembershipShape{"struct Membership", "struct Membership with 6 elements"};
constexpr json::RecordShape kProjectListShape{"struct ProjectList", "struct ProjectList with 1 element"};

// The pass's closing message: the round's and the settings' lines, then the
// timing of a slow round.
std::optional<std::string> join_message(std::optional<std::string> first, const std::optional<std::string>& second) {
  // With both present, "a" and "b" give "a; b"; with one, that one is returned unchanged, and with
  // neither the result is none.
  if (first && second) return *first + "; " + *second;
  return first ? first : second;
}

}  // namespace

bool decide(std::int64_t now_ms, std::int64_t touched_ms, bool pending, const LoopState& state) {
  // The window includes its end: a touch 60,000 ms ago still counts, one 60,001 ms ago does not.
  // Zero is tested separately because it marks "never touched" and is not a time.
  bool touched_recently = touched_ms != 0 && now_ms - touched_ms <= kSyncTouchWindowMs;
  // Before the first pass `last_pass_ms` holds no real time, so the spacing test is skipped.
  if (!state.ran_once) return pending || touched_recently;
  if (now_ms - state.last_pass_ms < kSyncPassSpacingMs) return false;
  return pending || touched_recently;
}

bool pending_work(const lib::AppHandle& app) {
  auto uid = firebase_auth::session_uid(process_auth());
  auto store = app.state().store.lock();
  if (!uid) return false;
  // Rows another account queued wait for its pass: they are no work here.
  auto outbox = store::outbox_has_ops(*store, *uid);
  if (outbox && *outbox) return true;
  // Rule rows are keyed by the uid with a "user:" prefix, while history rows use the bare uid; a
  // key in the wrong form would match nothing.
  if (exists(*store, kRuleWork, "user:" + *uid)) return true;
  return exists(*store, kHistoryWork, *uid);
}

void run_loop(const lib::AppHandle& app, const IdTokenSource& id_token, std::stop_token stop, lib::Clock& clock) {
  LoopState state;
  // The wait comes first, so the earliest possible pass is one wake interval after the start. The
  // loop ends when the wait returns false.
  while (clock.wait_for(stop, kSyncWakeInterval)) {
    try {
      std::int64_t now_ms = epoch_ms(clock.now());
      auto touched_ms = static_cast<std::int64_t>(app.state().last_touched_ms.load());
      if (!decide(now_ms, touched_ms, pending_work(app), state)) continue;
      // Stamped before the pass runs, so spacing is measured from start to start and a pass that
      // throws also counts. A failing pass is therefore tried again after 30 s, not at the next 2
      // s wake.
      state.last_pass_ms = now_ms;
      state.ran_once = true;
      auto message = run_sync_pass(app, id_token);
      // A pass without a message leaves `last_logged` alone, so the sequence A, none, A logs A
      // once.
      if (message && message != state.last_logged) {
        logging::logger(logging::kSyncLoopTarget)->info("{}", *message);
        state.last_logged = std::move(message);
      }
    } catch (const std::exception& e) {
      logging::logger(logging::kSyncLoopTarget)->error("sync pass failed: {}", e.what());
    } catch (...) {
      logging::logger(logging::kSyncLoopTarget)->error("sync pass failed");
    }
  }
}

void spawn_sync_loop(const lib::AppHandle& app, IdTokenSource id_token) {
  app.state().background.start("sync loop",
                               [app, id_token = std::move(id_token)](std::stop_token stop, lib::Clock& clock) {
                                 run_loop(app, id_token, std::move(stop), clock);
                               });
}

std::optional<std::string> run_sync_pass(const lib::AppHandle& app, const IdTokenSource& id_token,
                                         const MonotonicClock& monotonic) {
  AuthCoordinator& auth = process_auth();
  lib::AppState& state = app.state();

  // These syncs are started before the service address is looked up, so a pass that returns early
  // for lack of an address has still started them. The rules sync alone is conditional on a
  // session here.
  if (firebase_auth::session_uid(auth)) rules::spawn_sync(app);
  capture_history::spawn_sync(app);
  spellings::spawn_sync(app);

  auto address = state.settings.with([](const settings::Settings& s) { return lib::sync_service_url(s.sync_url); });
  if (!address) return std::nullopt;

  // The generation is read before the token and compared after the uid is read. If it is
  // unchanged, token and uid belong to the same sign-in; reading it later would miss a switch made
  // while the token was being fetched.
  const std::uint64_t generation = auth.generation.load();
  auto token = id_token(app);
  if (!token) return std::string(kNobodySignedIn);
  const auto uid = firebase_auth::session_uid(auth);
  if (auth.generation.load() != generation) return std::string(kSignInChanged);

  {
    // The account is compared again with the lock held, just before the write, so that a switch
    // made while waiting for the lock does not bind the store to the old account. The block ends
    // here to release the lock before the requests below.
    auto store = state.store.lock();
    if (!same_account(auth, generation, uid)) return std::string(kSignInChanged);
    auto bound = permissions::set_owner_uid(*store, uid ? std::optional<std::string_view>(*uid) : std::nullopt);
    if (!bound) return "sync: could not bind project access: " + bound.error().message;
  }

  auto client = build_sync_client(auth, *address, std::move(*token));
  if (!client) return "sync: " + client.error();

  if (auth.generation.load() != generation) return std::string(kSignInChanged);
  bool memberships_changed = false;
  // A failed fetch does not end the pass: the stored memberships stay as they are and the later
  // steps still run. The lock is taken only once the answer has arrived.
  if (auto memberships = fetch_memberships(*client)) {
    auto store = state.store.lock();
    if (!same_account(auth, generation, uid)) return std::string(kSignInChanged);
    auto applied = store::apply_memberships(*store, *memberships);
    memberships_changed = applied && *applied > 0;
  }

  // Has to come before the transport is built, since that moves the client away. The text is held
  // back until the round's own line is known.
  auto settings_text = sync_settings(app, *client);

  // Started after the settings step, so the time reported is that of the operations round and not
  // of the whole pass.
  auto started = monotonic();
  HttpTransport transport(auth, std::move(*client));
  // The round receives the mutex and the bare store instead of a held lock, so it can lock around
  // its own store work and leave the store free during requests.
  auto round = sync::run_round(state.store.mutex(), state.store.unguarded(), transport);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(monotonic() - started);

  std::optional<std::string> message;
  // Starts from the membership result, so listeners hear of new memberships even when the round
  // could not start.
  bool store_changed = memberships_changed;
  if (!round) {
    message = "sync: the round could not start: " + round.error();
  } else {
    store_changed = store_changed || report_changed_store(*round);
    message = join_message(log_round_report(*round), settings_text);
  }
  if (store_changed) (void)app.emit("store-changed", json::Value(nullptr));
  // Exactly 2,000 ms already counts as slow. The timing is appended to an existing message, or
  // becomes the message when there was none.
  if (elapsed.count() >= kSlowPassMs) {
    message = join_message(std::move(message), fmt::format("sync: this round took {} ms", elapsed.count()));
  }
  return message;
}

std::expected<std::vector<sync::Membership>, std::string> read_memberships(std::string_view text) {
  // Reads in two levels: this table describes the outer object, and its item reader applies
  // `membership_fields` to an element. One unreadable element fails the whole list, so a partial
  // list is not passed on to the store.
  static const std::vector<json::Field<ProjectList>> fields = {json::list_field<ProjectList, sync::Membership>(
      "projects", &ProjectList::projects,
      [](const json::Node& node) {
        return json::read_record<sync::Membership>(node, membership_fields(), kMembershipShape);
      },
      json::Presence::Optional)};
  auto list = json::read_record_text<ProjectList>(text, fields, kProjectListShape);
  if (!list) return std::unexpected("the project list came back unreadable: " + list.error());
  return std::move(list->projects);
}

std::expected<std::vector<sync::Membership>, std::string> fetch_memberships(const ServiceClient& client) {
  auto body = get_json(client, std::string(trim_base(client.base_url)) + "/projects");
  if (!body) return std::unexpected(std::move(body.error()));
  return read_memberships(*body);
}

bool report_changed_store(const sync::SyncReport& r) {
  // Pushed operations are not consulted, because sending alone does not alter what the local views
  // show.
  return r.task_changes > 0 || r.project_changes > 0 || r.comment_changes > 0 || r.occurrence_changes > 0 ||
         r.files_pending_download > 0 || r.files_removed > 0 || r.files_orphaned > 0 || r.set_aside_applied > 0 ||
         r.set_aside_dropped > 0;
}

std::optional<std::string> log_round_report(const sync::SyncReport& r) {
  // Applied task, project, comment and occurrence counts are not tested here, nor is
  // `set_aside_dropped`. A report holding only those gives no line, although
  // `report_changed_store` may be true for it.
  bool nothing = r.pushed == 0 && r.duplicates == 0 && r.pulled == 0 && r.set_aside_applied == 0 && r.set_aside == 0 &&
                 r.unknown_fields == 0 && r.already_applied == 0 && r.files_orphaned == 0 &&
                 r.files_pending_download == 0 && r.files_removed == 0 && r.failures.empty() &&
                 r.more_waiting.empty() && r.claimed.empty();
  if (nothing) return std::nullopt;
  std::string line = fmt::format("sync: pushed {}, pulled {} ({} task and {} project changes applied)", r.pushed,
                                 r.pulled, r.task_changes, r.project_changes);
  // Clauses with a zero count are dropped. The text is a parameter and not a compile-time
  // constant, hence `fmt::runtime`; a text whose placeholders do not fit the single argument would
  // fail only when it is formatted.
  auto add = [&line](std::uint64_t n, std::string_view text) {
    if (n > 0) line += fmt::format(fmt::runtime(text), n);
  };
  // Each text brings its own separator, so the clauses can be left out independently without
  // leaving stray punctuation.
  add(r.claimed.size(), ", took ownership of {} new project(s)");
  add(r.duplicates, ", {} the service already had");
  add(r.more_waiting.size(), "; {} project(s) still had more waiting and carry on next round");
  add(r.set_aside_applied, "; {} change(s) that had been set aside finally went through");
  add(r.set_aside, "; {} change(s) SET ASIDE and not applied - see Settings");
  add(r.unknown_fields,
      "; {} change(s) skipped naming fields this version does not know - the other device is probably on a newer "
      "build");
  add(r.already_applied, "; {} change(s) arrived that had already been applied and were skipped");
  add(r.files_orphaned, "; {} file(s) outlived the task they were attached to and are still on disk");
  add(r.files_pending_download, "; {} file(s) somebody else attached are referenced but not downloaded yet");
  add(r.files_removed, "; {} file(s) somebody else detached were removed here too");
  // Failures go on indented lines of their own after the summary, for example "\n  sync: project
  // P1 failed: boom".
  for (const auto& [project, error] : r.failures)
    line += fmt::format("\n  sync: project {} failed: {}", project, error);
  return line;
}

}  // namespace vantu::sync_loop
