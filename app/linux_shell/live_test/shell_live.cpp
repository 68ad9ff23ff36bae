// The shell on a real X server: the dashboard's page calls a test
// dispatcher through the bridge and is answered, an event it emits comes
// back to it, a link out of the program goes to the opener while the page
// stays, and a page outside the program's content is refused. And the real
// program, started on a store that is no database, explains itself in a
// dialog before it ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/platform/fake/desktop.h"
#include "app/linux_shell/desktop.h"
#include "app/linux_shell/shell.h"
#include "app/ipc/dispatch.h"
#include "app/ipc/page_reply.h"
#include "app/base/app_context.h"
#include "app/shell/setup.h"
#include "app/ipc/shell_commands.h"
#include "app/base/logging.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

// Last: Xlib's macros (None, Status, Bool) would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace vantu::platform::linux_desktop {
namespace {

// Its content fills the window, as the widget's page does.
constexpr std::string_view kIndex =
    R"(<!doctype html><html><head><script src="/t.js"></script></head>)"
    R"(<body style="margin:0"><main style="height:100vh">test</main></body></html>)";

// Runs on the dashboard only (the widget loads the same page and says it is there).
constexpr std::string_view kScript = R"(
const bridge = window.webkit.messageHandlers.vantu;
const call = (cmd, args) =>
    bridge.postMessage({cmd, args}).then((text) => text === undefined ? text : JSON.parse(text));
if (location.pathname === '/widget') call('report', {what: 'widget'});
if (location.pathname === '/') {
  window.__vantuEvent = (handler, record) => call('report', {what: 'event', handler, record});
  (async () => {
    const echoed = await call('echo', {n: 41});
    document.title = 'echoed';
    await call('report', {what: 'echo', reply: echoed});
    await call('report', {what: 'missing', reply: await call('no_such_command', {})});
    await call('report', {what: 'listen', reply: await call('plugin:event|listen', {event: 'ping', target: {kind: 'Any'}, handler: 5})});
    await call('plugin:event|emit', {event: 'ping', payload: {x: 1}});
    location.href = 'https://example.invalid/';
    setTimeout(() => call('report', {what: 'after', href: location.href}), 300);
  })();
}
)";

std::string brotli(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// WebKit reads a reply's value in the script context it is using at that
// moment and requires the value to have been made there. While a test
// names that context, every reply made elsewhere is counted (main thread).
namespace reply_contexts {
JSCContext* current = nullptr;
int checked = 0;
int foreign = 0;

// Names `context` (and holds it, so that no other is made at its address)
// while it lives.
struct Checking {
  explicit Checking(JSCContext* context) {
    current = JSC_CONTEXT(g_object_ref(context));
    checked = foreign = 0;
  }
  ~Checking() { g_object_unref(std::exchange(current, nullptr)); }
  Checking(const Checking&) = delete;
  Checking& operator=(const Checking&) = delete;
};
}  // namespace reply_contexts

}  // namespace
}  // namespace vantu::platform::linux_desktop

extern "C" void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  namespace rc = vantu::platform::linux_desktop::reply_contexts;
  if (rc::current != nullptr) {
    ++rc::checked;
    if (jsc_value_get_context(value) != rc::current) ++rc::foreign;
  }
  using Return = void (*)(WebKitScriptMessageReply*, JSCValue*);
  static const auto next = reinterpret_cast<Return>(::dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value"));
  next(reply, value);
}

namespace vantu::platform::linux_desktop {
namespace {
// While set, every script WebKit evaluates for the program fails, as it
// does once the page is gone or the view has no web process (main thread).
bool evaluations_fail = false;
}  // namespace
}  // namespace vantu::platform::linux_desktop

extern "C" JSCValue* webkit_web_view_evaluate_javascript_finish(WebKitWebView* view, GAsyncResult* result,
                                                              GError** error) {
  using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
  static const auto next = reinterpret_cast<Finish>(::dlsym(RTLD_NEXT, "webkit_web_view_evaluate_javascript_finish"));
  if (!vantu::platform::linux_desktop::evaluations_fail) return next(view, result, error);
  if (JSCValue* value = next(view, result, nullptr)) g_object_unref(value);
  g_set_error_literal(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED, "the page is gone");
  return nullptr;
}

namespace vantu::platform::linux_desktop {
namespace {

// Runs on the dashboard: two calls the test holds; reports how each ended.
constexpr std::string_view kUnansweredCallScript = R"(
const bridge = window.webkit.messageHandlers.vantu;
const call = (cmd, args) =>
    bridge.postMessage({cmd, args}).then((text) => text === undefined ? text : JSON.parse(text));
if (location.pathname === '/') {
  const ended = (p) =>
      p.then((reply) => ({resolved: reply ?? 'undefined'}), (e) => ({rejected: String(e?.message ?? e)}));
  const texts = ['buy milk', 'pay rent', 'send feedback'];
  Promise.all(texts.map((text) => ended(call('capture_text', {text}))))
      .then((ends) => call('report', {what: 'ended', ends}));
}
)";

// Runs on the dashboard: captures the test holds, subscribed to the
// widget's state as the program's pages are. The state's event, sent once
// the engine's idle time has passed, sets it loading large lists (calls and
// answers the new engine makes and collects garbage of) while the captures
// are answered; it reports what each capture's answer held.
constexpr std::string_view kHeldCallScript = R"(
const bridge = window.webkit.messageHandlers.vantu;
const call = (cmd, args) =>
    bridge.postMessage({cmd, args}).then((text) => text === undefined ? text : JSON.parse(text));
if (location.pathname === '/') {
  const summary = (r) => r.ok ? {tasks: r.ok.tasks.length, last: r.ok.tasks.at(-1)} : r;
  const held = ['buy milk tomorrow', 'call the bank', 'water the ferns', 'pay rent'].map(
      (text) => call('capture_text', {text}).then(summary));
  let loading = false;
  window.__vantuEvent = async (handler, record) => {
    if (handler !== 7 || loading) return;
    loading = true;
    const rows = Array.from({length: 400}, (_, i) => ({id: `t${i}`, title: `Task number ${i}`, tags: ['a', `b${i}`]}));
    for (let i = 0; i < 60; ++i) await call('list_tasks', {rows, i});
  };
  (async () => {
    await call('plugin:event|listen', {event: 'widget-state', target: {kind: 'Any'}, handler: 7});
    await call('report', {what: 'answered', answers: await Promise.all(held)});
  })();
}
)";

