// A sync pass killed after each of its file operations in turn, in a child
// process, with the service on 127.0.0.1 in the parent keeping what it
// acknowledged. While the child stands at the cut an agent writes through
// the MCP tools; once it is dead the user writes on the same store and the
// other device writes and syncs; then both devices sync until nothing
// changes, and must hold everything anybody wrote, once and in order.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/mcp/tools.h"
#include "app/sync/loop.h"
#include "app/sync/test_desk.h"
#include "app/sync/transport.h"
#include "core/compose/capture_commit.h"
#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/memberships.h"
#include "core/permissions/permissions.h"
#include "core/store/attachments.h"
#include "core/sync/set_aside.h"
#include "testing/counting_vfs.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::sync_loop {
namespace interrupted_pass_test {

namespace fs = std::filesystem;

constexpr const char* kAnn = "uid-ann";
constexpr const char* kBo = "uid-bo";

std::vector<std::string> rows(store::Store& store, std::string_view sql) {
  auto r = store::query_rows(store, sql, [](const store::Row& row) { return row.is_null(0) ? "" : row.text(0); });
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  return r ? *r : std::vector<std::string>{};
}

void exec(store::Store& store, std::string_view sql) {
  auto r = store::execute(store, sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message;
}

// Ann's pass on her laptop as the program makes it, over HTTP: the store
// bound to her account, the service's project list applied, one round.
std::string laptop_pass(store::Store& store, const std::string& base_url) {
  if (auto bound = permissions::set_owner_uid(store, std::string_view(kAnn)); !bound) return bound.error().message;
  auto client = build_sync_client(process_auth(), base_url, std::string("token-") + kAnn);
  if (!client) return client.error();
  auto memberships = fetch_memberships(*client);
  if (!memberships) return memberships.error();
  if (auto applied = store::apply_memberships(store, *memberships); !applied) return applied.error();
  std::mutex mutex;
  HttpTransport transport(process_auth(), std::move(*client));
  auto round = sync::run_round(mutex, store, transport);
  if (!round) return round.error();
  if (!round->failures.empty()) return round->failures.front().second;
  return "";
}

// The same pass over the service's own transport.
std::string in_process_pass(store::Store& store, testing::FakeSyncService& service) {
  if (auto bound = permissions::set_owner_uid(store, std::string_view(kAnn)); !bound) return bound.error().message;
  if (auto applied = store::apply_memberships(store, service.memberships(kAnn)); !applied) return applied.error();
  std::mutex mutex;
  auto transport = service.connect("laptop", kAnn);
  auto round = sync::run_round(mutex, store, *transport);
  if (!round) return round.error();
  if (!round->failures.empty()) return round->failures.front().second;
  return "";
}

// A whole pass of the desktop that must not fail.
void pass(sync::Device& device) {
  auto applied = store::apply_memberships(device.store, device.service->memberships(device.transport->account()));
  EXPECT_TRUE(applied) << applied.error();
  const auto report = device.round();
  EXPECT_TRUE(report.failures.empty()) << device.name << ": " << report.failures.front().second;
}

// What a device holds, as both must end up holding it: rows named by what
// the user sees (ids the store makes up differ from run to run).
std::vector<std::string> holdings(store::Store& store) {
  std::vector<std::string> all;
  for (std::string_view sql : {
           "SELECT 'task ' || title || ' in ' || project_id || ' ' || status || ' ' || COALESCE(details, '') FROM "
           "tasks ORDER BY 1",
           "SELECT 'comment ' || c.body || ' on ' || t.title || ' by ' || COALESCE(c.author_id, '?') FROM comments c "
           "JOIN tasks t ON t.id = c.task_id ORDER BY 1",
           "SELECT 'tick ' || o.slot || ' of ' || t.title || ' at ' || COALESCE(o.done_at, 'none') FROM occurrences o "
           "JOIN tasks t ON t.id = o.task_id ORDER BY 1",
           // A file stays in its log's project: the device that moved its task
           // keeps it on the task, the others keep it orphaned.
           "SELECT 'file ' || filename FROM attachments ORDER BY 1",
       }) {
    for (auto& row : rows(store, sql)) all.push_back(std::move(row));
  }
  return all;
}

std::string waiting(store::Store& store) {
  return fmt::format("{}", fmt::join(rows(store,
                                          "SELECT 'queued ' || entity || ' ' || entity_id FROM outbox UNION ALL "
                                          "SELECT 'set aside ' || entity || ' ' || entity_id || ': ' || reason FROM "
                                          "quarantined_ops UNION ALL SELECT 'upload ' || filename FROM "
                                          "attachment_uploads UNION ALL SELECT 'kept ' || id FROM "
                                          "kept_task_rows UNION ALL SELECT 'blocked ' || entity_id FROM "
                                          "project_blocked_changes WHERE recovered_at IS NULL"),
                                     "; "));
}

// The laptop's queued operations, per project in the order it made them,
// gathered from every look at its outbox.
struct MadeOrder {
  std::map<std::string, std::vector<std::string>> by_project;
  std::set<std::string> seen;
  void look(store::Store& store) {
    for (const auto& row : rows(store, "SELECT project_id || ' ' || op_id FROM outbox ORDER BY rowid")) {
      const std::string op_id = row.substr(row.find(' ') + 1);
      if (seen.insert(op_id).second) by_project[row.substr(0, row.find(' '))].push_back(op_id);
    }
  }
};

// The world before the pass: both devices' store files, and the service as
// it stands then.
struct Prepared {
  testing::TempDir dir;
  testing::FakeSyncService service;
  std::string laptop = dir.file("laptop.db");
  std::string desktop = dir.file("desktop.db");
  MadeOrder made;
};

enum class Start {
  Queued,    // the laptop queued work in both directions
  SetAside,  // the laptop set aside the other device's changes of a task moved away from a log it could not read
};

void prepare(Prepared& p, Start start) {
  sync::Device laptop(p.service, p.laptop, "laptop", kAnn);
  sync::Device desktop(p.service, p.desktop, "desktop", kBo);
  laptop.add_project("pa", "Alpha");
  laptop.add_project("pb", "Beta");
  laptop.add_task("t1", "pa", "Plan trip");
  laptop.add_task("t2", "pa", "Book hotel");
  laptop.add_task("t3", "pb", "Renew passport");
  laptop.add_task("t4", "pb", "Call bank");
  laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('ca2', 't3', 'Old photo will do')");
  sync::quiet_pass(laptop);
  for (const char* project : {"pa", "pb"}) p.service.set_role(project, kBo, "editor");
  sync::quiet_pass(laptop);
  sync::quiet_pass(desktop);

  if (start == Start::Queued) {
    // What the desktop sent, for the laptop to pull.
    desktop.add_task("t5", "pa", "Buy adapters");
    desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('cb1', 't1', 'Bring the charger')");
    desktop.sql("UPDATE tasks SET title = 'Renew passports' WHERE id = 't3'");
    ASSERT_TRUE(store::add_attachment(desktop.store, "t1", "map.png", "image/png", std::vector<std::uint8_t>{1, 2, 3}));
    sync::quiet_pass(desktop);
    // What the laptop queued, for it to send.
    laptop.add_task("t6", "pa", "Pack bags");
    laptop.add_task("t7", "pb", "Water plants");
    laptop.sql("UPDATE tasks SET title = 'Book hotel near the station' WHERE id = 't2'");
    laptop.sql("UPDATE tasks SET project_id = 'pb' WHERE id = 't2'");
    laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('ca1', 't1', 'Window seat please')");
    laptop.sql(
        "INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('t1@2025-03-01', 't1', '2025-03-01', "
        "'2025-03-01 09:00:10')");
    ASSERT_TRUE(store::add_attachment(laptop.store, "t6", "ticket.pdf", "application/pdf",
                                      std::vector<std::uint8_t>{'%', 'P', 'D', 'F'}));
  } else {
    // The desktop moves a task from Beta to Alpha and goes on with it there;
    // the laptop reads Alpha but not Beta, so what Alpha says of the task,
    // which Beta still holds here, is set aside until Beta lets it go.
    desktop.sql("UPDATE tasks SET project_id = 'pa' WHERE id = 't4'");
    sync::quiet_pass(desktop);
    desktop.sql("UPDATE tasks SET title = 'Call the bank at nine' WHERE id = 't4'");
    desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('cb1', 't4', 'Ask about the card')");
    sync::quiet_pass(desktop);
    p.service.fail({.kind = testing::SyncCall::PullOps, .project_id = "pb", .error = "offline", .device = "laptop"});
    ::testing::internal::CaptureStderr();
    (void)laptop.pass();
    ::testing::internal::GetCapturedStderr();
    p.service.clear_failures();
    ASSERT_GT(laptop.count("SELECT COUNT(*) FROM quarantined_ops"), 0) << "nothing set aside";
    laptop.add_task("t6", "pa", "Pack bags");
  }
  p.made.look(laptop.store);
}

// The work a child does on the laptop's store.
using Work = void (*)(store::Store& store, const std::string& base_url);

// Where the child stops: after operation `at` (0: before any); -1 never.
struct Child {
  int at = -1;
  int reply = -1;  // the stop's description goes out here, and every operation's when `at` is -1
  int resume = -1;  // read before dying
  int seen = 0;
  void say(const std::string& line) { (void)!::write(reply, (line + "\n").data(), line.size() + 1); }
  void stop(const std::string& what) {
    say("stop " + what);
    char c = 0;
    (void)!::read(resume, &c, 1);
    ::_exit(0);
  }
};
Child child;

// What one run of the child did: the operations it made (uncut), or where it stopped.
struct Cut {
  bool stopped = false;
  std::string where;                    // "<op> on <file>" of the stop
  std::vector<std::string> operations;  // every operation, when uncut
};

// A process forked while nothing else runs, which forks the children: this
// sanitizer's allocator is not guarded across fork, so a child forked while
// a server thread allocates would hang on the lock it took with it.
class Forker {
 public:
  explicit Forker(std::vector<Work> works) {
    int command[2], reply[2];
    EXPECT_EQ(::pipe(command), 0);
    EXPECT_EQ(::pipe(reply), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(command[1]);
      ::close(reply[0]);
      serve(works, command[0], reply[1]);
    }
    ::close(command[0]);
    ::close(reply[1]);
    command_ = command[1];
    reply_ = reply[0];
  }
  Forker(const Forker&) = delete;
  Forker& operator=(const Forker&) = delete;
  ~Forker() {
    ::close(command_);
    ::close(reply_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Runs works[work] on the store at `path` in a child with the counting
  // VFS, cut at `at`; `meanwhile` runs here while the child stands at the cut.
  Cut run(std::size_t work, const std::string& path, const std::string& base_url, int at,
          const std::function<void()>& meanwhile) {
    const std::string line = fmt::format("{} {} {} {}\n", work, at, base_url, path);
    EXPECT_EQ(::write(command_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    Cut cut;
    for (std::string got; read_line(reply_, got) && got != "done";) {
      if (got.starts_with("op ")) {
        cut.operations.push_back(got.substr(3));
      } else if (got.starts_with("stop ")) {
        cut.stopped = true;
        cut.where = got.substr(5);
        meanwhile();
        EXPECT_EQ(::write(command_, "r", 1), 1);
      }
    }
    return cut;
  }

 private:
  static bool read_line(int fd, std::string& line) {
    line.clear();
    for (char c; ::read(fd, &c, 1) == 1;) {
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  [[noreturn]] static void serve(const std::vector<Work>& works, int command, int reply) {
    for (std::string line; read_line(command, line);) {
      std::istringstream in(line);
      std::size_t work = 0;
      int at = -1;
      std::string base_url, path;
      in >> work >> at >> base_url >> path;
      const pid_t pid = ::fork();
      if (pid == 0) {
        child = Child{at, reply, command, 0};
        testing::install_counting_vfs([](std::string_view operation, const std::string& file) {
          const std::string what = fmt::format("{} on {}", operation, fs::path(file).filename().string());
          ++child.seen;
          if (child.at < 0) {
            child.say("op " + what);
          } else if (child.seen == child.at) {
            child.stop(what);
          }
        });
        if (at == 0) child.stop("before any");
        if (auto store = store::open(path)) works.at(work)(*store, base_url);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      (void)!::write(reply, "done\n", 5);
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int command_ = -1;
  int reply_ = -1;
};

// One case: the world copied, the work cut at `at`, everybody's writes, then
// both devices synced until a whole sweep changes nothing. Answers what the
// laptop holds at the end, for the uncut case to set the standard.
struct Campaign {
  const Prepared& p;
  Forker& forker;
  std::size_t work;
  testing::FakeSyncService& service;
  testing::FakeSyncHttp& http;

  struct Ran {
    std::vector<std::string> holdings;    // the laptop's at the end
    std::vector<std::string> operations;  // when uncut
  };

  // `at` -1 runs the work uncut.
  Ran run(int at, const std::string& what, int k, const std::vector<std::string>* expected) {
    testing::TempDir dir;
    service.copy_from(p.service);
    const std::string laptop_path = dir.file("laptop.db");
    fs::copy_file(p.laptop, laptop_path);
    fs::copy_file(p.desktop, dir.file("desktop.db"));
    MadeOrder made = p.made;

    // The agent adds a task to Alpha while the pass stands at the cut; only
    // an answered call must stand.
    const auto agent = [&]() -> mcp::ToolResult {
      auto opened = mcp::open_store(laptop_path);  // as VANTU_DB names it
      if (!opened) return std::unexpected(opened.error());
      return mcp::run_tool(opened->store, "vantu_add_task", *json::parse_node(R"({"title":"Renew insurance"})"));
    };
    std::future<mcp::ToolResult> call;
    Cut cut = forker.run(work, laptop_path, http.base_url(), at, [&] {
      call = std::async(std::launch::async, agent);
      call.wait_for(std::chrono::milliseconds(5));
    });
    const mcp::ToolResult answer = call.valid() ? call.get() : agent();
    const std::string name = at < 0 ? what + " uncut"
                                    : fmt::format("{} cut after file operation {} of {} ({})", what, at, k,
                                                  cut.stopped ? cut.where : "it ended before");
    SCOPED_TRACE(name);
    const std::size_t acknowledged_before = [&] {
      std::size_t n = 0;
      for (const char* project : {"pa", "pb"}) n += service.log(project).size();
      return n;
    }();

    auto opened = store::open(laptop_path);
    if (!opened) {
      ADD_FAILURE() << "the laptop's store: " << opened.error().message;
      return {{}, cut.operations};
    }
    store::Store& laptop = *opened;
    made.look(laptop);
    // The user, once the pass is gone: a task added, a capture kept, a
    // comment deleted, a task moved to the other shared project.
    exec(laptop, "INSERT INTO tasks (id, project_id, title) VALUES ('t8', 'pa', 'Charge camera')");
    const std::vector<store::Action> capture = {store::Action::CreateTask{.project = "Beta", .title = "Print passes"}};
    auto kept = store::commit_capture(laptop, capture, {.transcript = "print the passes"}, store::TaskOrigin::Voice);
    EXPECT_TRUE(kept) << (kept ? "" : kept.error());
    exec(laptop, "DELETE FROM comments WHERE id = 'ca2'");
    exec(laptop, "UPDATE tasks SET project_id = 'pb' WHERE id = 't1'");
    made.look(laptop);

    // The desktop meanwhile: an edit and a comment, sent.
    sync::Device desktop(service, dir.file("desktop.db"), "desktop", kBo);
    desktop.sql("UPDATE tasks SET details = 'Bring two photos' WHERE id = 't3'");
    desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('cb2', 't3', 'Check the photo rules')");
    pass(desktop);

    auto state = [&] {
      auto a = holdings(laptop), b = holdings(desktop.store);
      a.insert(a.end(), b.begin(), b.end());
      a.push_back(waiting(laptop) + "|" + waiting(desktop.store));
      return a;
    };
    auto before = state();
    for (int sweep = 1;; ++sweep) {
      if (sweep > 6) {
        ADD_FAILURE() << "still changing after 6 sweeps";
        break;
      }
      made.look(laptop);
      // The laptop's later passes talk to the service directly: only the
      // cut one needs the process boundary, and this is four times faster.
      EXPECT_EQ(in_process_pass(laptop, service), "") << "the laptop's pass";
      pass(desktop);
      auto after = state();
      if (after == before) break;
      before = std::move(after);
    }

    const auto on_laptop = holdings(laptop);
    EXPECT_EQ(on_laptop, holdings(desktop.store)) << "both devices hold the same";
    auto has = [&](const std::string& row) { return std::ranges::find(on_laptop, row) != on_laptop.end(); };
    for (store::Store* device : {&laptop, &desktop.store}) {
      const std::string where = device == &laptop ? "on the laptop" : "on the desktop";
      EXPECT_EQ(rows(*device, "SELECT project_id FROM tasks WHERE id = 't1'"), std::vector<std::string>{"pb"})
          << "the moved task stays moved, " << where;
      EXPECT_EQ(rows(*device, "SELECT project_id FROM tasks WHERE id = 't8'"), std::vector<std::string>{"pa"})
          << "the added task stands, " << where;
      EXPECT_EQ(rows(*device, "SELECT id FROM comments WHERE id = 'ca2'"), std::vector<std::string>{})
          << "the deleted comment stays deleted, " << where;
    }
    EXPECT_TRUE(has("task Print passes in pb open ")) << "the kept capture stands";
    if (answer) {
      EXPECT_TRUE(has("task Renew insurance in pa open ")) << "the agent's answered call stands";
    }
    if (expected) {
      auto want = *expected;
      if (!answer) std::erase(want, "task Renew insurance in pa open ");
      EXPECT_EQ(on_laptop, want) << "as the uncut pass left it";
    }
    EXPECT_EQ(waiting(laptop), "") << "on the laptop";
    EXPECT_EQ(waiting(desktop.store), "") << "on the desktop";

    // The service's logs: what it held at the cut is still there, nothing
    // stands twice, and the laptop's operations stand in the order it made them.
    std::size_t acknowledged_now = 0;
    for (const char* project : {"pa", "pb"}) {
      const auto log = service.log(project);
      acknowledged_now += log.size();
      std::set<std::string> ids;
      std::size_t last = 0;
      const auto& order = made.by_project[project];
      for (const auto& op : log) {
        EXPECT_TRUE(ids.insert(op.op_id).second) << op.op_id << " stands twice in " << project;
        if (op.author_id != kAnn || op.seq <= 0) continue;
        auto at_made = std::ranges::find(order, op.op_id);
        if (at_made == order.end()) continue;  // sent before the world was prepared
        const auto index = static_cast<std::size_t>(at_made - order.begin()) + 1;
        EXPECT_GT(index, last) << op.op_id << " stands out of the order it was made in " << project;
        last = index;
      }
    }
    EXPECT_GE(acknowledged_now, acknowledged_before);
    return {on_laptop, cut.operations};
  }
};

void run_pass(store::Store& store, const std::string& base_url) { (void)laptop_pass(store, base_url); }
void retry_each(store::Store& store, const std::string&) {
  for (const auto& op_id : rows(store, "SELECT op_id FROM quarantined_ops ORDER BY seq")) {
    (void)store::retry_set_aside_op(store, op_id);
  }
}

// The laptop's account signed in; the forkers made before any server runs.
struct InterruptedPass : ::testing::Test {
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::ScopedEnv sync_url{"VANTU_SYNC_URL", nullptr};
  testing::ScopedEnv pinned{"VANTU_PROJECT", "Alpha"};  // the agent's scope
  void SetUp() override { test_support::sign_in(kAnn); }
  void TearDown() override { test_support::sign_out(); }
};

struct Service {
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  Service() {
    http.add_account(std::string("token-") + kAnn, kAnn);
    for (const char* project : {"pa", "pb"}) {
      http.add_membership(kAnn, json::Value{{"project_id", project}, {"role", "owner"}, {"others", 1}});
    }
  }
};

// The cases run on two workers, each with its own forker and service.
struct Workers {
  explicit Workers(std::vector<Work> works) : forkers{Forker(works), Forker(works)} {}
  Forker forkers[2];
};

void campaign(const Prepared& p, Workers& workers, std::size_t work, const std::string& what) {
  Service first, second;
  Campaign campaigns[2] = {{p, workers.forkers[0], work, first.service, first.http},
                           {p, workers.forkers[1], work, second.service, second.http}};
  const auto uncut = campaigns[0].run(-1, what, 0, nullptr);
  const int k = static_cast<int>(uncut.operations.size());
  ASSERT_GT(k, 10) << what;
  ASSERT_FALSE(::testing::Test::HasFailure()) << what << " uncut";
  std::printf("%s: %d file operations\n", what.c_str(), k);
  std::atomic<bool> failed{false};
  auto cases = [&](int worker) {
    for (int at = worker; at <= k && !failed; at += 2) {
      campaigns[worker].run(at, what, k, &uncut.holdings);
      // The first case that fails is enough to study.
      if (::testing::Test::HasFailure()) failed = true;
    }
  };
  std::thread other(cases, 1);
  cases(0);
  other.join();
}

TEST_F(InterruptedPass, CutAtEveryFileOperationLosesNothingAndUndoesNothing) {
  Workers workers({run_pass});
  Prepared p;
  prepare(p, Start::Queued);
  campaign(p, workers, 0, "a pass");
}

TEST_F(InterruptedPass, RetriesOfSetAsideChangesCutAtEveryFileOperation) {
  Workers workers({run_pass, retry_each});
  Prepared p;
  prepare(p, Start::SetAside);
  campaign(p, workers, 0, "a pass retrying set-aside changes");
  // The user moves the task where the other device put it, and retries.
  Prepared moved;
  prepare(moved, Start::SetAside);
  {
    auto laptop = store::open(moved.laptop);
    ASSERT_TRUE(laptop);
    exec(*laptop, "UPDATE tasks SET project_id = 'pa' WHERE id = 't4'");  // as the desktop did
    moved.made.look(*laptop);
  }
  campaign(moved, workers, 1, "the user's retry of each set-aside change");
}

}  // namespace interrupted_pass_test
}  // namespace vantu::sync_loop
