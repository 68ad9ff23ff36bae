// The shell on a real X server: the dashboard's page calls a test
// dispatcher through the bridge and is answered, an event it emits comes
// back to it, a link out of the program goes to the opener while the page
// stays, and a page outside the program's content is refused.
#include <glib.h>

#include <brotli/encode.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/fake/desktop.h"
#include "app/platform/linux/gtk/desktop.h"
#include "app/shell/app_context.h"
#include "app/shell/shell_commands.h"
#include "testing/temp_dir.h"

namespace vantu::platform::linux_desktop {
namespace {

constexpr std::string_view kIndex =
    R"(<!doctype html><html><head><script src="/t.js"></script></head><body>test</body></html>)";

// Runs on the dashboard only (the widget loads the same page).
constexpr std::string_view kScript = R"(
const bridge = window.webkit.messageHandlers.vantu;
const call = (cmd, args) => bridge.postMessage({cmd, args});
if (location.pathname === '/') {
  window.__vantuEvent = (handler, record) => call('report', {what: 'event', handler, record});
  (async () => {
    await call('report', {what: 'echo', reply: await call('echo', {n: 41})});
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
  // Holds the buffer's capacity going in and the number of bytes written coming out; the resize
  // below cuts the unused tail.
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table of two files, sorted by path.
struct TestAssets {
  // The order of these members matters: entries takes pointers into index and script, and table is
  // built from entries. A copy of this struct would still point into the original's strings, so it
  // has to stay where it was made.
  std::string index = brotli(kIndex);
  std::string script = brotli(kScript);
  // The number after each path is its length: "/index.html" has 11 characters, "/t.js" has 5.
  std::vector<assets::AssetEntry> entries{
      {"/index.html", 11, reinterpret_cast<const std::uint8_t*>(index.data()), index.size()},
      {"/t.js", 5, reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}};
  assets::AssetTable table{entries, {}, {}};
};

struct Record {
  std::string window;
  std::string name;
  json::Value args;
  std::thread::id thread;
};

// Runs the GTK loop until `done` or 20 s.
template <class F>
bool pump_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // g_main_context_iteration blocks until some source is ready. This timer wakes it at least about
  // every 20 ms, so `done` and the deadline are looked at again even when nothing else happens in
  // the loop.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  // The callback asks to continue each time, so the timer would outlive this call if it were not
  // removed here.
  g_source_remove(tick);
  return ok;
}

// The page's script drives this test while the main thread pumps the loop. It awaits the echo,
// missing and listen reports in turn, then follows the link and sends "after" 300 ms later, so
// once "after" is in, those three are in as well.
TEST(LinuxShellLive, PagesCallEventsReturnAndLinksLeaveThroughTheOpener) {
  // Declared before the desktop and so destroyed after it: the table's entries point into the
  // bytes held here.
  TestAssets assets;
  auto context = shell::build_app_context(assets::AssetProvider(assets.table));
  testing::TempDir runtime;
  auto opener = std::make_shared<fake::Opener>();
  auto started = Desktop::start(context, {.runtime_dir = runtime.path(), .developer_tools = false, .opener = opener});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& desktop = **started;

  // Guards records, which the call handler fills on another thread while the checks below read it
  // on this one.
  std::mutex mutex;
  std::vector<Record> records;
  auto shell_commands =
      shell::make_shell_command_handler({desktop.services(), context.identity, desktop.page_listeners(), nullptr});
  desktop.set_call_handler([&](ipc::Invocation call) {
    // The arguments arrive as JSON text; text that does not parse is recorded as null.
    json::Value args = json::parse(std::get<std::string>(call.arguments)).value_or(json::Value());
    {
      std::lock_guard lock(mutex);
      // Recorded before any dispatch, so unknown commands are counted too, and before `call` may
      // be moved away below.
      records.push_back({call.window, call.name, args, std::this_thread::get_id()});
    }
    // Listen and emit go to the shell's own handler, so the event's round trip runs through real
    // code. The call is moved out here, hence the immediate return.
    if (call.name.starts_with("plugin:")) return shell_commands(std::move(call));
    if (call.name == "echo") return void(call.responder.resolve(args));
    if (call.name == "report") return void(call.responder.resolve(nullptr));
    call.responder.reject("Command " + call.name + " not found");
  });
  // Gives copies, so callers can look at them without the lock. It takes the mutex itself and must
  // not be called with it held.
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
  // A resolved call reaches the page as {"ok": value} and a rejected one as {"err": text}. Here
  // {n: 41} goes out, the handler resolves with the same arguments, and the page reports {"ok":
  // {"n": 41}}.
  EXPECT_EQ(echo[0].args["reply"], json::Value({{"ok", {{"n", 41}}}}));
  EXPECT_NE(echo[0].thread, std::this_thread::get_id()) << "calls run on the IPC thread";
  EXPECT_EQ(reports("missing").at(0).args["reply"], json::Value({{"err", "Command no_such_command not found"}}));

  auto listen = reports("listen");
  ASSERT_EQ(listen.size(), 1u);
  // The reply to listen is the listener's id. The delivered event must carry the same id, along
  // with handler 5, which the script chose when it subscribed.
  json::Value event_id = listen[0].args["reply"]["ok"];
  ASSERT_TRUE(event_id.is_number_integer()) << listen[0].args.dump();
  auto events = reports("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args["handler"], 5);
  const json::Value& record = events[0].args["record"];
  EXPECT_EQ(record["event"], "ping");
  EXPECT_EQ(record["id"], event_id);
  EXPECT_EQ(record["payload"], json::Value({{"x", 1}}));

  // Read 300 ms after the page set location.href to the outside link: the page has stayed where it
  // was and the opener got the URL exactly once.
  EXPECT_EQ(reports("after")[0].args["href"], "vantu://localhost/");
  EXPECT_EQ(opener->calls(), std::vector<std::string>{"open_url https://example.invalid/"});

  // The mirror: the dashboard shows, the widget is hidden.
  EXPECT_TRUE(pump_until([&] { return window_visible(*desktop.services().windows, "dashboard"); }));
  EXPECT_FALSE(window_visible(*desktop.services().windows, "widget"));

  // A page outside the program's content: refused, nothing dispatched.
  std::size_t before;
  {
    // Locked in a block of its own, so the mutex is free again while the loop is pumped below; a
    // call that did get through would otherwise block in the handler instead of being counted.
    std::lock_guard lock(mutex);
    before = records.size();
  }
  // This page has no report to send if it is refused, so it puts the outcome of its promise in its
  // title, where the test can read it.
  desktop.load_html("dashboard",
                    "<html><script>window.webkit.messageHandlers.vantu.postMessage({cmd: 'echo', args: {}})"
                    ".then(() => document.title = 'answered', () => document.title = 'refused')</script></html>",
                    "about:blank");
  ASSERT_TRUE(pump_until([&] { return desktop.page_title("dashboard") == "refused"; }))
      << desktop.page_uri("dashboard") << " / " << desktop.page_title("dashboard");
  std::lock_guard lock(mutex);
  EXPECT_EQ(records.size(), before);
}

TEST(LinuxShellLive, ShortcutTrayAndFixedWindows) {
  TestAssets assets;
  auto context = shell::build_app_context(assets::AssetProvider(assets.table));
  testing::TempDir runtime;
  auto started = Desktop::start(context, {.runtime_dir = runtime.path(), .opener = std::make_shared<fake::Opener>()});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto& services = (*started)->services();

  EXPECT_TRUE(services.shortcut->register_hotkey("Ctrl+Alt+Space").has_value());
  // A modifier with no key after it is not a valid shortcut.
  EXPECT_FALSE(services.shortcut->register_hotkey("Ctrl+").has_value());
  // From another thread the registration waits for the main thread's answer.
  std::expected<void, std::string> from_thread = std::unexpected(std::string("not run"));
  // Set only after from_thread has been written, so once the main thread sees true it can read the
  // result without a race.
  std::atomic<bool> answered = false;
  std::jthread other([&] {
    from_thread = services.shortcut->register_hotkey("Ctrl+Shift+K");
    answered = true;
  });
  // The main thread has to keep its loop running here. Joining the other thread at once would
  // deadlock, as that thread waits for an answer only this loop can give.
  ASSERT_TRUE(pump_until([&] { return answered.load(); }));
  EXPECT_TRUE(from_thread.has_value()) << from_thread.error();

  EXPECT_TRUE(services.tray->create({"", {{"open-dashboard", "Open Dashboard"}, {"quit", "Quit"}}, true},
                                    [](const std::string&) {}).has_value());
  EXPECT_TRUE(std::filesystem::exists(runtime.path() / "vantu-tray.png"));
  EXPECT_FALSE(services.tray->icon_rect().has_value());

  ASSERT_TRUE(services.windows->set_size("widget", 360, 120).has_value());
  services.windows->show("widget");
  EXPECT_TRUE(pump_until([&] {
    // The size and visibility are polled because the window system applies them some time after
    // the calls return. While no size is known, the default PhysicalSize stands in and simply does
    // not match.
    return services.windows->size("widget").value_or(PhysicalSize{}) == PhysicalSize{360, 120} &&
           window_visible(*services.windows, "widget");
  })) << services.windows->size("widget")->width << "x" << services.windows->size("widget")->height;
}

}  // namespace
}  // namespace vantu::platform::linux_desktop