// A table of two files, sorted by path.
struct TestAssets {
  explicit TestAssets(std::string_view page_script = kScript) : script(brotli(page_script)) {}
  std::string index = brotli(kIndex);
  std::string script;
  std::vector<assets::AssetEntry> entries{
      {"/index.html", 11, reinterpret_cast<const std::uint8_t*>(index.data()), index.size()},
      {"/t.js", 5, reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}};
  assets::AssetTable table{entries, {}, {}};
};

// A desktop started on the two-file table, with its own runtime folder;
// `started` holds the desktop or why it could not start.
struct LiveDesktop {
  explicit LiveDesktop(Options options = {}, std::string_view page_script = kScript) : assets(page_script) {
    options.runtime_dir = runtime.path();
    if (!options.opener) options.opener = std::make_shared<fake::Opener>();
    started = Desktop::start(context, std::move(options));
  }

  TestAssets assets;
  shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets.table));
  testing::TempDir runtime;
  std::expected<std::unique_ptr<Desktop>, std::string> started;
};

struct Record {
  std::string window;
  std::string name;
  json::Value args;
  std::thread::id thread;
};

// Runs the GTK loop until `done` or `limit`.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return ok;
}

// `done` asked under `mutex`, for pump_until.
template <class F>
auto under(std::mutex& mutex, F done) {
  return [&mutex, done] {
    std::lock_guard lock(mutex);
    return done();
  };
}

TEST(LinuxShellLive, PagesCallEventsReturnAndLinksLeaveThroughTheOpener) {
  auto opener = std::make_shared<fake::Opener>();
  LiveDesktop live({.developer_tools = false, .opener = opener});
  ASSERT_TRUE(live.started.has_value()) << live.started.error();
  auto& desktop = **live.started;

  std::mutex mutex;
  std::vector<Record> records;
  auto shell_commands =
      shell::make_shell_command_handler({desktop.services(), live.context.identity, desktop.page_listeners(), nullptr});
  desktop.set_call_handler([&](ipc::Invocation call) {
    json::Value args = json::parse(std::get<std::string>(call.arguments)).value_or(json::Value());
    {
      std::lock_guard lock(mutex);
      records.push_back({call.window, call.name, args, std::this_thread::get_id()});
    }
    if (call.name.starts_with("plugin:")) return shell_commands(std::move(call));
    if (call.name == "echo") return void(call.responder.resolve(args));
    if (call.name == "report") return void(call.responder.resolve(nullptr));
    call.responder.reject("Command " + call.name + " not found");
  });
  auto reports = [&](std::string_view what) {
    std::lock_guard lock(mutex);
    std::vector<Record> found;
    for (const auto& r : records) {
      if (r.name == "report" && r.args.value("what", "") == what) found.push_back(r);
    }
    return found;
  };

  ASSERT_TRUE(pump_until([&] { return !reports("after").empty(); })) << "the page did not finish";

  auto echo = reports("echo");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].window, "dashboard");
  EXPECT_EQ(echo[0].args["reply"], json::Value({{"ok", {{"n", 41}}}}));
  EXPECT_NE(echo[0].thread, std::this_thread::get_id()) << "calls run on the IPC thread";
  EXPECT_EQ(reports("missing").at(0).args["reply"], json::Value({{"err", "Command no_such_command not found"}}));

  auto listen = reports("listen");
  ASSERT_EQ(listen.size(), 1u);
  json::Value event_id = listen[0].args["reply"]["ok"];
  ASSERT_TRUE(event_id.is_number_integer()) << listen[0].args.dump();
  auto events = reports("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args["handler"], 5);
  const json::Value& record = events[0].args["record"];
  EXPECT_EQ(record["event"], "ping");
  EXPECT_EQ(record["id"], event_id);
  EXPECT_EQ(record["payload"], json::Value({{"x", 1}}));

  EXPECT_EQ(reports("after")[0].args["href"], "vantu://localhost/");
  EXPECT_EQ(opener->calls(), std::vector<std::string>{"open_url https://example.invalid/"});

  // The mirror: the dashboard shows, the widget is hidden.
  EXPECT_TRUE(pump_until([&] { return window_visible(*desktop.services().windows, "dashboard"); }));
  EXPECT_FALSE(window_visible(*desktop.services().windows, "widget"));

  // A page outside the program's content: refused, nothing dispatched.
  std::size_t before;
  {
    std::lock_guard lock(mutex);
    before = records.size();
  }
  desktop.load_html("dashboard",
                    "<html><script>window.webkit.messageHandlers.vantu.postMessage({cmd: 'echo', args: {}})"
                    ".then(() => document.title = 'answered', () => document.title = 'refused')</script></html>",
                    "about:blank");
  ASSERT_TRUE(pump_until([&] { return desktop.page_title("dashboard") == "refused"; }))
      << desktop.page_uri("dashboard") << " / " << desktop.page_title("dashboard");
  std::lock_guard lock(mutex);
  EXPECT_EQ(records.size(), before);
}

