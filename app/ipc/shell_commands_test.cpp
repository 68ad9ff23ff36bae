/*
 * Drives the command handler as a page would, with JSON text going in and a Reply coming out, over
 * a fake desktop that records calls and plays back prepared dialog answers. Each test builds its
 * own Fixture, which also clears the remembered paths, because those are reached through free
 * functions and would otherwise carry over between tests. The last test leaves the handler aside
 * and checks how a raw message choice becomes a yes or no.
 */
#include "app/ipc/shell_commands.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/platform/fake/desktop.h"
#include "app/base/chosen_paths.h"

namespace vantu::shell {
namespace shell_commands_test {

// The handler's deliver callback captures `this`, so a Fixture must stay where it was built for as
// long as its handler is used.
struct Fixture {
  platform::fake::Desktop desktop;
  std::shared_ptr<platform::PageListeners> listeners = std::make_shared<platform::PageListeners>();
  std::vector<std::pair<std::string, json::Value>> delivered;
  ipc::ShellCommandHandler handler;

  Fixture() {
    desktop.windows->add("dashboard");
    desktop.windows->add("widget");
    handler = make_shell_command_handler(
        {desktop.services(), {"Vantu", "1.0.74", "com.pelorinworks.vantu"}, listeners,
         [this](std::string_view event, const json::Value& payload) { delivered.emplace_back(event, payload); }});
    forget_chosen_paths();
  }

  // Calls `name` from `window` and answers the reply (the fakes answer at once).
  ipc::Reply call(const std::string& name, const json::Value& args, const std::string& window = "dashboard") {
    // The responder writes into this local by reference, so a reply that came after call()
    // returned would write to a dead variable. An unanswered call fails the expectation and yields
    // a failed reply, which lets the test go on.
    std::optional<ipc::Reply> reply;
    handler(ipc::Invocation{name, json::dump(args), window, nullptr,
                            ipc::Responder([&](ipc::Reply r) { reply = std::move(r); })});
    EXPECT_TRUE(reply.has_value()) << name << " was not answered";
    return reply.value_or(ipc::Reply{false, "unanswered"});
  }
};

TEST(ShellCommands, RefusesWhatTheGrantsRefuseAndDoesNothing) {
  Fixture f;
  // Each row pairs a command with its calling window. "show" is accepted from "dashboard" in a
  // later test, so in its row here it is the caller "dashboard-2" that gets it refused.
  for (auto [name, window] : std::vector<std::pair<std::string, std::string>>{
           {"plugin:window|close", "dashboard"},
           {"plugin:window|show", "dashboard-2"},
           {"plugin:global-shortcut|register", "widget"},
           {"plugin:tray|new", "dashboard"}}) {
    auto reply = f.call(name, {{"label", "dashboard"}}, window);
    EXPECT_FALSE(reply.ok) << name;
    // The refusal has to name the command, so that a page can tell which call failed.
    EXPECT_NE(reply.value.get<std::string>().find(name), std::string::npos) << reply.value.dump();
  }
  EXPECT_FALSE(f.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
  // An error reply alone would not prove that nothing happened; the empty call records do.
  EXPECT_TRUE(f.desktop.windows->calls().empty());
  EXPECT_TRUE(f.desktop.opener->calls().empty());
}

TEST(ShellCommands, ListenRecordsTheSubscriptionAndEmitReachesPagesAndBackEnd) {
  Fixture f;
  auto id = f.call("plugin:event|listen", {{"event", "store-changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}},
                   "widget");
  ASSERT_TRUE(id.ok);
  auto subs = f.listeners->of("widget", "store-changed");
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].handler, 7);
  // The id the page received must be the one stored, or the unlisten at the end of this test could
  // not find the subscription.
  EXPECT_EQ(subs[0].event_id, id.value.get<std::int64_t>());

  EXPECT_TRUE(f.call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "dashboard"}}},
                                              {"event", "ping"},
                                              {"payload", {{"n", 1}}}})
                  .ok);
  // The target names only "dashboard", yet a single send to all pages is recorded. The pages get
  // the payload as JSON text, while the back end gets it as a value.
  ASSERT_EQ(f.desktop.windows->events().size(), 1u);
  EXPECT_EQ(f.desktop.windows->events()[0], (std::pair<std::string, std::string>{"ping", R"({"n":1})"}));
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(f.delivered[0].second["n"], 1);

  EXPECT_TRUE(f.call("plugin:event|unlisten", {{"event", "store-changed"}, {"eventId", id.value}}, "widget").ok);
  EXPECT_TRUE(f.listeners->of("widget", "store-changed").empty());
}

