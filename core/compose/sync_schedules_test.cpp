// Devices on the fake sync service driven through schedules drawn from a
// seed: writes, moves, deletes, role changes, sign-outs, failing calls, a
// device offline and a member who pushes anything an editor may send. After
// every schedule each device syncs until nothing changes, and the end state
// is checked against a record of what every user wrote.
//
// VANTU_SYNC_SCHEDULES=N runs N random schedules after the fixed seeds,
// starting at VANTU_SYNC_SEED (default 1). A failure prints its seed and the
// schedule shrunk to the fewest steps that still fail, ready to be kept as a
// fixed schedule below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/actions/undo.h"
#include "core/compose/capture_commit.h"
#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/membership.h"
#include "core/permissions/memberships.h"
#include "core/permissions/roles.h"
#include "core/store/attachments.h"
#include "core/sync/apply.h"
#include "core/sync/outbox.h"
#include "core/sync/set_aside.h"

namespace vantu::sync::schedules {
namespace {

using sync_types::Entity;
using sync_types::StoredOp;

// The account checks (every project claimed by the account that made it)
// and a second account taking turns on the desktop.
constexpr bool kAccountChecks = true;

constexpr std::string_view kAnn = "uid-ann";
constexpr std::string_view kBo = "uid-bo";
constexpr std::string_view kDi = "uid-di";     // takes turns with Bo on the desktop
constexpr std::string_view kRogue = "uid-cy";  // an editor of the first project only, with no device
constexpr std::string_view kRogueTick = "2025-01-01 13:13:13";
constexpr int kSweepCap = 12;

enum class Kind {
  Pass,
  Create,
  Edit,
  Move,
  NewProject,
  Share,
  Comment,
  DeleteComment,
  Tick,
  Untick,
  Attach,
  DeleteFile,
  DeleteTask,
  UndoneDelete,
  Role,
  SignOut,
  SignIn,
  Enlarge,
  Shorten,
  FailPush,
  FailPull,
  Offline,
  Rogue,
  Age,
  Retry,
};

constexpr std::string_view kKindNames[] = {
    "Pass",  "Create",     "Edit",       "Move",    "NewProject", "Share",   "Comment",  "DeleteComment",
    "Tick",  "Untick",     "Attach",     "DeleteFile", "DeleteTask", "UndoneDelete", "Role", "SignOut",
    "SignIn", "Enlarge",   "Shorten",    "FailPush", "FailPull",  "Offline", "Rogue",    "Age",
    "Retry"};

// One step; `a` and `b` pick what it acts on among what is there when it runs,
// so that a schedule with steps taken out still replays.
struct Step {
  Kind kind = Kind::Pass;
  int device = 0;  // 0 laptop (Ann), 1 tablet (Ann), 2 desktop (Bo)
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

struct Schedule {
  std::vector<std::string> projects;  // the ids of the three first projects: they decide the order of a round
  std::vector<Step> steps;
  // A task moved (or its delete undone) again before every device pulled
  // its last move: two moves crossing, an undo crossing a move, a move back
  // after a comment reached the middle log. Off, a task is moved or undone
  // only once every device is up to date on it.
  bool concurrent_moves = false;
};

// A comment or tick some user or the rogue member wrote.
struct Written {
  std::string task_id;
  std::string project_id;  // the task's project where it was written (the log, for the rogue)
  std::string account;
  int device = -1;         // -1: the rogue member
};

struct World;

std::string describe(const Schedule& schedule) {
  std::ostringstream out;
  out << "  {{";
  for (std::size_t i = 0; i < schedule.projects.size(); ++i) out << (i ? ", " : "") << '"' << schedule.projects[i] << '"';
  out << "},\n   {";
  for (const auto& s : schedule.steps) {
    out << "\n    {Kind::" << kKindNames[static_cast<int>(s.kind)] << ", " << s.device << ", " << s.a << ", " << s.b
        << "},";
  }
  out << "}}";
  return out.str();
}

// A device of the harness and the accounts that used it.
struct Node {
  Node(testing::FakeSyncService& service, const std::string& path, std::string name, std::string account)
      : device(service, path, std::move(name), account), account(account), signed_in(account) {
    used.insert(account);
  }

  sync::Device device;
  std::string account;                    // the device's own
  std::optional<std::string> signed_in;   // none: signed out
  std::set<std::string> used;
  int offline = 0;                        // passes left offline
};

struct World {
  explicit World(const Schedule& schedule) : schedule(schedule) {
    nodes.emplace_back(service, dir.file("laptop.db"), "laptop", std::string(kAnn));
    nodes.emplace_back(service, dir.file("tablet.db"), "tablet", std::string(kAnn));
    nodes.emplace_back(service, dir.file("desktop.db"), "desktop", std::string(kBo));
    rogue = service.connect("rogue", std::string(kRogue));
  }

  Node& node(int i) { return nodes[static_cast<std::size_t>(i) % nodes.size()]; }

  std::vector<std::string> rows(Node& n, std::string_view sql) {
    auto r = store::query_rows(n.device.store, sql, store::read_text);
    if (!r) {
      failures.push_back(std::string(sql) + ": " + r.error().message);
      return {};
    }
    return *r;
  }
  template <class... Args>
  std::vector<std::string> rows_of(Node& n, std::string_view sql, const Args&... args) {
    auto r = store::query_rows(n.device.store, sql, store::read_text, args...);
    if (!r) {
      failures.push_back(std::string(sql) + ": " + r.error().message);
      return {};
    }
    return *r;
  }
  template <class... Args>
  bool exec(Node& n, std::string_view sql, const Args&... args) {
    auto r = store::execute(n.device.store, sql, args...);
    if (!r) failures.push_back(std::string(sql) + ": " + r.error().message);
    return r.has_value();
  }
  template <class... Args>
  std::optional<std::string> one(Node& n, std::string_view sql, const Args&... args) {
    auto r = store::query_optional(n.device.store, sql, store::read_text, args...);
    if (!r) return std::nullopt;
    return *r ? std::optional(**r) : std::nullopt;
  }
  template <class T>
  static const T* pick(const std::vector<T>& from, std::uint32_t at) {
    return from.empty() ? nullptr : &from[at % from.size()];
  }

  bool editable(Node& n, std::string_view project_id) {
    auto may = permissions::can_edit_project(n.device.store, project_id);
    return may && *may;
  }
  // The task's project on the device, if it holds the task.
  std::optional<std::string> project_of(Node& n, std::string_view task_id) {
    return one(n, "SELECT project_id FROM tasks WHERE id = ?1", task_id);
  }
  // Tasks of projects the signed-in account may edit here.
  std::vector<std::string> editable_tasks(Node& n) {
    std::vector<std::string> out;
    for (const auto& id : rows(n, "SELECT id FROM tasks ORDER BY id")) {
      if (auto p = project_of(n, id); p && editable(n, *p)) out.push_back(id);
    }
    return out;
  }
  std::vector<std::string> editable_projects(Node& n) {
    std::vector<std::string> out;
    for (const auto& id : rows(n, "SELECT id FROM projects ORDER BY id"))
      if (editable(n, id)) out.push_back(id);
    return out;
  }
  std::string account_here(Node& n) { return n.signed_in.value_or(""); }

  // Every device has seen every change of the task that another made: none
  // still queued elsewhere, and each device's cursor past each log's last.
  bool up_to_date(Node& n, const std::string& task_id) {
    if (schedule.concurrent_moves) return true;
    for (auto& other : nodes) {
      if (&other != &n && one(other, "SELECT op_id FROM outbox WHERE entity = 'task' AND entity_id = ?1", task_id))
        return false;
    }
    for (auto& other : nodes) {
      for (const auto& p : rows(other, "SELECT project_id FROM sync_state")) {
        std::uint64_t last = 0;
        for (const auto& op : service.log(p))
          if (op.entity == Entity::Task && op.entity_id == task_id && op.author_id != kRogue) last = op.seq;
        auto cursor = one(other, "SELECT CAST(last_seq AS TEXT) FROM sync_state WHERE project_id = ?1", p);
        auto member = service.memberships(other.account);
        const bool shares = std::ranges::any_of(member, [&](const Membership& m) { return m.project_id == p; });
        if (shares && last > 0 && (!cursor || std::stoull(*cursor) < last)) return false;
      }
    }
    return true;
  }

  void pass(Node& n) {
    if (!n.signed_in) return;
    auto& transport = *n.device.transport;
    const bool offline = n.offline > 0;
    if (offline) --n.offline;
    transport.set_offline(offline);
    ::testing::internal::CaptureStderr();
    if (!offline) {
      auto applied = store::apply_memberships(n.device.store, service.memberships(transport.account()));
      if (!applied) failures.push_back("memberships: " + applied.error());
    }
    auto report = n.device.run();
    ::testing::internal::GetCapturedStderr();
    transport.set_offline(false);
    if (!report) note("a round ended early on " + n.device.name + ": " + report.error());
  }
  void sign_in(Node& n, std::optional<std::string> account) {
    n.signed_in = account;
    n.device.sign_in(account);
    if (account) n.used.insert(*account);
  }

  void note(std::string line) { log.push_back(std::move(line)); }

  void run(const Step& s, std::size_t index);
  void setup();
  void settle();
  void check();

  // The record.
  std::map<std::string, Written> comments;  // by id
  std::map<std::string, Written> ticks;     // by occurrence id
  std::set<std::string> deleted_comments, deleted_tasks, deleted_files, unticked;
  std::multimap<std::string, std::pair<std::string, std::string>> moves;  // task: (from, to)
  std::map<std::string, std::string> made_by;                             // project: account whose pass claims it
  std::map<std::string, std::string> files;                               // file id: task id at attach
  std::map<std::string, int> file_makers;                                 // file id: the device that attached it
  std::set<std::string> files_moved_after_sent;
  std::set<std::string> files_queued_at_move;  // still waiting to be sent when their maker moved the task
  // What a device kept aside when its stamp aged past the bound: that device
  // may let it go before the arrival it waited for comes.
  std::set<std::string> aged;
  std::vector<std::string> task_ids;  // every id a task ever had, for the rogue member
  std::vector<std::string> log;
  std::vector<std::string> failures;