// The hidden widget's page waits until the dashboard's has loaded, so the
// page the user sees starts alone in their shared web process; showing the
// widget loads its page at once.
TEST(LinuxShellLive, AHiddenWindowLoadsAfterTheFirstPageOrWhenShown) {
  for (bool shown_at_once : {false, true}) {
    SCOPED_TRACE(shown_at_once ? "shown at once" : "left hidden");
    LiveDesktop live;
    ASSERT_TRUE(live.started.has_value()) << live.started.error();
    auto& desktop = **live.started;
    std::mutex mutex;
    std::vector<std::string> callers;  // the window of each call, in arrival order
    desktop.set_call_handler([&](ipc::Invocation call) {
      {
        std::lock_guard lock(mutex);
        callers.push_back(call.window);
      }
      call.responder.resolve(nullptr);
    });
    auto called_from = [&](std::string_view window) {
      std::lock_guard lock(mutex);
      return std::ranges::find(callers, window) != callers.end();
    };
    if (shown_at_once) {
      ASSERT_TRUE(desktop.services().windows->show("widget").has_value());
    }

    ASSERT_TRUE(pump_until([&] { return called_from("dashboard"); }));
    EXPECT_EQ(desktop.page_uri("widget"), shown_at_once ? "vantu://localhost/widget" : "");
    ASSERT_TRUE(pump_until([&] { return called_from("widget"); })) << "the widget's page never loaded";
  }
}

// Held pages load beside the program's start-up, unseen, and their calls
// wait: released, the dashboard shows and its calls come through; dropped
// (the start-up failed), the page goes and no call ever arrives.
TEST(LinuxShellLive, HeldPagesLoadUnseenAndTheirCallsWaitForTheStartUp) {
  for (bool started_up : {true, false}) {
    SCOPED_TRACE(started_up ? "released" : "dropped");
    LiveDesktop live({.hold_pages = true});
    ASSERT_TRUE(live.started.has_value()) << live.started.error();
    auto& desktop = **live.started;
    std::atomic<int> calls{0};
    desktop.set_call_handler([&](ipc::Invocation call) {
      ++calls;
      call.responder.resolve(nullptr);
    });
    ASSERT_TRUE(pump_until([&] { return desktop.page_uri("dashboard") == "vantu://localhost/"; }))
        << "the held page did not load";
    EXPECT_FALSE(window_visible(*desktop.services().windows, "dashboard"));
    EXPECT_EQ(calls.load(), 0);

    if (started_up) {
      desktop.release_pages();
      EXPECT_TRUE(pump_until([&] { return calls.load() > 0; })) << "no call came through after the release";
      EXPECT_TRUE(pump_until([&] { return window_visible(*desktop.services().windows, "dashboard"); }));
    } else {
      desktop.drop_pages();
      EXPECT_TRUE(pump_until([&] { return desktop.page_uri("dashboard") == "about:blank"; }));
      EXPECT_FALSE(window_visible(*desktop.services().windows, "dashboard"));
      EXPECT_EQ(calls.load(), 0);
    }
  }
}

// Once the program is ending, a reply that comes late is not handed to the
// page, and no call of the page reaches the program.
TEST(LinuxShellLive, AfterTheEndBeganNoReplyReachesThePage) {
  for (bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "ending" : "running");
    LiveDesktop live;
    ASSERT_TRUE(live.started.has_value()) << live.started.error();
    auto& desktop = **live.started;
    std::mutex mutex;
    std::optional<ipc::Responder> echo;
    std::atomic<int> later_calls{0};
    desktop.set_call_handler([&](ipc::Invocation call) {
      std::lock_guard lock(mutex);
      if (call.window != "dashboard") return void(call.responder.resolve(nullptr));
      if (call.name == "echo") {
        echo = std::move(call.responder);
        return;
      }
      ++later_calls;
      call.responder.resolve(nullptr);
    });
    ASSERT_TRUE(pump_until([&] {
      std::lock_guard lock(mutex);
      return echo.has_value();
    }));
    if (ending) desktop.close_pages();
    {
      std::lock_guard lock(mutex);
      echo->resolve(json::Value{{"n", 41}});
    }
    const bool answered = pump_until([&] { return desktop.page_title("dashboard") == "echoed"; },
                                     std::chrono::seconds(ending ? 2 : 20));
    EXPECT_EQ(answered, !ending);
    if (ending) {
      EXPECT_EQ(later_calls.load(), 0);
    }
  }
}