TEST(ShellCommands, DialogsAnswerPathsAndRememberThemForTheWindow) {
  Fixture f;
  // Prepared before the call, because the fake answers while the dialog is being opened.
  f.desktop.dialogs->answer_paths(std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/b.png"});
  auto picked = f.call("plugin:dialog|open",
                       {{"options", {{"multiple", true}, {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}}}});
  ASSERT_TRUE(picked.ok);
  EXPECT_EQ(picked.value, json::Value({"/tmp/a.png", "/tmp/b.png"}));

  f.desktop.dialogs->answer_path("/home/u/export.json");
  auto saved = f.call("plugin:dialog|save", {{"options", {{"defaultPath", "export.json"}}}});
  EXPECT_EQ(saved.value, "/home/u/export.json");

  // No answer is prepared for this dialog, which stands for the user cancelling: a successful
  // reply holding null.
  auto cancelled = f.call("plugin:dialog|open", {{"options", {{"directory", true}}}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  // The order of these checks matters, since a successful take uses the path up. The mixed list is
  // refused as a whole and leaves "/tmp/a.png" available; the next take succeeds and the one after
  // it fails. An empty list is refused too.
  std::vector<std::filesystem::path> a{"/tmp/a.png"}, b{"/tmp/b.png"}, forged{"/etc/passwd"};
  EXPECT_FALSE(take_chosen_paths("widget", a)) << "another window's paths";
  EXPECT_FALSE(take_chosen_paths("dashboard", std::vector<std::filesystem::path>{"/tmp/a.png", "/etc/passwd"}));
  EXPECT_TRUE(take_chosen_paths("dashboard", a)) << "a refused list uses nothing up";
  EXPECT_FALSE(take_chosen_paths("dashboard", a)) << "used up";
  EXPECT_TRUE(take_chosen_paths("dashboard", b));
  EXPECT_TRUE(take_chosen_paths("dashboard", std::vector<std::filesystem::path>{"/home/u/export.json"}));
  EXPECT_FALSE(take_chosen_paths("dashboard", forged));
  EXPECT_FALSE(take_chosen_paths("dashboard", {}));
}

TEST(ShellCommands, MessageAnswersWhetherConfirmed) {
  Fixture f;
  f.desktop.dialogs->answer_message(true);
  auto reply = f.call("plugin:dialog|message",
                      {{"message", "Sure?"}, {"title", "Quit"}, {"buttons", "OkCancel"}, {"okLabel", "Quit anyway"}});
  EXPECT_EQ(reply.value, true);
  ASSERT_EQ(f.desktop.dialogs->messages().size(), 1u);
  auto shown = f.desktop.dialogs->messages()[0];
  EXPECT_EQ(shown.ok_label, "Quit anyway");
  EXPECT_EQ(shown.buttons, platform::MessageButtons::OkCancel);
  // Nothing is prepared for this second message, and a dialog closed without an answer counts as
  // not confirmed.
  EXPECT_EQ(f.call("plugin:dialog|message", {{"message", "closed"}}).value, false);
}

TEST(ShellCommands, WindowActionsAndQueriesActOnTheNamedWindow) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:window|show", {{"label", "widget"}}, "dashboard").ok);
  EXPECT_TRUE(f.desktop.windows->window("widget").visible);
  // Logical 360 by 120 is read back below as the same physical size, so the fake window's scale is
  // 1 here.
  EXPECT_TRUE(f.call("plugin:window|set_size", {{"label", "widget"}, {"value", {{"Logical", {{"width", 360}, {"height", 120}}}}}}).ok);
  EXPECT_EQ(f.desktop.windows->window("widget").size, (platform::PhysicalSize{360, 120}));
  EXPECT_TRUE(f.call("plugin:window|start_dragging", json::Value::object(), "widget").ok);
  // No label is given, so this toggles the caller, "dashboard", and the is_maximized query below
  // depends on it.
  EXPECT_TRUE(f.call("plugin:window|internal_toggle_maximize", json::Value::object()).ok);
  EXPECT_EQ(f.call("plugin:window|is_maximized", json::Value::object()).value, true);
  EXPECT_EQ(f.call("plugin:window|is_visible", {{"label", "widget"}}).value, true);
  EXPECT_EQ(f.call("plugin:window|inner_size", {{"label", "widget"}}).value, json::Value({{"width", 360}, {"height", 120}}));
  // Zero is refused for either side, even when the other one is valid.
  EXPECT_FALSE(f.call("plugin:window|set_size", {{"value", {{"Logical", {{"width", 0}, {"height", 1}}}}}}).ok);
  // The fixture adds no window labelled "settings".
  EXPECT_FALSE(f.call("plugin:window|show", {{"label", "settings"}}).ok);
  EXPECT_EQ(f.call("plugin:app|version", json::Value::object()).value, "1.0.74");
  EXPECT_EQ(f.call("plugin:app|identifier", json::Value::object()).value, "com.pelorinworks.vantu");
}

TEST(ShellCommands, OpenerOpensInScopeAndRevealsItems) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:opener|open_url", {{"url", "https://example.invalid/"}}).ok);
  EXPECT_TRUE(f.call("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/x.wav"}}).ok);
  // The record keeps the order of the calls and shows that the url and the path arrive unchanged.
  EXPECT_EQ(f.desktop.opener->calls(),
            (std::vector<std::string>{"open_url https://example.invalid/", "reveal_path /tmp/x.wav"}));
}

TEST(MessageConfirmed, MapsTheRawAnswer) {
  using K = platform::MessageChoice::Kind;
  struct Case {
    platform::MessageChoice choice;
    bool confirmed;
  };
  // A custom choice confirms only when its label equals the ok label, here "Quit anyway"; "Keep
  // going" does not.
  for (const auto& c : std::vector<Case>{{{K::Ok, ""}, true},
                                         {{K::Yes, ""}, true},
                                         {{K::Custom, "Quit anyway"}, true},
                                         {{K::Cancel, ""}, false},
                                         {{K::No, ""}, false},
                                         {{K::Custom, "Keep going"}, false},
                                         {{K::Closed, ""}, false}}) {
    EXPECT_EQ(platform::message_confirmed(c.choice, "Quit anyway"), c.confirmed) << c.choice.label;
  }
  // Two empty labels are equal, yet they must not count as a confirmation.
  EXPECT_FALSE(platform::message_confirmed({K::Custom, ""}, ""));
}

}  // namespace shell_commands_test
}  // namespace vantu::shell