  const Schedule& schedule;
  ::vantu::testing::TempDir dir;
  ::vantu::testing::FakeSyncService service;
  std::deque<Node> nodes;
  std::unique_ptr<testing::FakeSyncTransport> rogue;
};

void World::setup() {
  Node& laptop = node(0);
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  for (std::size_t i = 0; i < schedule.projects.size(); ++i) {
    const auto& id = schedule.projects[i];
    laptop.device.add_project(id, names[i]);
    const std::string task = "t" + std::to_string(i + 1);
    laptop.device.add_task(task, id, "Task " + std::to_string(i + 1));
    task_ids.push_back(task);
    made_by[id] = std::string(kAnn);
  }
  pass(laptop);
  // Bo edits the first two and views the third; the rogue member edits the first.
  service.set_role(schedule.projects[0], std::string(kBo), "editor");
  service.set_role(schedule.projects[1], std::string(kBo), "editor");
  service.set_role(schedule.projects[2], std::string(kBo), "viewer");
  service.set_role(schedule.projects[0], std::string(kRogue), "editor");
  pass(node(1));
  pass(node(2));
  pass(laptop);
}

void World::run(const Step& s, std::size_t index) {
  Node& n = node(s.device);
  const std::string tag = std::to_string(index);
  const std::string who = n.device.name;
  auto tasks = editable_tasks(n);
  switch (s.kind) {
    case Kind::Pass: pass(n); note(who + " passes"); break;
    case Kind::Create: {
      auto projects = editable_projects(n);
      auto p = pick(projects, s.a);
      if (!p) break;
      std::string id = "t" + std::to_string(10 + s.b % 90);
      if (one(n, "SELECT id FROM tasks WHERE id = ?1", id) ||
          std::ranges::find(task_ids, id) != task_ids.end())
        id += "x" + tag;
      exec(n, "INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, *p, "Made at " + tag);
      task_ids.push_back(id);
      note(who + " makes " + id + " in " + *p);
      break;
    }
    case Kind::Edit: {
      if (auto t = pick(tasks, s.a)) {
        exec(n, "UPDATE tasks SET title = ?2 WHERE id = ?1", *t, "Edited at " + tag);
        note(who + " edits " + *t);
      }
      break;
    }
    case Kind::Move: {
      auto t = pick(tasks, s.a);
      if (!t || !up_to_date(n, *t)) break;
      auto from = project_of(n, *t).value_or("");
      std::vector<std::string> to;
      for (const auto& p : editable_projects(n))
        if (p != from) to.push_back(p);
      auto p = pick(to, s.b);
      if (!p) break;
      for (const auto& f : rows_of(n, "SELECT attachment_id FROM attachment_uploads WHERE task_id = ?1", *t))
        files_queued_at_move.insert(f);
      // A file whose row already went to the old log stays behind as an orphan elsewhere.
      for (const auto& f : rows_of(n, "SELECT id FROM attachments WHERE task_id = ?1", *t)) {
        for (const auto& op : service.log(from))
          if (op.entity == Entity::Attachment && op.entity_id == f) files_moved_after_sent.insert(f);
      }
      exec(n, "UPDATE tasks SET project_id = ?2 WHERE id = ?1", *t, *p);
      moves.emplace(*t, std::pair(from, *p));
      note(who + " moves " + *t + " from " + from + " to " + *p);
      break;
    }
    case Kind::NewProject: {
      if (!n.signed_in) break;
      std::string id = "p";
      id += static_cast<char>('a' + s.a % 26);
      id += static_cast<char>('a' + s.b % 26);
      if (one(n, "SELECT id FROM projects WHERE id = ?1", id) || made_by.contains(id)) break;
      exec(n, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?1)", id, "New " + id);
      made_by[id] = *n.signed_in;
      note(who + " makes project " + id);
      break;
    }
    case Kind::Share: {
      // A project made during the schedule, once claimed, shared with the other person.
      std::vector<std::string> made;
      for (const auto& [id, by] : made_by)
        if (std::ranges::find(schedule.projects, id) == schedule.projects.end() && service.claimed_by(id)) made.push_back(id);
      auto p = pick(made, s.a);
      if (!p) break;
      const std::string owner = *service.claimed_by(*p);
      const std::string other = owner == kAnn ? std::string(kBo) : std::string(kAnn);
      service.set_role(*p, owner, "owner");
      service.set_role(*p, other, s.b % 3 == 0 ? "viewer" : "editor");
      note(*p + " shared with " + other);
      break;
    }
    case Kind::Comment: {
      auto t = pick(tasks, s.a);
      if (!t) break;
      const std::string id = "c" + tag;
      // A comment has no author until it is sent: one written in a project
      // not shared yet goes out with the project's first pass.
      const std::string project = project_of(n, *t).value_or("");
      const bool shared = one(n, "SELECT id FROM projects WHERE id = ?1 AND shared = 1", project).has_value();
      exec(n, "INSERT INTO comments (id, task_id, body) VALUES (?1, ?2, ?3)", id, *t, "Words " + tag);
      comments[id] = Written{*t, project, shared ? account_here(n) : std::string(), s.device};
      note(who + " comments " + id + " on " + *t);
      break;
    }
    case Kind::DeleteComment: {
      std::vector<std::string> mine;
      for (const auto& id : rows(n, "SELECT id FROM comments ORDER BY id")) {
        auto task = one(n, "SELECT task_id FROM comments WHERE id = ?1", id);
        if (task && std::ranges::find(tasks, *task) != tasks.end()) mine.push_back(id);
      }
      if (auto c = pick(mine, s.a)) {
        exec(n, "DELETE FROM comments WHERE id = ?1", *c);
        deleted_comments.insert(*c);
        note(who + " deletes comment " + *c);
      }
      break;
    }
    case Kind::Tick:
    case Kind::Untick: {
      auto t = pick(tasks, s.a);
      if (!t) break;
      const std::string slot = "2025-03-0" + std::to_string(1 + s.b % 3);
      const std::string id = *t + "@" + slot;
      if (s.kind == Kind::Tick) {
        const std::string at = slot + " 09:00:" + std::to_string(10 + index % 50);
        exec(n, "INSERT INTO occurrences (id, task_id, slot, done_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (id) DO "
                "UPDATE SET done_at = excluded.done_at", id, *t, slot, at);
        ticks[id] = Written{*t, project_of(n, *t).value_or(""), account_here(n), s.device};
        unticked.erase(id);
        note(who + " ticks " + id);
      } else if (one(n, "SELECT id FROM occurrences WHERE id = ?1", id)) {
        exec(n, "UPDATE occurrences SET done_at = NULL WHERE id = ?1", id);
        unticked.insert(id);
        note(who + " unticks " + id);
      }
      break;
    }
    case Kind::Attach: {
      auto t = pick(tasks, s.a);
      if (!t) break;
      const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', static_cast<std::uint8_t>(index)};
      auto added = store::add_attachment(n.device.store, *t, "file" + tag + ".png", "image/png", bytes);
      if (!added) {
        failures.push_back("attach: " + added.error());
        break;
      }
      files[*added] = *t;
      file_makers[*added] = s.device % 3;
      note(who + " attaches " + *added + " to " + *t);
      break;
    }
    case Kind::DeleteFile: {
      std::vector<std::string> here;
      for (const auto& [id, task] : files)
        if (std::ranges::find(tasks, task) != tasks.end() && one(n, "SELECT id FROM attachments WHERE id = ?1", id))
          here.push_back(id);
      if (auto f = pick(here, s.a)) {
        (void)store::delete_attachment(n.device.store, *f);
        deleted_files.insert(*f);
        note(who + " deletes file " + *f);
      }
      break;
    }
    case Kind::DeleteTask: {
      if (auto t = pick(tasks, s.a)) {
        exec(n, "DELETE FROM tasks WHERE id = ?1", *t);
        deleted_tasks.insert(*t);
        note(who + " deletes " + *t);
      }
      break;
    }
    case Kind::UndoneDelete: {
      // A capture that deletes a task, undone.
      auto t = pick(tasks, s.a);
      if (!t || !up_to_date(n, *t)) break;
      // In a project that is not shared the undo puts back the task row alone.
      if (one(n, "SELECT id FROM projects WHERE id = (SELECT project_id FROM tasks WHERE id = ?1) AND shared = 0",
              *t)) {
        for (const auto& c : rows_of(n, "SELECT id FROM comments WHERE task_id = ?1", *t)) deleted_comments.insert(c);
        for (const auto& o : rows_of(n, "SELECT id FROM occurrences WHERE task_id = ?1", *t)) unticked.insert(o);
      }
      const std::vector<store::Action> actions = {
          store::Action::DeleteTask{.task_id = *t, .title = one(n, "SELECT title FROM tasks WHERE id = ?1", *t).value_or("")}};
      auto committed = store::commit_capture(n.device.store, actions, {.transcript = "delete it"},
                                             store::TaskOrigin::Voice);
      if (!committed) {
        failures.push_back("capture: " + committed.error());
        break;
      }
      if (s.b % 2 == 0) {
        for (auto& other : nodes)
          if (&other != &n) pass(other);
      }
      auto undone = store::undo_capture(n.device.store, committed->capture_id);
      if (!undone) failures.push_back("undo: " + undone.error());
      note(who + " deletes " + *t + " by a capture and undoes it");
      break;
    }
    case Kind::Role: {
      auto p = pick(schedule.projects, s.a);
      if (!p || *p == schedule.projects[0]) break;  // the first stays Bo's and the rogue's to edit
      const std::string role = s.b % 2 ? "editor" : "viewer";
      service.set_role(*p, std::string(kBo), role);
      note("Bo is now " + role + " of " + *p);
      break;
    }
    case Kind::SignOut:
      sign_in(n, std::nullopt);
      note(who + " signs out");
      break;
    case Kind::SignIn: {
      std::string account = n.account;
      if (kAccountChecks && s.device % 3 == 2 && s.a % 2 == 1) account = std::string(kDi);
      sign_in(n, account);
      note(who + " signs in as " + account);
      break;
    }
    case Kind::Enlarge:
    case Kind::Shorten: {
      if (auto t = pick(tasks, s.a)) {
        const std::string details = s.kind == Kind::Enlarge ? std::string(70000, 'x') : "Short at " + tag;
        exec(n, "UPDATE tasks SET details = ?2 WHERE id = ?1", *t, details);
        note(who + (s.kind == Kind::Enlarge ? " makes " + *t + " too large" : " shortens " + *t));
      }
      break;
    }
    case Kind::FailPush:
    case Kind::FailPull: {
      auto projects = rows(n, "SELECT id FROM projects ORDER BY id");
      if (auto p = pick(projects, s.a)) {
        service.fail({.kind = s.kind == Kind::FailPush ? testing::SyncCall::PushOps : testing::SyncCall::PullOps,
                      .project_id = *p,
                      .error = "the service is busy",
                      .times = static_cast<int>(1 + s.b % 3),
                      .device = n.device.name});
        note(who + "'s next " + (s.kind == Kind::FailPush ? "pushes" : "pulls") + " of " + *p + " fail");
      }
      break;
    }
    case Kind::Offline:
      n.offline = static_cast<int>(2 + s.a % 3);
      note(who + " is offline for " + std::to_string(n.offline) + " passes");
      break;
    case Kind::Rogue: {
      const std::string& p = schedule.projects[0];
      auto t = pick(task_ids, s.b);
      if (!t) break;
      StoredOp op;
      op.op_id = "rogue-" + tag;
      op.project_id = p;
      op.client_ts = "2025-01-01T00:00:00.000Z";
      switch (s.a % 5) {
        case 0:
          op.entity = Entity::Comment;
          op.entity_id = "cr" + tag;
          op.fields = {{"task_id", *t}, {"body", "Rogue words"}};
          comments[op.entity_id] = Written{*t, p, std::string(kRogue), -1};
          break;
        case 1: {
          // A member knows only the comments the log holds.
          std::vector<std::string> ids;
          for (const auto& [id, w] : comments) {
            for (const auto& logged : service.log(w.project_id))
              if (logged.entity == Entity::Comment && logged.entity_id == id) {
                ids.push_back(id);
                break;
              }
          }
          auto c = pick(ids, s.b);
          if (!c) return;
          op.entity = Entity::Comment;
          op.entity_id = *c;
          op.fields = {{"task_id", comments[*c].task_id}, {"body", "Rogue body"}};
          break;
        }
        case 2:
          op.entity = Entity::Occurrence;
          op.entity_id = *t + "@2025-03-01";
          op.fields = {{"task_id", *t}, {"slot", "2025-03-01"}, {"done_at", kRogueTick}};
          break;
        case 3:
          op.entity = Entity::Task;
          op.entity_id = *t;
          op.deleted = true;
          deleted_tasks.insert(*t);  // an editor's delete where the task is in the project
          break;
        default: {
          // A task's id is known only to those who saw it: one the log holds,
          // or a new one. Two logs both making an id that none of their
          // members could know leave no order by which devices could agree.
          std::vector<std::string> known;
          for (const auto& id : task_ids) {
            for (const auto& logged : service.log(p))
              if (logged.entity == Entity::Task && logged.entity_id == id && logged.author_id != kRogue) {
                known.push_back(id);
                break;
              }
          }
          auto k = pick(known, s.b);
          op.entity = Entity::Task;
          op.entity_id = k ? *k : "tr" + tag;
          op.fields = {{"title", "Rogue copy"}, {"created_at", "2025-01-01 00:00:00"}};
          if (!k) task_ids.push_back(op.entity_id);
          break;
        }
      }
      auto pushed = rogue->push_ops(p, std::vector<StoredOp>{op});
      note("the rogue member pushes " + std::string(op.entity.name()) + (op.deleted ? " delete " : " ") + op.entity_id +
           " into " + p + (pushed ? "" : " (refused)"));
      break;
    }
    case Kind::Retry:
      // The user presses Retry on every change listed as not applied.
      for (const auto& op_id : rows(n, "SELECT op_id FROM quarantined_ops ORDER BY seq")) {
        ::testing::internal::CaptureStderr();
        (void)store::retry_set_aside_op(n.device.store, op_id);
        ::testing::internal::GetCapturedStderr();
      }
      note(who + " retries what it lists as not applied");
      break;
    case Kind::Age:
      for (const auto& id : rows(n, "SELECT id FROM kept_task_rows UNION SELECT entity_id FROM kept_arrivals"))
        aged.insert(id);
      exec(n, "UPDATE kept_task_rows SET kept_at = datetime(kept_at, ?1)", "-" + std::to_string(store::kKeptDays + 1) + " days");
      exec(n, "UPDATE kept_arrivals SET kept_at = datetime(kept_at, ?1)", "-" + std::to_string(store::kKeptDays + 1) + " days");
      note(who + "'s kept rows age past the bound");
      break;
  }
}

// Every device syncs, as every account that used it, until a whole sweep changes nothing.
void World::settle() {
  service.clear_failures();
  for (auto& n : nodes) n.offline = 0;
  auto state = [&] {
    std::string all;
    for (auto& n : nodes) {
      for (std::string_view sql :
           {"SELECT group_concat(x, ';') FROM (SELECT id || project_id || title || COALESCE(length(details), 0) AS x "
            "FROM tasks ORDER BY id)",
            "SELECT group_concat(x, ';') FROM (SELECT id || task_id || body || COALESCE(author_id, '') AS x FROM "
            "comments ORDER BY id)",
            "SELECT group_concat(x, ';') FROM (SELECT id || COALESCE(done_at, '') AS x FROM occurrences ORDER BY id)",
            "SELECT group_concat(x, ';') FROM (SELECT id || COALESCE(task_id, '') AS x FROM attachments ORDER BY id)",
            "SELECT (SELECT COUNT(*) FROM outbox) || ' ' || (SELECT COUNT(*) FROM quarantined_ops) || ' ' || (SELECT "
            "COUNT(*) FROM kept_task_rows) || ' ' || (SELECT COUNT(*) FROM attachment_uploads)",
            "SELECT group_concat(x, ';') FROM (SELECT project_id || last_seq AS x FROM sync_state ORDER BY 1)"}) {
        all += one(n, sql).value_or("") + "|";
      }
    }
    return all;
  };
  std::string before = state();
  for (int sweep = 1;; ++sweep) {
    if (sweep > kSweepCap) {
      failures.push_back("still changing after " + std::to_string(kSweepCap) + " sweeps");
      return;
    }
    for (auto& n : nodes) {
      for (const auto& account : n.used) {
        if (account == n.account) continue;
        sign_in(n, account);
        pass(n);
      }
      sign_in(n, n.account);
      pass(n);
    }
    std::string after = state();
    if (after == before) return;
    before = std::move(after);
  }
}

void World::check() {

  auto fail = [&](std::string line) { failures.push_back(std::move(line)); };

  // What a device explains: set aside, held, saved or not yet sendable, by
  // entity id; `saved` what its writer keeps as a saved edit or unsendable.
  std::set<std::string> explained, saved;
  for (auto& n : nodes) {
    for (const auto& id :
         rows(n, "SELECT entity_id FROM quarantined_ops UNION SELECT entity_id FROM project_blocked_changes UNION "
                 "SELECT attachment_id FROM attachment_uploads WHERE held = 1"))
      explained.insert(id);
    for (const auto& id : rows(n, "SELECT entity_id FROM project_blocked_changes")) saved.insert(id);
    if (auto unsendable = store::list_unsendable_ops(n.device.store)) {
      for (const auto& op : *unsendable) saved.insert(op.entity_id);
    }
  }
  // A task its writer keeps as unsendable (too large, say) holds its rows back with it, a
  // file's row too once the file is deleted here (no delete follows a file), and words
  // deleted here only with their delete queued after them in the same log: else they would
  // come back once the task goes.
  for (auto& n : nodes) {
    for (const auto& id : rows(n, "SELECT id || ' ' || task_id FROM comments UNION ALL SELECT id || ' ' || task_id "
                                  "FROM occurrences UNION ALL SELECT id || ' ' || task_id FROM attachments WHERE "
                                  "task_id IS NOT NULL UNION ALL SELECT u.entity_id || ' ' || "
                                  "json_extract(u.fields, '$.task_id') FROM outbox u WHERE u.entity = 'comment' AND "
                                  "u.deleted = 0 AND EXISTS(SELECT 1 FROM outbox x WHERE x.project_id = "
                                  "u.project_id AND x.entity = 'comment' AND x.entity_id = u.entity_id AND "
                                  "x.deleted = 1 AND x.rowid > u.rowid) UNION ALL SELECT entity_id || ' ' || "
                                  "task_id FROM own_row_deletes UNION ALL SELECT entity_id || ' ' || "
                                  "json_extract(fields, '$.task_id') FROM outbox WHERE entity = 'attachment' AND "
                                  "deleted = 0")) {
      if (saved.contains(id.substr(id.find(' ') + 1))) saved.insert(id.substr(0, id.find(' ')));
    }
  }
  explained.insert(saved.begin(), saved.end());
  explained.insert(aged.begin(), aged.end());
  for (auto& n : nodes) {
    // Nothing queued that a pass would send.
    for (const auto& row : rows(n, "SELECT project_id || ' ' || entity || ' ' || entity_id FROM outbox")) {
      const std::string id = row.substr(row.rfind(' ') + 1);
      if (!explained.contains(id)) fail(n.device.name + " still queues " + row);
    }
  }
  // What the rogue member wrote may stand only where that project's log may put it.
  // `body`: the words that stand, when a comment's; the write that put them
  // there must be the one the move took along, not a later one.
  const auto logs_allow = [&](const std::string& log_project, const std::string& entity_id, const std::string& task,
                              const std::string& end_project, const std::optional<std::string>& body) {
    if (end_project == log_project) return true;
    // Followed a move: in the log before a departure that a user's device made.
    auto ops = service.log(log_project);
    for (const auto& write : ops) {
      if (write.entity_id != entity_id || write.deleted) continue;
      if (body && write.fields.contains("body") && write.fields["body"] != *body) continue;
      // A departure after it by a user whose task the log had held: a row
      // standing before the task's arrival waited for it, and a move that
      // crossed the member's delete took the log's rows before it along.
      bool held = false;
      for (const auto& op : ops) {
        if (op.entity != Entity::Task || op.entity_id != task) continue;
        if (op.seq > write.seq && op.deleted && held && op.author_id != kRogue) return true;
        if (!op.deleted && op.author_id != kRogue) held = true;
      }
    }
    return false;
  };
  // Where a row written with its task in `from` may end: there or where
  // moves took the task from there, or filed it back (a recovery undoes a
  // move the service refused).
  const auto reachable = [&](const std::string& task, const std::string& from, const std::string& to) {
    std::set<std::string> seen = {from};
    for (bool grew = true; grew;) {
      grew = false;
      auto [lo, hi] = moves.equal_range(task);
      for (auto it = lo; it != hi; ++it) {
        const auto& [a, b] = it->second;
        if (seen.contains(a) && seen.insert(b).second) grew = true;
        if (seen.contains(b) && seen.insert(a).second) grew = true;
      }
    }
    return seen.contains(to);
  };

  for (auto& n : nodes) {
    const std::string& name = n.device.name;
    for (const auto& row : rows(n, "SELECT c.id || '|' || c.task_id || '|' || t.project_id || '|' || "
                                   "COALESCE(c.author_id, '') || '|' || c.body FROM comments c JOIN tasks t ON t.id = "
                                   "c.task_id")) {
      std::istringstream in(row);
      std::string id, task, project, author, body;
      std::getline(in, id, '|');
      std::getline(in, task, '|');
      std::getline(in, project, '|');
      std::getline(in, author, '|');
      std::getline(in, body);
      auto w = comments.find(id);
      if (w == comments.end()) {
        fail(name + ": comment " + id + " nobody wrote");
        continue;
      }
      if (author == kRogue || body.starts_with("Rogue")) {
        if (!logs_allow(schedule.projects[0], id, task, project, body))
          fail(name + ": the rogue member's words " + id + " stand on " + task + " in " + project);
        continue;
      }
      if (w->second.task_id != task) fail(name + ": comment " + id + " is on " + task);
      if (!reachable(task, w->second.project_id, project))
        fail(name + ": comment " + id + " written in " + w->second.project_id + " stands in " + project);
      // Written while nobody was signed in or before its project was shared,
      // it goes with the first pass of the project it is in by then: the one
      // it was written in, or one its task moved to before that pass.
      std::string writer = w->second.account;
      if (writer.empty()) writer = service.claimed_by(w->second.project_id).value_or("");
      const bool carried = w->second.account.empty() && project != w->second.project_id &&
                           service.claimed_by(project) == author;
      if (!author.empty() && author != writer && !carried)
        fail(name + ": comment " + id + " of " + (writer.empty() ? "nobody" : writer) + " is under " + author);
    }
    for (const auto& row : rows(n, "SELECT o.id || '|' || o.task_id || '|' || t.project_id || '|' || "
                                   "COALESCE(o.done_at, '') FROM occurrences o JOIN tasks t ON t.id = o.task_id")) {
      std::istringstream in(row);
      std::string id, task, project, done;
      std::getline(in, id, '|');
      std::getline(in, task, '|');
      std::getline(in, project, '|');
      std::getline(in, done);
      if (done == kRogueTick) {
        if (!logs_allow(schedule.projects[0], id, task, project, std::nullopt))
          fail(name + ": the rogue member's tick " + id + " stands in " + project);
        continue;
      }
      auto w = ticks.find(id);
      if (w != ticks.end() && !reachable(task, w->second.project_id, project))
        fail(name + ": tick " + id + " made in " + w->second.project_id + " stands in " + project);
    }
    // Nothing a user wrote here is gone while its task is here, unless a user deleted it.
    for (const auto& [id, w] : comments) {
      if (w.device < 0 || &node(w.device) != &n || deleted_comments.contains(id) || explained.contains(id) ||
          deleted_tasks.contains(w.task_id))
        continue;
      if (!project_of(n, w.task_id)) continue;
      if (!one(n, "SELECT id FROM comments WHERE id = ?1 AND task_id = ?2", id, w.task_id))
        fail(name + ": its own comment " + id + " on " + w.task_id + " is gone");
    }
    for (const auto& [id, w] : ticks) {
      if (w.device < 0 || &node(w.device) != &n || unticked.contains(id) || explained.contains(id) ||
          deleted_tasks.contains(w.task_id))
        continue;
      if (!project_of(n, w.task_id)) continue;
      if (!one(n, "SELECT id FROM occurrences WHERE id = ?1 AND task_id = ?2", id, w.task_id))
        fail(name + ": its own tick " + id + " on " + w.task_id + " is gone");
    }
    // A file still queued when its task moved here stays on it.
    for (const auto& [id, task] : files) {
      if (&node(file_makers[id]) != &n || !files_queued_at_move.contains(id) || deleted_files.contains(id) ||
          files_moved_after_sent.contains(id) || deleted_tasks.contains(task) || !project_of(n, task))
        continue;
      if (!one(n, "SELECT id FROM attachments WHERE id = ?1 AND task_id = ?2", id, task))
        fail(name + ": its own file " + id + " is no longer on " + task);
    }
    // A set-aside change of a user's words whose task lives on is no true
    // refusal, unless its writer keeps it as a saved edit.
    // Nor is one whose writer may not write where the task lives now.
    for (const auto& row : rows(n, "SELECT q.author_id || ' ' || t.project_id || ' ' || t.id || ' ' || q.entity_id "
                                   "|| ' in ' || q.project_id || ': ' || q.reason FROM quarantined_ops q JOIN tasks t "
                                   "ON t.id = json_extract(q.fields, '$.task_id') WHERE q.author_id <> 'uid-cy' AND "
                                   "q.entity IN ('comment', 'occurrence')")) {
      std::istringstream in(row);
      std::string author, lives, task;
      in >> author >> lives >> task;
      std::string rest;
      std::getline(in >> std::ws, rest);
      const auto member = service.memberships(author);
      const bool may_write = std::ranges::any_of(
          member, [&](const Membership& m) { return m.project_id == lives && m.role != "viewer"; });
      if (may_write && !saved.contains(rest.substr(0, rest.find(' '))) && !saved.contains(task) &&
          !deleted_tasks.contains(task))
        fail(name + " sets aside " + rest);
    }
  }

  // Every device that shares a project holds the same there.
  const std::string aged_json = nlohmann::json(aged).dump();
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> held;  // project: (device, contents)
  for (auto& n : nodes) {
    for (const auto& p : rows(n, "SELECT id FROM projects WHERE shared = 1 AND id IN (SELECT project_id FROM "
                                 "sync_state) ORDER BY id")) {
      auto members = service.memberships(n.account);
      if (std::ranges::none_of(members, [&](const Membership& m) { return m.project_id == p; })) continue;
      std::string contents;
      for (const auto& t : rows_of(n, "SELECT id || ' ' || title || ' ' || COALESCE(length(details), 0) FROM tasks "
                                      "WHERE project_id = ?1 ORDER BY id", p))
        if (!explained.contains(t.substr(0, t.find(' ')))) contents += "\n  task " + t;
      // A task whose kept arrival aged past the bound may be gone on that
      // device, and its rows with it.
      for (const auto& c : rows_of(n, "SELECT c.id || ' on ' || c.task_id || ' by ' || COALESCE(c.author_id, '?') || "
                                      "': ' || c.body FROM comments c JOIN tasks t ON t.id = c.task_id WHERE "
                                      "t.project_id = ?1 AND c.task_id NOT IN (SELECT value FROM json_each(?2)) "
                                      "ORDER BY c.id", p, aged_json))
        if (!explained.contains(c.substr(0, c.find(' ')))) contents += "\n  comment " + c;
      for (const auto& o : rows_of(n, "SELECT o.id || ' ' || COALESCE(o.done_at, 'open') FROM occurrences o JOIN "
                                      "tasks t ON t.id = o.task_id WHERE t.project_id = ?1 AND o.task_id NOT IN "
                                      "(SELECT value FROM json_each(?2)) ORDER BY o.id", p, aged_json))
        if (!explained.contains(o.substr(0, o.find(' ')))) contents += "\n  tick " + o;
      for (const auto& f : rows_of(n, "SELECT a.id || ' on ' || a.task_id FROM attachments a JOIN tasks t ON t.id = "
                                      "a.task_id WHERE t.project_id = ?1 AND a.task_id NOT IN (SELECT value FROM "
                                      "json_each(?2)) ORDER BY a.id", p, aged_json)) {
        const std::string id = f.substr(0, f.find(' '));
        if (!explained.contains(id) && !files_moved_after_sent.contains(id) && !deleted_files.contains(id))
          contents += "\n  file " + f;
      }
      held[p].emplace_back(n.device.name, contents);
    }
  }
  for (const auto& [p, copies] : held) {
    for (std::size_t i = 1; i < copies.size(); ++i) {
      if (copies[i].second != copies[0].second)
        fail(p + " differs: " + copies[0].first + ":" + copies[0].second + "\n" + copies[i].first + ":" +
             copies[i].second);
    }
  }

  if (kAccountChecks) {
    for (const auto& [p, account] : made_by) {
      auto claimer = service.claimed_by(p);
      if (claimer && *claimer != account) fail(p + " made by " + account + " is claimed by " + *claimer);
    }
  }
}

// Runs a schedule in a fresh world; answers its failures, with what the steps did.
std::vector<std::string> run_schedule(const Schedule& schedule, std::vector<std::string>* log = nullptr) {
  World world(schedule);
  world.setup();
  for (std::size_t i = 0; i < schedule.steps.size() && world.failures.empty(); ++i) world.run(schedule.steps[i], i);
  if (world.failures.empty()) world.settle();
  if (world.failures.empty()) world.check();
  if (log) {
    *log = world.log;
    // What each device holds out of view, to read a failure by.
    for (auto& n : world.nodes) {
      for (const auto& row : world.rows(n, "SELECT 'set aside ' || project_id || ' #' || seq || ' ' || entity || ' ' || "
                                           "entity_id || ': ' || reason FROM quarantined_ops UNION ALL SELECT 'kept ' || "
                                           "entity || ' ' || id || ' of ' || task_id || ' from ' || project_id || ' by ' || "
                                           "COALESCE(departed_by, '?') FROM kept_task_rows UNION ALL SELECT 'delete noted ' "
                                           "|| project_id || ' #' || seq || ' ' || entity || ' ' || id FROM kept_row_deletes UNION ALL SELECT "
                                           "'upload waiting ' || attachment_id || ' in ' || project_id || ' by ' || "
                                           "COALESCE(owner_id, '?') || CASE WHEN held = 1 THEN ', held' ELSE '' END || ' after ' "
                                           "|| attempts || ' tries' FROM attachment_uploads UNION ALL SELECT 'file ' || "
                                           "attachment_id || ' left by ' || task_id || ' in ' || project_id FROM departed_files"))
        log->push_back(n.device.name + " at the end: " + row);
    }
  }
  return world.failures;
}

Schedule draw(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Schedule schedule;
  std::set<std::string> ids;
  while (ids.size() < 3) {
    std::string id = "p";
    id += static_cast<char>('a' + random() % 26);
    id += static_cast<char>('a' + random() % 26);
    ids.insert(id);
  }
  schedule.projects.assign(ids.begin(), ids.end());
  std::shuffle(schedule.projects.begin(), schedule.projects.end(), random);
  // Passes come often, so that changes cross in every order.
  static constexpr std::pair<Kind, int> kWeights[] = {
      {Kind::Pass, 14},   {Kind::Create, 3},     {Kind::Edit, 3},     {Kind::Move, 6},        {Kind::NewProject, 2},
      {Kind::Share, 2},   {Kind::Comment, 6},    {Kind::DeleteComment, 2}, {Kind::Tick, 4},   {Kind::Untick, 1},
      {Kind::Attach, 2},  {Kind::DeleteFile, 1}, {Kind::DeleteTask, 2}, {Kind::UndoneDelete, 1}, {Kind::Role, 1},
      {Kind::SignOut, 1}, {Kind::SignIn, 2},     {Kind::Enlarge, 1},  {Kind::Shorten, 2},     {Kind::FailPush, 2},
      {Kind::FailPull, 2}, {Kind::Offline, 1},   {Kind::Rogue, 3},    {Kind::Age, 1},
      {Kind::Retry, 1}};
  int total = 0;
  for (const auto& [kind, weight] : kWeights) total += weight;
  const int length = 20 + static_cast<int>(random() % 30);
  for (int i = 0; i < length; ++i) {
    int at = static_cast<int>(random() % static_cast<std::uint64_t>(total));
    Kind kind = Kind::Pass;
    for (const auto& [k, weight] : kWeights) {
      if (at < weight) {
        kind = k;
        break;
      }
      at -= weight;
    }
    schedule.steps.push_back({kind, static_cast<int>(random() % 3), static_cast<std::uint32_t>(random() % 1000),
                              static_cast<std::uint32_t>(random() % 1000)});
  }
  return schedule;
}

// The fewest steps that still fail: drops runs of steps, then single steps, while it fails.
Schedule shrink(Schedule schedule) {
  int budget = 300;
  for (std::size_t chunk = std::max<std::size_t>(schedule.steps.size() / 2, 1); chunk >= 1 && budget > 0; chunk /= 2) {
    for (std::size_t at = 0; at + chunk <= schedule.steps.size() && budget > 0;) {
      Schedule fewer = schedule;
      fewer.steps.erase(fewer.steps.begin() + static_cast<std::ptrdiff_t>(at),
                        fewer.steps.begin() + static_cast<std::ptrdiff_t>(at + chunk));
      --budget;
      if (!run_schedule(fewer).empty()) {
        schedule = std::move(fewer);
      } else {
        at += chunk;
      }
    }
    if (chunk == 1) break;
  }
  return schedule;
}

void expect_holds(const Schedule& schedule, std::string_view name) {
  auto failures = run_schedule(schedule);
  if (failures.empty()) return;
  Schedule shrunk = shrink(schedule);
  std::vector<std::string> log;
  auto again = run_schedule(shrunk, &log);
  std::ostringstream out;
  out << name << " fails:\n";
  for (const auto& f : failures) out << "  " << f << "\n";
  out << "shrunk to " << shrunk.steps.size() << " steps:\n" << describe(shrunk) << "\nwhich did:\n";
  for (const auto& line : log) out << "  " << line << "\n";
  out << "and fails with:\n";
  for (const auto& f : again) out << "  " << f << "\n";
  ADD_FAILURE() << out.str();
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

using K = Kind;

// Each a schedule a random run or a report found, kept so.
const std::vector<std::pair<std::string, Schedule>> kFixed = {
    // An editor of the first project who is no member of the second pushes
    // rows of a task that lives there into the first project's log.
    {"a rogue member's rows of a task that moved out",
     {{"pa", "pb", "pc"},
      {{K::Comment, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Move, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Rogue, 0, 0, 0},
       {K::Rogue, 0, 1, 0},
       {K::Rogue, 0, 2, 0},
       {K::Rogue, 0, 3, 0},
       {K::Pass, 0, 0, 0},
       {K::Retry, 0, 0, 0}}}},
    {"a rogue member's rows of a task never in the project",
     {{"pb", "pa", "pc"},
      {{K::Rogue, 0, 0, 1},
       {K::Rogue, 0, 2, 1},
       {K::Rogue, 0, 3, 1}}}},
    // After the owner deletes a task, a snapshot of its id pushed into another log.
    {"a rogue snapshot after a delete",
     {{"pa", "pb", "pc"},
      {{K::Comment, 0, 1, 0},
       {K::Tick, 0, 1, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::DeleteTask, 0, 1, 0},
       {K::Pass, 0, 0, 0},
       {K::Rogue, 0, 4, 1},
       {K::Pass, 2, 0, 0}}}},
    // The desktop comments and ticks before its round; the laptop moves the task meanwhile.
    {"a device's own words on a task moved meanwhile",
     {{"pa", "pb", "pc"},
      {{K::Comment, 2, 0, 0},
       {K::Tick, 2, 0, 0},
       {K::Move, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 0, 0, 0}}}},
    // The mover's push of the new log fails once; the receiver's pulls fail.
    {"kept rows wait for a late arrival",
     {{"pa", "pb", "pc"},
      {{K::Comment, 0, 0, 0},
       {K::Tick, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Move, 0, 0, 0},
       {K::FailPush, 0, 1, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0}}}},
    {"a late departure",
     {{"pb", "pa", "pc"},
      {{K::Pass, 2, 0, 0},
       {K::Move, 0, 0, 0},
       {K::FailPush, 0, 1, 1},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 0, 0, 0}}}},
    // Moved into the older project (its id sorts first), then a comment deleted.
    {"a deleted comment comes back",
     {{"pb", "pa", "pc"},
      {{K::Comment, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Move, 0, 0, 0},
       {K::DeleteComment, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0}}}},
    {"a move crossing a delete",
     {{"pa", "pb", "pc"},
      {{K::Comment, 0, 0, 0},
       {K::Tick, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Move, 0, 0, 0},
       {K::DeleteTask, 2, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0}}}},
    {"a capture's delete undone",
     {{"pa", "pb", "pc"},
      {{K::Comment, 2, 0, 0},
       {K::Tick, 2, 0, 0},
       {K::Pass, 2, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::UndoneDelete, 0, 0, 0}}}},
    // Bo makes a project and signs out; Di signs in on the same store and syncs first.
    {"a project made by one account, another's pass first",
     {{"pa", "pb", "pc"},
      {{K::NewProject, 2, 5, 5},
       {K::Create, 2, 3, 0},
       {K::SignOut, 2, 0, 0},
       {K::SignIn, 2, 1, 0},
       {K::Pass, 2, 0, 0}}}},
    {"a file moved into a new project and back",
     {{"pa", "pb", "pc"},
      {{K::Pass, 0, 0, 0},
       {K::NewProject, 0, 3, 3},
       {K::Attach, 0, 0, 0},
       {K::Move, 0, 0, 2},
       {K::Move, 0, 0, 0},
       {K::Pass, 0, 0, 0},
       {K::Pass, 2, 0, 0}}}},
    {"two accounts' ticks of one day crossing a move",
     {{"poy", "per", "pgk"}, {{K::Move, 2, 731, 978}, {K::Tick, 0, 433, 809}, {K::Tick, 1, 655, 956}, {K::Pass, 2, 225, 458}}}},
    {"the mover's tick of a day another device ticked before the move",
     {{"prg", "puw", "psy"}, {{K::Move, 1, 548, 399}, {K::Tick, 0, 359, 878}, {K::Tick, 1, 431, 683}}}},
    {"the same, the new log pulled first",
     {{"pxl", "pkl", "ppw"}, {{K::Move, 1, 973, 490}, {K::Tick, 0, 952, 67}, {K::Tick, 1, 325, 430}}}},
    {"a comment whose echo comes after its device moved the task",
     {{"pcb", "pcc", "pfn"},
      {{K::FailPull, 2, 12, 692}, {K::Comment, 2, 800, 731}, {K::Pass, 2, 430, 360}, {K::Move, 2, 236, 628}}}},
    {"a comment set aside in the old log, deleted in the new one",
     {{"pqv", "pnn", "pza"},
      {{K::Move, 2, 452, 349}, {K::Comment, 0, 984, 42}, {K::Pass, 2, 21, 792}, {K::Pass, 0, 483, 368},
       {K::Pass, 0, 54, 146}, {K::Pass, 2, 894, 837}, {K::DeleteComment, 2, 957, 715}, {K::Pass, 2, 541, 928}}}},
    {"a comment on a task another device of the account moved",
     {{"pts", "puy", "pji"}, {{K::Move, 1, 850, 725}, {K::Pass, 1, 870, 170}, {K::Comment, 0, 715, 737}, {K::Pass, 0, 766, 335}}}},
    {"a tick on a task moved into a project not shared yet",
     {{"poy", "per", "pgk"}, {{K::NewProject, 0, 497, 656}, {K::Move, 0, 681, 840}, {K::Tick, 0, 72, 346}}}},
    {"a member's snapshot of a task moved out of the log",
     {{"ptb", "pqd", "ppa"}, {{K::Move, 0, 81, 645}, {K::Pass, 0, 243, 113}, {K::Rogue, 0, 294, 700}}}},
    {"a member's snapshot of a task moved out, its old log pulled first",
     {{"pbl", "pby", "pfc"}, {{K::Move, 0, 813, 915}, {K::Pass, 0, 89, 4}, {K::Rogue, 2, 464, 415}}}},
    {"a file queued on a task another device moves away and back",
     {{"plj", "pth", "pnc"}, {{K::Attach, 1, 9, 858}, {K::Move, 2, 750, 610}, {K::Move, 2, 708, 984}, {K::SignOut, 2, 225, 441}}}},
    {"the same, the file attached after both moves",
     {{"ppf", "pez", "put"}, {{K::Move, 2, 604, 446}, {K::Move, 2, 224, 221}, {K::Attach, 1, 852, 362}}}},
    {"a file put on a task in a project not shared, then moved into a shared one",
     {{"pee", "pls", "pzh"}, {{K::NewProject, 2, 16, 984}, {K::Move, 2, 924, 177}, {K::Attach, 2, 488, 673}, {K::Move, 2, 52, 255}}}},
    {"a file queued on a task whose delete another device undid",
     {{"peu", "pea", "ptk"}, {{K::Attach, 0, 503, 678}, {K::UndoneDelete, 1, 311, 10}}}},
    // The laptop deletes its comment before it pulls the tablet's move of the task.
    {"a comment deleted before its device saw the move",
     {{"pfx", "pfn", "pgq"},
      {{K::Comment, 0, 807, 330},
       {K::Move, 1, 951, 189},
       {K::Pass, 0, 22, 813},
       {K::DeleteComment, 0, 608, 183},
       {K::Pass, 1, 40, 982}}}},
    {"a comment made and deleted before its device saw the move",
     {{"pln", "paq", "pef"},
      {{K::Move, 1, 933, 849},
       {K::Comment, 0, 723, 607},
       {K::Pass, 0, 746, 733},
       {K::Pass, 1, 350, 559},
       {K::DeleteComment, 0, 921, 271}}}},
    // Bo moves the task while Ann, on another device, comments on it (or ticks it) and deletes it.
    {"a move crossing another account's comment and delete",
     {{"pvt", "pdq", "pfc"}, {{K::Move, 2, 101, 243}, {K::Comment, 1, 94, 404}, {K::DeleteTask, 1, 400, 577}}}},
    {"a move crossing another account's tick and delete",
     {{"pkm", "pqn", "pou"}, {{K::Move, 2, 933, 417}, {K::Tick, 0, 571, 612}, {K::DeleteTask, 0, 742, 678}}}},
    // The desktop and the tablet move one task to two projects unseen by
    // each other; the move whose departure the old log holds first stands.
    {"two moves of one task crossing",
     {{"pgq", "ppu", "ptc"}, {{K::Move, 2, 681, 583}, {K::Move, 1, 796, 355}}, true}},
    // The desktop's move loses; its comment written there goes with the
    // task on every device, into a project where Bo only views.
    {"a comment on the losing one of two crossing moves",
     {{"pa", "pb", "pc"}, {{K::Move, 0, 0, 1}, {K::Move, 2, 0, 2}, {K::Comment, 2, 0, 0}}, true}},
    // The laptop's move leaves the old log before the tablet's delete, whose
    // undo puts the task back there: the move stands.
    {"an undone delete crossing a move",
     {{"pgv", "pvr", "pad"}, {{K::Move, 0, 151, 600}, {K::UndoneDelete, 1, 304, 622}}, true}},
    // Moved P to Q, a comment there, moved back: a device that pulls P first
    // sets the arrival in Q aside, yet the comment follows the task home.
    {"moved back after a comment reached the middle log",
     {{"poe", "poh", "pnw"},
      {{K::Move, 0, 530, 528}, {K::Comment, 0, 584, 678}, {K::Pass, 0, 934, 158}, {K::Move, 0, 473, 590}},
      true}},
    // A comment made and deleted before its task moves, all in one round:
    // the delete goes with the words into the new log.
    {"a comment made, deleted and its task moved unsent",
     {{"pzu", "pmb", "pqj"}, {{K::Comment, 0, 672, 554}, {K::DeleteComment, 0, 441, 115}, {K::Move, 0, 744, 937}}}},
    {"a comment made, deleted and its task moved unsent on the tablet",
     {{"pkp", "poc", "pro"}, {{K::Comment, 1, 449, 999}, {K::DeleteComment, 1, 879, 162}, {K::Move, 1, 884, 115}}}},
    // The same offline, the task too large to send: both wait behind it.
    {"a comment made and deleted behind a task too large to move",
     {{"plv", "pgp", "pin"},
      {{K::Offline, 2, 704, 518},
       {K::Comment, 2, 942, 167},
       {K::DeleteComment, 2, 777, 41},
       {K::Enlarge, 2, 456, 335},
       {K::Move, 2, 632, 564}}}},
    // Words written on a task in a project made since the last round go with
    // the task into a shared one.
    {"a comment on a task moved out of a new project",
     {{"pyz", "pbf", "pbx"},
      {{K::NewProject, 0, 324, 811}, {K::Create, 0, 158, 963}, {K::Comment, 0, 347, 734}, {K::Move, 0, 843, 670}}}},
    {"a tick on a task moved out of a new project",
     {{"pkn", "pdi", "pns"},
      {{K::NewProject, 1, 241, 882}, {K::Create, 1, 1, 858}, {K::Tick, 1, 187, 354}, {K::Move, 1, 95, 887}}}},
    // The tablet's file, still queued, goes back on the task its own lost
    // delete left: it waits for the task, and goes with it.
    {"a file queued on a task its device deletes across an undone delete",
     {{"pqz", "pfz", "pus"}, {{K::UndoneDelete, 2, 353, 114}, {K::Attach, 1, 445, 328}, {K::DeleteTask, 1, 10, 105}}}},
    {"the same, other ids",
     {{"pro", "pvy", "pvm"}, {{K::UndoneDelete, 2, 419, 68}, {K::Attach, 1, 805, 427}, {K::DeleteTask, 1, 457, 800}}}},
    // A file whose bytes went while its task's push failed, its row still
    // queued when the task moves: bytes and row go again where the task is.
    {"a file's row queued behind a failed push when its task moves",
     {{"pwz", "pdd", "pdq"},
      {{K::Attach, 1, 187, 964}, {K::FailPush, 1, 927, 281}, {K::UndoneDelete, 2, 372, 296}, {K::Move, 1, 76, 776}}}},
    // The move's arrival comes after the bound on a device that kept the
    // task's comment since a member's delete: that device lets it go.
    {"a member's delete, then a move whose arrival comes after the bound",
     {{"pcu", "pzi", "poz"},
      {{K::Comment, 0, 726, 615}, {K::Pass, 0, 232, 272}, {K::Rogue, 0, 228, 210}, {K::Pass, 0, 234, 94},
       {K::Pass, 0, 732, 263}, {K::Move, 1, 681, 316}, {K::Age, 0, 812, 279}}}},
    // An undone delete crossing another device's delete, a tick between:
    // the undo's arrival brings the tick back on the device that made it too.
    {"a tick across a delete and another device's undone delete",
     {{"pnr", "prt", "pnd"}, {{K::Tick, 1, 988, 381}, {K::UndoneDelete, 2, 469, 565}, {K::DeleteTask, 0, 145, 233}}}},
    // The tablet comments on a task the laptop moved; its words follow the
    // task and are deleted there, before the laptop reads the old log.
    {"a comment that followed its task, deleted there before the old log is read",
     {{"pqy", "pnr", "pif"},
      {{K::Move, 0, 921, 399}, {K::Comment, 1, 576, 865}, {K::Pass, 0, 300, 661}, {K::Pass, 1, 298, 902},
       {K::DeleteComment, 1, 426, 603}, {K::Pass, 1, 115, 47}}}},
    {"the same, read by the device that moved the task",
     {{"pwd", "ptg", "pmy"},
      {{K::DeleteTask, 1, 254, 321}, {K::Create, 0, 703, 613}, {K::Move, 1, 593, 280}, {K::Comment, 0, 173, 754},
       {K::Create, 1, 924, 488}, {K::Pass, 1, 646, 486}, {K::Pass, 0, 19, 830}, {K::DeleteComment, 0, 916, 980}}}},
    // The tablet's words written after the desktop's move follow the task,
    // where the member rewrites them before the others read the old log.
    {"a comment that followed its task, rewritten there by a member",
     {{"pkb", "ptx", "pkl"},
      {{K::Comment, 1, 724, 725}, {K::Move, 2, 867, 236}, {K::Pass, 2, 344, 605}, {K::Pass, 0, 981, 802},
       {K::Pass, 1, 425, 870}, {K::Pass, 1, 621, 978}, {K::Rogue, 1, 456, 62}}}},
    // Bo deletes his comment, then the task, unaware of Ann's move.
    {"a comment and its task deleted across another account's move",
     {{"psw", "plg", "pwy"},
      {{K::Move, 0, 625, 281}, {K::Comment, 2, 959, 0}, {K::Pass, 2, 329, 216}, {K::DeleteComment, 2, 15, 756},
       {K::DeleteTask, 2, 801, 399}}}},
    // The laptop deletes its comment before the tablet's undone delete of
    // the task reaches the log: the delete stands first there.
    {"a comment deleted across another device's undone delete of its task",
     {{"psl", "pgl", "pyw"},
      {{K::Comment, 0, 514, 115}, {K::Pass, 0, 2, 568}, {K::Create, 1, 203, 5}, {K::Role, 0, 544, 932},
       {K::Pass, 2, 977, 583}, {K::Pass, 1, 174, 621}, {K::UndoneDelete, 1, 558, 708}, {K::DeleteComment, 0, 723, 519}}}},
    // The member writes the comment's id in the new log before the move's
    // arrival there; its author deleted it in the old log before the departure.
    {"a member's comment waiting for a move whose old log deleted it",
     {{"pbk", "pkx", "pmd"},
      {{K::Comment, 1, 844, 512}, {K::Offline, 2, 519, 803}, {K::Move, 2, 499, 688}, {K::DeleteComment, 1, 109, 577},
       {K::Pass, 1, 645, 931}, {K::Rogue, 1, 991, 234}}}},
    {"the same, deleted by another device of its author",
     {{"pae", "pat", "pmm"},
      {{K::Move, 1, 612, 799}, {K::Comment, 0, 745, 349}, {K::Pass, 0, 261, 717}, {K::Pass, 1, 595, 579},
       {K::Pass, 2, 78, 238}, {K::Move, 2, 176, 740}, {K::Rogue, 2, 576, 766}, {K::DeleteComment, 1, 448, 256}}}},
    {"the same, the member deleting the task in the new log before the arrival",
     {{"pvp", "pds", "pma"},
      {{K::Comment, 0, 724, 31}, {K::Move, 2, 13, 985}, {K::Pass, 0, 667, 248}, {K::Rogue, 0, 866, 534},
       {K::DeleteComment, 0, 436, 116}, {K::Rogue, 2, 23, 502}}}},
    // A member's delete, then another departure of the task from the same
    // log and an arrival back there by that departure's author (an undone
    // delete, a move out and back, the member's own copy): what the first
    // delete kept aside comes back with that arrival.
    {"a member's delete before an undone delete, a comment between",
     {{"ppc", "pty", "prt"}, {{K::UndoneDelete, 2, 946, 612}, {K::Comment, 1, 867, 485}, {K::Rogue, 1, 138, 411}}}},
    {"the same, a tick between and the undoing device offline",
     {{"pbb", "psx", "pxs"},
      {{K::Create, 0, 258, 95}, {K::Create, 0, 880, 948}, {K::UndoneDelete, 0, 75, 332}, {K::Offline, 0, 964, 499},
       {K::Tick, 1, 141, 375}, {K::Rogue, 2, 403, 385}, {K::Pass, 1, 513, 330}}}},
    {"a member's delete after an undone delete of a task with a comment",
     {{"pvd", "pad", "pnd"},
      {{K::Comment, 1, 918, 769}, {K::Create, 1, 597, 349}, {K::Create, 0, 912, 670}, {K::UndoneDelete, 0, 894, 358},
       {K::Create, 1, 39, 256}, {K::UndoneDelete, 2, 531, 117}, {K::Rogue, 0, 728, 204}}}},
    {"a member's delete crossing a move out and back, a comment after",
     {{"poz", "pqe", "pvv"},
      {{K::FailPush, 0, 40, 50}, {K::DeleteTask, 2, 547, 349}, {K::Create, 0, 967, 77}, {K::Move, 2, 168, 995},
       {K::Move, 2, 779, 957}, {K::Rogue, 2, 768, 796}, {K::Comment, 1, 657, 28}}}},
    {"the same, a tick after",
     {{"pan", "pvm", "pzu"}, {{K::Move, 2, 284, 978}, {K::Move, 2, 494, 520}, {K::Rogue, 1, 383, 828}, {K::Tick, 1, 441, 477}}}},
    {"a member's tick and delete crossing a move out and back",
     {{"pzw", "poe", "pbm"}, {{K::Move, 2, 216, 324}, {K::Rogue, 2, 772, 942}, {K::Rogue, 0, 988, 159}, {K::Move, 2, 424, 249}}}},
    {"a member's delete and copy of a task another device deleted, a comment between",
     {{"ptz", "ppb", "phq"},
      {{K::DeleteTask, 1, 195, 311}, {K::Pass, 1, 696, 290}, {K::Comment, 2, 428, 812}, {K::Rogue, 1, 733, 207},
       {K::Pass, 2, 661, 783}, {K::Rogue, 1, 204, 990}}}},
    // The tablet moves the task out; the member deletes it in the old log
    // and pushes a copy there, as an undone delete crossing the move would.
    // A device that reads the old log first files the copy; the move left
    // first, so its arrival wins there and the old log is told.
    {"a member's delete and copy of a task moved out",
     {{"pel", "pba", "phi"}, {{K::Move, 1, 600, 627}, {K::Pass, 1, 886, 517}, {K::Rogue, 2, 568, 720}, {K::Rogue, 0, 654, 54}}}},
    {"an edit after a move back kept out of view behind a member's delete",
     {{"pab", "plm", "prm"},
      {{K::FailPush, 2, 64, 289}, {K::Move, 0, 435, 2}, {K::Pass, 0, 573, 965}, {K::Rogue, 0, 863, 43},
       {K::Move, 2, 987, 468}, {K::Pass, 2, 528, 846}, {K::Pass, 0, 765, 610}, {K::Edit, 2, 858, 972}}}},
    {"a member's copy of a task moved out, then moved back and deleted",
     {{"pyk", "pbp", "pwg"},
      {{K::Move, 0, 627, 375}, {K::Pass, 0, 886, 556}, {K::Rogue, 1, 229, 352}, {K::Pass, 2, 560, 970},
       {K::Pass, 0, 64, 386}, {K::Pass, 1, 591, 320}, {K::Move, 0, 279, 967}, {K::DeleteTask, 0, 18, 947}}}},
    {"a move back behind a member's copy waiting in the log, a comment after",
     {{"pmc", "pqq", "pan"},
      {{K::Move, 0, 576, 823}, {K::DeleteTask, 1, 974, 891}, {K::Pass, 0, 495, 105}, {K::Pass, 2, 761, 628},
       {K::Pass, 1, 265, 935}, {K::Rogue, 1, 19, 837}, {K::Pass, 0, 834, 257}, {K::Move, 2, 950, 281},
       {K::Comment, 0, 346, 711}}}},
    // The tablet moves a task away, back and on in one round; the laptop's
    // comment (or the tablet's own tick) stands in the first log before the
    // tablet's first departure there.
    {"a task moved away, back and on beside another device's comment",
     {{"ptd", "pqe", "pwx"},
      {{K::Comment, 0, 920, 819}, {K::DeleteTask, 1, 576, 811}, {K::Move, 1, 763, 988}, {K::Move, 1, 469, 285},
       {K::Move, 1, 19, 308}}}},
    {"a task moved away, back and on beside another device's tick",
     {{"plq", "pim", "pqj"},
      {{K::Move, 0, 658, 552}, {K::Tick, 1, 721, 89}, {K::Pass, 1, 918, 230}, {K::Move, 0, 862, 178},
       {K::Move, 0, 94, 644}}}},
    // The desktop deletes its comment while the task is in the middle log; a
    // device that pulls the first log first has the task back there before
    // it reads that stay.
    {"a comment deleted in the middle log of a move away and back",
     {{"pvh", "ptx", "pxd"},
      {{K::Comment, 2, 540, 877}, {K::Pass, 2, 959, 333}, {K::Move, 2, 488, 212}, {K::DeleteComment, 2, 120, 848},
       {K::Move, 2, 372, 29}}}},
    // The task too large to send: both arrivals wait, then go with the task;
    // the departure between them still goes.
    {"a task too large moved away and back, then deleted",
     {{"pfr", "pdp", "phm"},
      {{K::Comment, 2, 437, 802}, {K::Pass, 2, 454, 692}, {K::Enlarge, 2, 207, 293}, {K::Move, 2, 315, 45},
       {K::Move, 2, 887, 680}, {K::DeleteTask, 2, 363, 183}}}},
    // Ann's new project has no other member: a tick there (or a comment the
    // mover pulls only after its move) goes with the task into the log Bo
    // reads.
    {"a tick on a task moved back from a project shared with nobody else",
     {{"pax", "pup", "pwb"},
      {{K::NewProject, 0, 722, 942}, {K::Move, 0, 263, 880}, {K::Tick, 0, 377, 738}, {K::Pass, 0, 125, 229},
       {K::Pass, 2, 222, 839}, {K::Pass, 1, 703, 734}, {K::Move, 1, 176, 899}}}},
    {"a comment the mover pulls after moving its task from a project shared with nobody else",
     {{"pmj", "prj", "poj"},
      {{K::DeleteTask, 1, 88, 650}, {K::NewProject, 1, 103, 838}, {K::Move, 1, 989, 245}, {K::Pass, 1, 544, 16},
       {K::Pass, 0, 757, 654}, {K::Comment, 1, 585, 463}, {K::Pass, 1, 909, 404}, {K::Pass, 2, 528, 140},
       {K::Move, 0, 487, 568}}}},
    // The tablet deletes the comment before the laptop, not having pulled
    // that, moves the task out with it: the delete follows.
    {"a comment deleted on another device before its task moved from a project shared with nobody else",
     {{"pa", "pb", "pc"},
      {{K::NewProject, 0, 3, 3}, {K::Move, 0, 0, 2}, {K::Comment, 0, 0, 0}, {K::Pass, 0, 0, 0}, {K::Pass, 2, 0, 0},
       {K::Pass, 1, 0, 0}, {K::DeleteComment, 1, 0, 0}, {K::Pass, 1, 0, 0}, {K::Move, 0, 0, 0}}}},
    // Di comments on a task in Bo's project not yet shared, then moves the
    // task into her own: her pass carries the words, under her name.
    {"a comment in another account's project not yet shared, moved into one's own",
     {{"pxv", "pjc", "prt"},
      {{K::NewProject, 2, 535, 49}, {K::SignIn, 2, 829, 408}, {K::Create, 2, 514, 844}, {K::Comment, 2, 554, 757},
       {K::NewProject, 2, 756, 580}, {K::Move, 2, 364, 907}}}},
    // The laptop's shorter details reach the mover before its held arrival
    // back goes: that arrival carries them, not a hole where they stood.
    {"a task too large moved out and back, shortened on another device",
     {{"pko", "pow", "pwx"},
      {{K::Move, 2, 309, 938}, {K::Enlarge, 2, 307, 472}, {K::Move, 2, 53, 430}, {K::Create, 0, 204, 984},
       {K::Create, 0, 583, 910}, {K::Shorten, 0, 416, 849}}}},
    // Bo deletes the member's comment and moves the task back across the
    // member's delete: what that delete kept comes back without the comment.
    {"a member's comment and delete in the new log, its comment deleted by a user",
     {{"pjx", "pdm", "pok"},
      {{K::Move, 2, 355, 142}, {K::Pass, 2, 658, 271}, {K::Pass, 1, 739, 819}, {K::Rogue, 1, 260, 577},
       {K::Pass, 0, 473, 166}, {K::Pass, 2, 329, 74}, {K::Rogue, 0, 468, 907}, {K::DeleteComment, 2, 568, 922},
       {K::Move, 2, 73, 398}}}},
    // The tablet's delete crossed the member's: what it kept is that
    // delete's, and comes back with Bo's undone delete after both.
    {"a comment across an undone delete, the member's delete and the tablet's",
     {{"pzb", "pcf", "pwc"},
      {{K::UndoneDelete, 2, 52, 992}, {K::Comment, 1, 711, 40}, {K::Rogue, 2, 538, 363},
       {K::DeleteTask, 1, 330, 545}}}},
    // The comment is deleted in the middle log, which a device reading the
    // last log first never files the task in: the delete holds there too.
    {"a member's comment deleted on a task moved on twice in one round",
     {{"pxm", "pbn", "pxf"},
      {{K::Rogue, 2, 600, 942}, {K::Pass, 1, 140, 751}, {K::Move, 1, 414, 400}, {K::DeleteComment, 1, 290, 759},
       {K::Move, 1, 456, 918}, {K::Pass, 1, 718, 253}}}},
    // The member's tick of a day a user ticked too ended with the stamp each
    // device wrote last: a day ticked twice keeps the later stamp.
    {"a member's delete and tick of a task moved into the member's project",
     {{"pwa", "pas", "pqn"},
      {{K::Shorten, 2, 85, 25}, {K::Tick, 1, 304, 327}, {K::Rogue, 2, 488, 190}, {K::Rogue, 2, 17, 337},
       {K::UndoneDelete, 1, 293, 844}, {K::Pass, 1, 143, 788}, {K::Rogue, 0, 868, 210}, {K::Pass, 0, 715, 35},
       {K::Move, 0, 926, 845}}}},
    // The member's delete stands before the laptop's own, which took the task
    // first: the laptop saw no departure, and the tick it kept missed the move.
    {"a member's tick and delete crossing a move, the mover's pulls failing",
     {{"paj", "pfr", "piq"},
      {{K::Rogue, 0, 2, 309}, {K::Pass, 0, 47, 252}, {K::FailPull, 0, 573, 207}, {K::Rogue, 1, 773, 768},
       {K::Move, 1, 357, 308}, {K::DeleteTask, 0, 993, 80}}}},
    // The echo of the laptop's own delete is where it saw the task leave, as
    // the others did: the tick kept aside comes back with the move's arrival.
    {"a member's delete and copy of a task the user deleted, an undone delete beside",
     {{"pmz", "puf", "pcs"},
      {{K::Tick, 0, 507, 506}, {K::DeleteTask, 0, 306, 795}, {K::Pass, 0, 601, 376}, {K::Rogue, 0, 313, 813}, {K::UndoneDelete, 1, 374, 658}, {K::Rogue, 1, 344, 540}, {K::Pass, 1, 742, 966}, {K::Move, 1, 717, 378}, {K::Pass, 1, 210, 506}}}},
    // The member's copy filed the task back where the first of two moves left
    // first, on devices that never filed its stay between: the second wins.
    {"a member's delete and copy of a task moved on twice",
     {{"pmk", "pjp", "pmv"},
      {{K::Move, 0, 297, 840}, {K::Move, 0, 432, 903}, {K::Create, 2, 456, 190}, {K::Create, 0, 824, 959}, {K::Pass, 0, 137, 65}, {K::Rogue, 2, 548, 130}, {K::Rogue, 0, 629, 20}}}},
    // The member's tick before its delete, retried once the task arrived,
    // wrote over a user's tick of the day on some devices only.
    {"a member's tick and delete of a task before a user's tick and move",
     {{"pry", "pdj", "pcv"},
      {{K::Create, 2, 448, 385}, {K::Rogue, 1, 332, 837}, {K::Rogue, 2, 498, 461}, {K::Pass, 1, 737, 133}, {K::Tick, 2, 316, 273}, {K::Pass, 2, 389, 807}, {K::Move, 2, 709, 764}}}},
    // The desktop deletes the task the tablet moved; the laptop's second tick
    // stands in the old log before the move's departure, yet the desktop,
    // the task gone there by its own delete, never let it follow.
    {"a tick ticked twice around rounds, its task moved and deleted across",
     {{"pqx", "puu", "pkp"},
      {{K::DeleteTask, 2, 889, 417}, {K::Tick, 0, 441, 950}, {K::Pass, 2, 181, 752}, {K::Pass, 0, 212, 820},
       {K::Tick, 0, 130, 809}, {K::Pass, 2, 422, 551}, {K::Pass, 1, 655, 201}, {K::Move, 1, 374, 964},
       {K::DeleteTask, 2, 694, 712}}}},
    // The same, the desktop's own tick sent before the move's departure, its
    // echo pulled only after its delete.
    {"a tick, the ticker's pulls failing, its task moved away and deleted across",
     {{"pdu", "pdq", "prk"},
      {{K::Tick, 2, 211, 323}, {K::FailPull, 2, 960, 121}, {K::Pass, 2, 472, 943}, {K::Move, 1, 598, 539}, {K::DeleteTask, 2, 425, 431}}}},
    // The move's tick in the new log, read in the page that set its arrival
    // aside behind the member's delete there, was taken for a copy already
    // standing: the tablet kept its own stamp.
    {"two devices' ticks of one day, a move and the member's delete in the new log",
     {{"pjb", "pmt", "pkx"},
      {{K::Tick, 1, 292, 20}, {K::Tick, 2, 281, 56}, {K::Move, 2, 43, 315}, {K::Rogue, 2, 848, 691}}}},
    // The laptop's comment reaches the old log after the move's departure,
    // the member's copy of the task before it: its echo, read behind that
    // copy, still went with the task.
    {"a comment sent after the move, a member's copy of the task before it",
     {{"pmu", "pji", "pwf"}, {{K::Move, 1, 774, 37}, {K::Pass, 1, 888, 626}, {K::Comment, 0, 660, 806}, {K::Rogue, 2, 109, 473}}}},
    // The undone delete's tick waited for the log to echo the task's return,
    // which a task too large to send never gets.
    {"a tick on a task too large, its delete undone, then moved",
     {{"ptg", "poh", "pwo"},
      {{K::Tick, 0, 347, 848}, {K::Enlarge, 0, 518, 627}, {K::UndoneDelete, 0, 587, 262}, {K::Move, 0, 164, 262}}}},
    // A tick the old log holds after the move waited behind an earlier copy
    // of its day there, refused as its task had left (another device's, the
    // member's): held up, it neither went on with the task nor settled when
    // its writer's copy came through the new log.
    {"a tick and untick in the old log after the move, another device's tick before",
     {{"prt", "pww", "psc"},
      {{K::Shorten, 2, 821, 692}, {K::DeleteTask, 1, 524, 84}, {K::Create, 0, 149, 349}, {K::Tick, 2, 42, 395},
       {K::Move, 0, 768, 753}, {K::Pass, 0, 706, 773}, {K::Tick, 1, 986, 38}, {K::Untick, 1, 748, 173}}}},
    {"a member's tick in the old log after a move, another device's tick before",
     {{"pxy", "pyy", "pjl"},
      {{K::Move, 0, 192, 750}, {K::Tick, 1, 516, 423}, {K::Pass, 0, 848, 89}, {K::Rogue, 0, 387, 144}}}},
    {"a member's tick in the old log after a move into a project made since",
     {{"pey", "pgd", "prf"},
      {{K::Create, 1, 761, 207}, {K::Pass, 1, 698, 736}, {K::Pass, 0, 103, 7}, {K::Create, 1, 154, 396}, {K::Create, 2, 74, 757}, {K::Move, 1, 870, 527}, {K::Pass, 1, 268, 78}, {K::Rogue, 1, 332, 408}, {K::Tick, 0, 684, 57}}}},
    {"a member's tick in the old log after a move, a task made in the new log between",
     {{"pwb", "phz", "pfz"},
      {{K::Move, 0, 360, 649}, {K::Tick, 2, 336, 798}, {K::Create, 1, 886, 2}, {K::Pass, 0, 332, 852}, {K::Rogue, 1, 667, 140}}}},
    // The laptop's kept arrival ages past the bound before the mover's late
    // departure: the task may be gone there, and its words with it.
    {"a kept arrival aged past the bound before its late departure, a comment before it",
     {{"pen", "per", "pwi"},
      {{K::Move, 1, 36, 247}, {K::FailPush, 1, 630, 343}, {K::Pass, 1, 609, 387}, {K::Comment, 2, 302, 912},
       {K::Pass, 0, 477, 227}, {K::Pass, 0, 52, 885}, {K::Pass, 2, 354, 443}, {K::Age, 0, 62, 191},
       {K::Pass, 0, 235, 67}}}},
    // A file queued before a move whose mover was then made a viewer of the
    // old project, another device's move crossing: it stayed behind there.
    {"a file queued at a move, its mover made a viewer, a move crossing",
     {{"pgw", "pgh", "pes"},
      {{K::Edit, 2, 567, 132}, {K::Attach, 2, 29, 841}, {K::Move, 2, 651, 790}, {K::Role, 2, 646, 912},
       {K::Pass, 2, 620, 635}, {K::Move, 1, 988, 290}}}},
    // The laptop deletes its words in the middle log; the desktop, not having
    // pulled that, moves the task back: the echo of its move catches the
    // delete up, though the words came from the first log.
    {"a comment deleted in the middle log, the task moved back by a device that missed it",
     {{"pqv", "pnk", "pry"},
      {{K::Comment, 0, 754, 675}, {K::Move, 0, 170, 241}, {K::Pass, 0, 241, 187}, {K::Move, 2, 679, 9},
       {K::Pass, 2, 915, 958}, {K::Pass, 0, 72, 635}, {K::DeleteComment, 0, 307, 246}, {K::Pass, 1, 277, 739},
       {K::Move, 2, 220, 774}}}},
    // Bo deletes his words, then moves the task across the tablet's delete:
    // the laptop kept them at that delete and gave them back with the move.
    {"a comment deleted before its task's move across another device's delete",
     {{"pxk", "paq", "pck"},
      {{K::Comment, 2, 640, 883}, {K::Create, 2, 289, 944}, {K::Pass, 2, 258, 655}, {K::DeleteComment, 2, 470, 291},
       {K::Move, 2, 897, 883}, {K::DeleteTask, 1, 174, 768}}}},
    // The tablet's own delete kept the words, to go back with the move it
    // crossed; the old log deleted them before the move left.
    {"the same, read by the device that deleted the task",
     {{"pxk", "paq", "pck"},
      {{K::NewProject, 2, 539, 19}, {K::Comment, 2, 640, 883}, {K::Create, 2, 289, 944}, {K::Pass, 2, 258, 655},
       {K::DeleteComment, 2, 470, 291}, {K::Pass, 1, 416, 187}, {K::Share, 2, 969, 276}, {K::Move, 2, 897, 883},
       {K::DeleteTask, 1, 174, 768}}}},
    // Bo deletes his words while the task is in the middle log, then moves
    // it back across the tablet's delete: the tablet, which kept them at its
    // delete, read that delete while the task was filed there.
    {"a comment deleted in the middle log, the task moved back across another device's delete",
     {{"pxk", "paq", "pck"},
      {{K::Comment, 0, 444, 668}, {K::Pass, 0, 864, 677}, {K::Pass, 2, 42, 731}, {K::Move, 2, 558, 183},
       {K::Create, 2, 289, 944}, {K::DeleteComment, 2, 470, 291}, {K::Pass, 1, 416, 187}, {K::Move, 2, 897, 883},
       {K::DeleteTask, 1, 174, 768}}}},
    // The laptop reads the middle log before Bo's departure from the first:
    // his delete there, after the arrival, holds when he moves the task back.
    {"a comment deleted in the middle log, read there before the task left the first",
     {{"pxk", "paq", "pck"},
      {{K::Comment, 0, 444, 668}, {K::Pass, 0, 864, 677}, {K::Pass, 2, 42, 731}, {K::Move, 2, 558, 183},
       {K::DeleteComment, 2, 31, 801}, {K::Create, 2, 289, 944}, {K::Pass, 2, 258, 655}, {K::Pass, 1, 416, 187},
       {K::Pass, 0, 987, 931}, {K::Move, 2, 897, 883}}}},
    // The member writes the words again after Bo's delete: the move takes
    // them along.
    {"a member's comment written again after its delete, before the task's move",
     {{"pmy", "pru", "pnz"},
      {{K::Move, 0, 771, 212}, {K::Comment, 1, 618, 163}, {K::Pass, 1, 87, 192}, {K::Pass, 2, 283, 373},
       {K::DeleteComment, 2, 824, 403}, {K::Pass, 2, 645, 777}, {K::Rogue, 2, 881, 698}}}},
    // Bo moves the task on twice in one round, not having pulled the
    // member's words written again in the first log: they follow.
    {"a member's comment written again before its task moved on twice in one round",
     {{"pmr", "phb", "pqs"},
      {{K::NewProject, 0, 96, 707}, {K::Pass, 0, 70, 405}, {K::Comment, 2, 768, 792}, {K::Share, 2, 598, 590},
       {K::DeleteTask, 2, 897, 459}, {K::Pass, 2, 539, 73}, {K::Rogue, 1, 146, 20}, {K::Move, 2, 280, 354},
       {K::Move, 2, 13, 677}}}},
    // The tablet's delete of a comment, after the laptop's move in the old log, waited
    // for the mover's departure there, which the tablet's own task delete (one account) stood for.
    {"a comment deleted in the old log after a move, its task's delete crossing",
     {{"ptf", "phq", "pag"},
      {{K::Move, 0, 419, 787}, {K::Comment, 1, 239, 604}, {K::Pass, 1, 747, 236}, {K::DeleteComment, 1, 963, 85},
       {K::DeleteTask, 1, 821, 951}}}},
    // The member's delete and copy cross the move, then its comment: the
    // laptop filed the copy, and the comment followed the move's win there.
    {"a member's comment on its copy of a task moved out",
     {{"pma", "pxi", "ptf"},
      {{K::Move, 1, 768, 410}, {K::Create, 1, 715, 972}, {K::Pass, 1, 176, 745}, {K::Rogue, 0, 528, 796},
       {K::Rogue, 1, 749, 925}, {K::Create, 0, 287, 177}, {K::Rogue, 2, 255, 365}}}},
    // The file's row waits behind its task, too large to send, and stays
    // queued there once the file is deleted.
    {"a file on a task too large, deleted after its bytes went",
     {{"pho", "pua", "pyg"},
      {{K::Enlarge, 0, 908, 765}, {K::Move, 0, 977, 428}, {K::Attach, 0, 923, 199}, {K::Pass, 0, 157, 155},
       {K::DeleteFile, 0, 815, 487}}}},
    // The member writes a deleted comment's id into the new log after its own delete of the task there:
    // the mover, its arrival further on, wrote it while the others dropped it as deleted.
    {"a member's comment after its delete in the new log, the comment deleted in the old",
     {{"pos", "pgf", "pky"},
      {{K::Comment, 0, 8, 95}, {K::Offline, 1, 691, 822}, {K::Move, 1, 557, 617}, {K::Pass, 0, 110, 916},
       {K::Rogue, 2, 438, 926}, {K::Rogue, 1, 781, 29}, {K::DeleteComment, 0, 211, 480}}}},
};

// Open: schedules that still end apart or with words set aside.
const std::vector<std::pair<std::string, Schedule>> kOpen = {
    {"a comment deleted before its task's move, another account's delete crossing",
     {{"pce", "pih", "per"},
      {{K::Edit, 2, 240, 365}, {K::Comment, 0, 541, 573}, {K::Pass, 0, 787, 370}, {K::DeleteComment, 0, 883, 765},
       {K::Move, 0, 694, 124}, {K::Create, 1, 809, 622}, {K::Pass, 1, 173, 450}, {K::Pass, 2, 189, 404},
       {K::DeleteTask, 2, 802, 57}}}},
    {"two devices' ticks of one day across a move, one unticked before any round",
     {{"pyw", "pey", "prk"},
      {{K::Move, 2, 485, 857}, {K::DeleteTask, 1, 840, 72}, {K::Tick, 1, 330, 153}, {K::Tick, 2, 733, 492},
       {K::Untick, 1, 466, 915}}}},
    {"a comment, its task moved out and back, the mover's pushes of the first log failing",
     {{"psf", "pyb", "pgx"},
      {{K::FailPush, 0, 89, 410}, {K::Comment, 0, 172, 982}, {K::Move, 0, 307, 824}, {K::Pass, 0, 314, 953},
       {K::Pass, 1, 899, 730}, {K::Pass, 2, 918, 678}, {K::Pass, 1, 981, 403}, {K::Move, 0, 541, 985}}}},
    {"two devices' ticks of one day across a move, one unticked",
     {{"ppy", "pub", "pfw"},
      {{K::DeleteTask, 0, 851, 140}, {K::Move, 1, 478, 261}, {K::Tick, 0, 725, 513}, {K::Tick, 2, 881, 663},
       {K::Pass, 2, 559, 676}, {K::Untick, 2, 871, 894}}}},
    {"a tick on a task moved twice, the member's tick in the middle log",
     {{"pxc", "pyi", "phd"},
      {{K::Move, 0, 404, 152}, {K::Tick, 1, 506, 360}, {K::Move, 0, 332, 993}, {K::Rogue, 2, 822, 764}}}},
};


TEST(SyncSchedulesTest, DISABLED_OpenSchedulesHold) {
  for (const auto& [name, schedule] : kOpen) {
    SCOPED_TRACE(name);
    expect_holds(schedule, name);
  }
}

TEST(SyncSchedulesTest, FixedSchedulesHold) {
  for (const auto& [name, schedule] : kFixed) {
    SCOPED_TRACE(name);
    expect_holds(schedule, name);
  }
}

// Seeds of the first thirty that still fail, the open cases above among
// them; the open test runs them.
const std::set<std::uint64_t> kOpenSeeds = {};

TEST(SyncSchedulesTest, DISABLED_OpenSeedsHold) {
  for (std::uint64_t seed : kOpenSeeds) expect_holds(draw(seed), "seed " + std::to_string(seed));
}

// The seeds `make test` runs, then VANTU_SYNC_SCHEDULES more from
// VANTU_SYNC_SEED. The first three failures are shrunk and printed; the
// others are named.
TEST(SyncSchedulesTest, RandomSchedulesHold) {
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t seed = 1; seed <= 30; ++seed)
    if (!kOpenSeeds.contains(seed)) seeds.push_back(seed);
  const std::uint64_t first = env_number("VANTU_SYNC_SEED", 1000);
  const std::uint64_t more = env_number("VANTU_SYNC_SCHEDULES", 0);
  for (std::uint64_t seed = first; seed < first + more; ++seed) seeds.push_back(seed);
  std::vector<std::uint64_t> failed;
  for (std::uint64_t seed : seeds) {
    Schedule schedule = draw(seed);
    if (run_schedule(schedule).empty()) continue;
    failed.push_back(seed);
    if (failed.size() <= 3) expect_holds(schedule, "seed " + std::to_string(seed));
  }
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << seeds.size() << " schedules fail; seeds: "
                              << ::testing::PrintToString(failed);
}

}  // namespace
}  // namespace vantu::sync::schedules