// SIGTERM while the main thread is held busy, as by handing a page one
// large reply: the end begins at once on a thread of the shell's own, and
// the loop ends with the run's Exit once the main thread is free.
TEST(LinuxShellLive, ASignalBeginsTheEndWhileTheMainThreadIsBusy) {
  testing::TempDir folders;
  std::filesystem::permissions(folders.path(), std::filesystem::perms::owner_all);
  testing::ScopedEnv data{"XDG_DATA_HOME", folders.path().c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", folders.path().c_str()};
  TestAssets assets;
  shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets.table));
  auto desktop = linux_shell::make_desktop_shell();

  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<bool> main_busy{false};
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::pair<std::thread::id, bool>> began;  // its thread, and whether the main thread was busy
  std::atomic<int> began_calls{0}, exits{0};
  shell::ShellHandlers handlers;
  handlers.dispatcher = std::make_shared<const ipc::Dispatcher>(
      ipc::Dispatcher{ipc::RouteTable(std::span<const ipc::Route>{}), [](ipc::Task task) { task(); }});
  handlers.setup = [&]() -> std::expected<void, shell::SetupFailure> {
    main_busy = true;
    entered.set_value();
    released.wait_for(std::chrono::seconds(60));
    main_busy = false;
    return {};
  };
  handlers.end_began = [&](int) {
    if (began_calls++ == 0) began.set_value({std::this_thread::get_id(), main_busy.load()});
  };
  handlers.on_run_event = [&](shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::Exit) ++exits;
  };
  ASSERT_TRUE(desktop->build(context, std::move(handlers)).has_value());

  std::thread sender([&] {
    if (entered.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    ::kill(::getpid(), SIGTERM);
    auto seen = began.get_future();
    if (seen.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
      auto [thread, busy] = seen.get();
      EXPECT_NE(thread, main_thread);
      EXPECT_TRUE(busy);
    } else {
      ADD_FAILURE() << "the end did not begin within 20 s of the signal while the main thread was busy";
    }
    release.set_value();
  });
  EXPECT_EQ(desktop->run(), 0);
  sender.join();
  EXPECT_EQ(exits.load(), 1);
}

// The first web view among the program's windows.
WebKitWebView* find_web_view() {
  struct Search {
    static void in(GtkWidget* widget, gpointer data) {
      auto*& found = *static_cast<WebKitWebView**>(data);
      if (found != nullptr) return;
      if (WEBKIT_IS_WEB_VIEW(widget)) {
        found = WEBKIT_WEB_VIEW(widget);
      } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), in, data);
      }
    }
  };
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) Search::in(GTK_WIDGET(w->data), &found);
  g_list_free(windows);
  return found;
}

// A model's two time-outs hold a capture's call for 40 s. WebKit lets its
// script context go after 10 s unused (on a timer) and makes a new one, a
// new engine, for what comes next: answers to calls made before that,
// large ones given while the new engine is busy with the page's other
// calls, must be made in the new engine and reach the page, in a program
// that lives on. Made in the old one, they mostly corrupt its heap.
TEST(LinuxShellLive, CallsHeldPastTheEnginesIdleTimeAreAnswered) {
  LiveDesktop live({}, kHeldCallScript);
  ASSERT_TRUE(live.started.has_value()) << live.started.error();
  auto& desktop = **live.started;
  auto shell_commands =
      shell::make_shell_command_handler({desktop.services(), live.context.identity, desktop.page_listeners(), nullptr});
  std::mutex mutex;
  std::vector<ipc::Responder> held;
  std::optional<json::Value> answered;
  bool listening = false;
  int lists = 0;
  desktop.set_call_handler([&](ipc::Invocation call) {
    std::unique_lock lock(mutex);
    if (call.name.starts_with("plugin:")) {
      listening = true;
      lock.unlock();
      return shell_commands(std::move(call));
    }
    if (call.name == "capture_text") return held.push_back(std::move(call.responder));
    json::Value args = json::parse(std::get<std::string>(call.arguments)).value_or(json::Value());
    if (call.name == "list_tasks") {
      ++lists;
      return void(call.responder.resolve(args["rows"]));
    }
    if (args.value("what", "") == "answered") answered = std::move(args["answers"]);
    call.responder.resolve(nullptr);
  });
  ASSERT_TRUE(pump_until(under(mutex, [&] { return held.size() == 4 && listening; }))) << "the page's calls never came";

  // Past the engine's idle time, with nothing from the page meanwhile.
  pump_until([] { return false; }, std::chrono::seconds(12));

  // What a capture's failure sends: the widget's state, then the answer.
  // The page loads meanwhile; three captures are answered with large lists.
  const std::string error = "llm: no answer from together in 20000 ms, nor from deepinfra in 20000 ms";
  auto& windows = *desktop.services().windows;
  const json::Value failed{{"kind", "error"}, {"message", error}};
  ASSERT_TRUE(windows.emit_to_all("widget-state", json::dump(failed)).has_value());
  auto tasks_of = [](int capture) {
    json::Value tasks = json::Value::array();
    for (int i = 0; i < 3000; ++i) {
      tasks.push_back({{"id", fmt::format("c{}t{}", capture, i)},
                       {"title", fmt::format("Water the ferns, then the palms ({})", i)},
                       {"tags", {"home", fmt::format("batch-{}", i % 17)}}});
    }
    return tasks;
  };
  // The context WebKit uses now, as the page loads, is the one a value it
  // evaluates comes in.
  ASSERT_TRUE(pump_until(under(mutex, [&] { return lists >= 5; }))) << "the page did not load its lists";
  WebKitWebView* view = find_web_view();
  ASSERT_NE(view, nullptr);
  JSCValue* evaluated = nullptr;
  webkit_web_view_evaluate_javascript(
      view, "null", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<JSCValue**>(data) =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
      },
      &evaluated);
  ASSERT_TRUE(pump_until([&] { return evaluated != nullptr; })) << "WebKit evaluated nothing";
  std::optional<reply_contexts::Checking> checking(std::in_place, jsc_value_get_context(evaluated));
  g_object_unref(evaluated);
  for (int capture = 0; capture < 4; ++capture) {
    ASSERT_TRUE(pump_until(under(mutex, [&] { return lists >= 10 + 15 * capture; })))
        << "the page did not load its lists";
    std::lock_guard lock(mutex);
    if (capture < 3) {
      held[capture].resolve({{"tasks", tasks_of(capture)}});
    } else {
      held[capture].reject(error);
    }
  }
  const bool reached = pump_until(under(mutex, [&] { return answered.has_value(); }));
  EXPECT_GE(reply_contexts::checked, 4);
  EXPECT_EQ(reply_contexts::foreign, 0) << "replies made in a context WebKit no longer uses";
  checking.reset();
  ASSERT_TRUE(reached) << "the held calls' answers never reached the page";
  // WebKit hands a page an object's members in an order of its own.
  auto unordered = [](const json::Value& v) { return nlohmann::json::parse(v.dump()); };
  std::lock_guard lock(mutex);
  ASSERT_TRUE(answered->is_array() && answered->size() == 4) << answered->dump();
  for (int capture = 0; capture < 3; ++capture) {
    const json::Value expected{{"tasks", 3000}, {"last", tasks_of(capture).back()}};
    EXPECT_EQ(unordered((*answered)[capture]), unordered(expected));
  }
  EXPECT_EQ((*answered)[3], json::Value({{"err", error}}));
}

// Replies held past the time a script context is trusted, when WebKit
// cannot evaluate a value in the page to find its current one: neither
// reaches the page as a success. The success's value is lost and the page
// is told so; a failure keeps its own sentence, a failure record its message.
TEST(LinuxShellLive, LateRepliesWithNoContextToCarryThemAreFailures) {
  LiveDesktop live({}, kUnansweredCallScript);
  ASSERT_TRUE(live.started.has_value()) << live.started.error();
  auto& desktop = **live.started;
  std::mutex mutex;
  std::vector<ipc::Responder> held;
  std::optional<json::Value> ended;
  desktop.set_call_handler([&](ipc::Invocation call) {
    std::lock_guard lock(mutex);
    if (call.name == "capture_text") return held.push_back(std::move(call.responder));
    json::Value args = json::parse(std::get<std::string>(call.arguments)).value_or(json::Value());
    if (args.value("what", "") == "ended") ended = std::move(args["ends"]);
    call.responder.resolve(nullptr);
  });
  ASSERT_TRUE(pump_until(under(mutex, [&] { return held.size() == 3; }))) << "the page's calls never came";
  // Past the trusted time, with nothing from the page meanwhile.
  pump_until([] { return false; }, std::chrono::seconds(6));

  const std::string error = "llm: no answer from together in 20000 ms, nor from deepinfra in 20000 ms";
  evaluations_fail = true;
  {
    std::lock_guard lock(mutex);
    held[0].resolve({{"tasks", json::Value::array({{{"id", "t1"}, {"title", "Buy milk"}}})}});
    held[1].reject(error);
    held[2].answer({false, json::Value{{"message", "Feedback could not connect. Please try again."}, {"status", nullptr}}});
  }
  const bool reached = pump_until(under(mutex, [&] { return ended.has_value(); }));
  evaluations_fail = false;
  ASSERT_TRUE(reached) << "the held calls never ended in the page";
  std::lock_guard lock(mutex);
  const std::string lost(ipc::kAnswerLost);
  EXPECT_EQ(*ended, json::Value::array({{{"rejected", lost}},
                                        {{"rejected", error}},
                                        {{"rejected", "Feedback could not connect. Please try again."}}}));
}

// WebKit lets a script engine of its own go some seconds into every run.
// The engine's reference counts are its own code's: in the sanitized build
// a copy of ours, checked against types the engine does not describe, ends
// the program.
TEST(LinuxShellLive, AnEngineLetGoRunsItsOwnReleaseCode) {
  for (int i = 0; i < 3; ++i) {
    JSCContext* context = jsc_context_new();
    JSCValue* value = jsc_context_evaluate(context, "JSON.stringify({a: [1, 2, 3]})", -1);
    ASSERT_TRUE(jsc_value_is_string(value));
    g_object_unref(value);
    g_object_unref(context);  // the engine goes with its last context
  }
}

TEST(LinuxShellLive, ShortcutTrayAndFixedWindows) {
  LiveDesktop live;
  ASSERT_TRUE(live.started.has_value()) << live.started.error();
  auto& services = (*live.started)->services();

  EXPECT_TRUE(services.shortcut->register_hotkey("Ctrl+Alt+Space").has_value());
  EXPECT_FALSE(services.shortcut->register_hotkey("Ctrl+").has_value());
  // An unreadable setting: the start-up warning's reason says so.
  auto banana = services.shortcut->register_hotkey("Ctrl+Banana");
  ASSERT_FALSE(banana.has_value());
  EXPECT_EQ(lib::hotkey_warning("Ctrl+Banana", banana.error()),
            "The keyboard shortcut Ctrl+Banana could not be registered (the shortcut could not be read: \"Banana\" "
            "is not a key) - another app is probably using it. Starting a capture from the keyboard is off until "
            "you choose a different one here. Everything else works normally.");
  // From another thread the registration waits for the main thread's answer.
  std::expected<void, std::string> from_thread = std::unexpected(std::string("not run"));
  std::atomic<bool> answered = false;
  std::jthread other([&] {
    from_thread = services.shortcut->register_hotkey("Ctrl+Shift+K");
    answered = true;
  });
  ASSERT_TRUE(pump_until([&] { return answered.load(); }));
  EXPECT_TRUE(from_thread.has_value()) << from_thread.error();

  EXPECT_TRUE(services.tray->create({"", {{"open-dashboard", "Open Dashboard"}, {"quit", "Quit"}}, true},
                                    [](const std::string&) {}).has_value());
  EXPECT_TRUE(std::filesystem::exists(live.runtime.path() / "vantu-tray.png"));
  EXPECT_FALSE(services.tray->icon_rect().has_value());

  ASSERT_TRUE(services.windows->set_size("widget", 360, 120).has_value());
  services.windows->show("widget");
  EXPECT_TRUE(pump_until([&] {
    return services.windows->size("widget").value_or(PhysicalSize{}) == PhysicalSize{360, 120} &&
           window_visible(*services.windows, "widget");
  })) << services.windows->size("widget")->width << "x" << services.windows->size("widget")->height;
}


// The desktop program of this build tree: VANTU_BIN, else app/bin/vantu in
// the first folder above this test that has one.
std::optional<std::filesystem::path> built_vantu() {
  if (const char* chosen = std::getenv("VANTU_BIN")) return std::filesystem::path(chosen);
  for (auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path(); dir != dir.parent_path();
       dir = dir.parent_path()) {
    if (std::filesystem::is_regular_file(dir / "app/bin/vantu")) return dir / "app/bin/vantu";
  }
  return std::nullopt;
}

// The test's own connection to the X server, closed when it goes.
using XConnection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;
XConnection open_display() { return XConnection(XOpenDisplay(nullptr), &XCloseDisplay); }

// The mapped top-level windows that have a title.
std::vector<Window> mapped_windows(Display* display);

// The mapped top-level windows of another client that say they are dialogs.
std::vector<Window> mapped_dialogs(Display* display) {
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &items, &after,
                           &value) == Success &&
        value) {
      auto* atoms = reinterpret_cast<Atom*>(value);
      for (unsigned long j = 0; j < items; ++j) {
        if (atoms[j] == dialog) found.push_back(children[i]);
      }
      XFree(value);
    }
  }
  if (children) XFree(children);
  return found;
}

std::string window_title(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// The whole screen as a PNG, for a person to look at; printed, never compared.
void save_screen(const std::filesystem::path& file) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) std::printf("screenshot: %s\n", file.c_str());
  g_object_unref(shot);
}

std::vector<Window> mapped_windows(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        !window_title(display, children[i]).empty()) {
      found.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user closes a window.
void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// The size of the mapped top-level window titled `title` as the X server has it.
std::optional<std::pair<int, int>> x_window_size(Display* display, std::string_view title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<std::pair<int, int>> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_title(display, children[i]) == title) {
      found = std::pair{attributes.width, attributes.height};
    }
  }
  if (children) XFree(children);
  return found;
}

// The widget is a fixed-size window whose page fills it: it must shrink as
// well as grow when the program fits it to a shorter view.
TEST(LinuxShellLive, AFixedSizeWindowShrinksOnRequest) {
  LiveDesktop live;
  ASSERT_TRUE(live.started.has_value()) << live.started.error();
  auto& desktop = **live.started;
  std::atomic<bool> loaded = false;
  desktop.set_call_handler([&](ipc::Invocation call) {
    if (call.window == "widget") loaded = true;
    call.responder.resolve(nullptr);
  });
  auto& windows = *desktop.services().windows;
  windows.show("widget");
  ASSERT_TRUE(pump_until([&] { return loaded.load(); })) << "the widget's page did not load";

  XConnection connection = open_display();
  ASSERT_NE(connection, nullptr);
  Display* display = connection.get();
  for (auto [width, height] : {std::pair{440, 250}, {360, 68}, {440, 186}, {360, 64}}) {
    ASSERT_TRUE(windows.set_size("widget", width, height).has_value());
    EXPECT_TRUE(pump_until([&, width = width, height = height] {
      return x_window_size(display, "Vantu Widget") == std::pair{width, height};
    })) << "asked for " << width << "x" << height << ", the window is " << x_window_size(display, "Vantu Widget")->first
        << "x" << x_window_size(display, "Vantu Widget")->second;
  }
}

// The top-level window titled `title`, shown or not; none if there is none.
std::optional<Window> x_window_titled(Display* display, std::string_view title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (window_title(display, children[i]) == title) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Where the mapped window `window` is on the screen.
std::optional<std::pair<int, int>> x_mapped_origin(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return std::pair{x, y};
}

// The started desktop's widget window as the X server has it, seen through
// the test's own connection.
struct WidgetOnScreen {
  LiveDesktop live;
  XConnection connection = open_display();
  Display* display = connection.get();
  std::optional<Window> widget = display ? x_window_titled(display, "Vantu Widget") : std::nullopt;

  // What the test cannot go on without, "" when all is there.
  std::string missing() const {
    if (!live.started) return live.started.error();
    if (!display) return "no connection to the X server";
    return widget ? "" : "no window titled Vantu Widget";
  }
  auto& windows() { return *(*live.started)->services().windows; }
  std::optional<std::pair<int, int>> origin() const { return x_mapped_origin(display, *widget); }
};

// A hidden window that a window manager left elsewhere (after a show without
// placement) maps where it is moved, not where it was left: GTK's own record
// of the last position it asked for does not make it skip the move.
TEST(LinuxShellLive, AHiddenWindowMovedShowsWhereItWasMoved) {
  WidgetOnScreen on;
  ASSERT_EQ(on.missing(), "");
  auto& windows = on.windows();
  Display* display = on.display;
  auto widget = on.widget;
  auto origin = [&] { return on.origin(); };
  const std::pair<int, int> where{140, 120};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(windows.set_logical_position("widget", where.first, where.second).has_value());
    ASSERT_TRUE(windows.set_size("widget", 360, 64).has_value());
    ASSERT_TRUE(windows.show("widget").has_value());
    EXPECT_TRUE(pump_until([&] { return origin() == where; }, std::chrono::seconds(3)))
        << "shown at " << (origin() ? origin()->first : -1) << "," << (origin() ? origin()->second : -1);
    ASSERT_TRUE(windows.hide("widget").has_value());
    ASSERT_TRUE(pump_until([&] { return !window_visible(windows, "widget") && !origin(); }));
    // Where a window manager leaves it after an unplaced show at the corner.
    XMoveWindow(display, *widget, 0, 0);
    XSync(display, False);
  }
}

// The page asks to move the widget on a press, but the move starts only
// while the button is still down: one begun after the release would follow
// the pointer until the next click, which it would take.
TEST(LinuxShellLive, TheWidgetMovesOnlyWhileItsButtonIsHeld) {
  WidgetOnScreen on;
  ASSERT_EQ(on.missing(), "");
  auto& windows = on.windows();
  Display* display = on.display;
  auto origin = [&] { return on.origin(); };
  const std::pair<int, int> where{140, 120};
  ASSERT_TRUE(windows.set_logical_position("widget", where.first, where.second).has_value());
  ASSERT_TRUE(windows.set_size("widget", 360, 64).has_value());
  ASSERT_TRUE(windows.show("widget").has_value());
  ASSERT_TRUE(pump_until([&] { return origin() == where; }, std::chrono::seconds(3)));
  auto pointer_to = [&](int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    pump_until([] { return false; }, std::chrono::milliseconds(150));
  };
  auto button = [&](bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
    pump_until([] { return false; }, std::chrono::milliseconds(150));
  };

  // A click, and the page's ask arriving after its release: nothing moves.
  pointer_to(where.first + 20, where.second + 20);
  button(true);
  button(false);
  ASSERT_TRUE(windows.start_dragging("widget").has_value());
  pump_until([] { return false; }, std::chrono::milliseconds(150));
  pointer_to(where.first + 120, where.second + 80);
  pointer_to(where.first + 140, where.second + 100);
  EXPECT_EQ(origin(), where);

  // Held, the widget follows the pointer until the release.
  pointer_to(where.first + 20, where.second + 20);
  button(true);
  ASSERT_TRUE(windows.start_dragging("widget").has_value());
  pump_until([] { return false; }, std::chrono::milliseconds(150));
  pointer_to(where.first + 60, where.second + 50);
  pointer_to(where.first + 80, where.second + 70);
  button(false);
  const std::pair<int, int> moved{where.first + 60, where.second + 50};
  EXPECT_TRUE(pump_until([&] { return origin() == moved; }, std::chrono::seconds(2)))
      << "at " << (origin() ? origin()->first : -1) << "," << (origin() ? origin()->second : -1);
  pointer_to(where.first + 10, where.second + 10);
  EXPECT_EQ(origin(), moved);
}

TEST(LinuxShellLive, TheProgramExplainsAStoreThatIsNoDatabaseBeforeItEnds) {
  auto vantu = built_vantu();
  ASSERT_TRUE(vantu) << "no app/bin/vantu above this test; build the vantu target";
  testing::TempDir tmp;
  for (const char* dir : {"home", "data/com.pelorinworks.vantu", "state", "config", "cache", "run"}) {
    std::filesystem::create_directories(tmp.path() / dir);
  }
  std::filesystem::permissions(tmp.path() / "run", std::filesystem::perms::owner_all);
  const auto db = tmp.path() / "data/com.pelorinworks.vantu/vantu.db";
  const std::string notes = "shopping: milk, eggs\n";
  std::ofstream(db, std::ios::binary) << notes;

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_")) env.emplace_back(entry);
  }
  for (auto [name, dir] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                           {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}}) {
    env.push_back(std::string(name) + "=" + (tmp.path() / dir).string());
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Its own session bus when the machine has the launcher, as a desktop session would give it.
  std::string launcher = "/usr/bin/dbus-run-session", separator = "--", program = vantu->string();
  std::vector<char*> argv;
  if (std::filesystem::exists(launcher)) argv = {launcher.data(), separator.data()};
  argv.push_back(program.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (tmp.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};

  XConnection connection = open_display();
  ASSERT_NE(connection, nullptr);
  Display* display = connection.get();

  std::optional<Window> shown;
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !shown && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
        << "the program ended (status " << status << ") without a dialog:\n" << testing::slurp(tmp.path() / "out");
    for (Window w : mapped_dialogs(display)) {
      if (window_title(display, w) == "Vantu") shown = w;
    }
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(shown) << "no dialog within 30 s:\n" << testing::slurp(tmp.path() / "out");
  save_screen(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screenshots/start-failure.png");
  EXPECT_NE(testing::slurp(tmp.path() / "out").find("file is not a database"), std::string::npos);
  EXPECT_EQ(testing::slurp(db), notes);
  // The dialog waits for the user; nothing after the failing step runs
  // meanwhile. The dashboard's page loaded beside the start-up, unseen: no
  // window but the dialog is shown, and none of the page's calls reaches a
  // program that is not there (its first would have logged "page ready").
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0)
      << "the program ended (status " << status << ") with its dialog up:\n" << testing::slurp(tmp.path() / "out");
  const auto dialogs = mapped_dialogs(display);
  ASSERT_FALSE(dialogs.empty());
  for (Window w : mapped_windows(display)) {
    EXPECT_TRUE(std::ranges::find(dialogs, w) != dialogs.end()) << "shown behind the dialog: " << window_title(display, w);
  }
  const auto log = tmp.path() / "state/com.pelorinworks.vantu/logs/vantu.log";
  EXPECT_EQ(testing::slurp(log).find("page ready"), std::string::npos) << testing::slurp(log);

  // Closing the dialog ends the program as the failed start-up does.
  close_window(display, *shown);
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       ::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "still running 10 s after the dialog was closed";
  reaper.pid = 0;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(testing::slurp(db), notes);
}

// The tray icon goes only into a folder of the user's alone: its default
// folder may lie in the shared temporary folder, where any user can make it
// first, or be a link to a folder elsewhere. Then nothing is written there,
// the tray comes up with a generic icon and the log says why.
TEST(LinuxShellLive, TheTrayIconIsWrittenOnlyIntoAFolderOfOurOwn) {
  namespace fs = std::filesystem;
  testing::TempDir tmp;
  const fs::path notes = tmp.path() / "notes.txt";
  std::ofstream(notes) << "my notes\n";
  TestAssets assets;
  const shell::AppContext context = shell::build_app_context(assets::AssetProvider(assets.table));
  logging::LogCapture log;
  // Starts a desktop on the default icon folder and brings its tray up.
  auto tray_up = [&] {
    Options options;
    options.opener = std::make_shared<fake::Opener>();
    auto started = Desktop::start(context, std::move(options));
    if (!started) return std::expected<void, std::string>(std::unexpected(started.error()));
    auto created = (*started)->services().tray->create({"", {{"quit", "Quit"}}, true}, [](const std::string&) {});
    // The indicator is made on the loop: before its desktop goes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return created;
  };

  {  // Another user's vantu-runtime-<uid> (as root, given away; else open to all), with a link for the temporary.
    const fs::path shared_tmp = tmp.path() / "shared-tmp";
    const fs::path planted = shared_tmp / ("vantu-runtime-" + std::to_string(::getuid()));
    fs::create_directories(planted / "vantu");
    fs::create_symlink(notes, planted / "vantu" / "vantu-tray.png.tmp");
    const bool root = ::geteuid() == 0;
    for (const auto& folder : {planted, planted / "vantu"}) {
      ASSERT_EQ(root ? ::chown(folder.c_str(), 54321, 54321) : ::chmod(folder.c_str(), 0777), 0);
    }
    testing::ScopedEnv temporary("TMPDIR", shared_tmp.c_str());
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    auto up = tray_up();
    EXPECT_TRUE(up.has_value()) << up.error();
    EXPECT_EQ(testing::slurp(notes), "my notes\n");
    EXPECT_FALSE(fs::exists(planted / "vantu" / "vantu-tray.png"));
    const std::string why = root ? "it belongs to another user, so it is neither used nor changed"
                                 : "other users may enter or change it";
    EXPECT_EQ(log.count("tray: " + planted.string() + " is not a private folder (" + why + ")"), 1u);
    EXPECT_EQ(log.count("tray: no private folder for the icon (the runtime folder is not ours alone) - the tray "
                        "shows a generic icon"),
              1u);
  }
  {  // $XDG_RUNTIME_DIR/vantu a link to a folder elsewhere.
    const fs::path run = tmp.path() / "run", elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(run);
    fs::create_directories(elsewhere);
    fs::permissions(run, fs::perms(0700));
    fs::permissions(elsewhere, fs::perms(0700));
    fs::create_symlink(elsewhere, run / "vantu");
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
    auto up = tray_up();
    EXPECT_TRUE(up.has_value()) << up.error();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(log.count("tray: no private folder for the icon (" + (run / "vantu").string() +
                        ": a symbolic link is in its place, which is neither followed nor changed) - the tray shows "
                        "a generic icon"),
              1u);
  }
  {  // The icon cannot be written (a folder stands at its name): the tray comes up all the same.
    const fs::path run = tmp.path() / "blocked-run";
    fs::create_directories(run / "vantu" / "vantu-tray.png" / "inside");
    for (const auto& folder : {run, run / "vantu"}) fs::permissions(folder, fs::perms(0700));
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
    auto up = tray_up();
    EXPECT_TRUE(up.has_value()) << up.error();
    EXPECT_TRUE(fs::is_directory(run / "vantu" / "vantu-tray.png" / "inside"));
    EXPECT_EQ(log.count("tray: the icon could not be written (could not replace " +
                        (run / "vantu" / "vantu-tray.png").string() + ": Is a directory) - the tray shows a generic icon"),
              1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(run / "vantu"), fs::directory_iterator()), 1) << "no temporary left";
  }
  {  // A folder of our own: the icon is there, the user's alone whatever the umask.
    const fs::path run = tmp.path() / "own-run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms(0700));
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());
    const mode_t old_mask = ::umask(0);
    auto up = tray_up();
    ::umask(old_mask);
    EXPECT_TRUE(up.has_value()) << up.error();
    const auto mode = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(run / "vantu"), fs::perms(0700));
    EXPECT_EQ(mode(run / "vantu" / "vantu-tray.png"), fs::perms(0600));
    EXPECT_FALSE(fs::exists(run / "vantu" / "vantu-tray.png.tmp"));
  }
}

}  // namespace
}  // namespace vantu::platform::linux_desktop
