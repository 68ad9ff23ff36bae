/*
 * Pins down the grant table and the checks built on it: its order and its size per plugin, which
 * windows and origins are accepted, the opener's addresses and the plugins this build lacks. A
 * change to the granted keys has to be matched by the counts in the first test, and often by the
 * sample keys in the second.
 */
#include "app/ipc/grants.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace vantu::grants::grants_test {
namespace {

// Reduces the answer to yes or no and assumes the program's own content unless told otherwise.
bool allowed(std::string_view key, std::string_view window, bool local = true) {
  return shell_command_allowed(key, window, local).has_value();
}

TEST(Grants, TheAllowedKeysAreSortedAndUnique) {
  auto keys = allowed_shell_commands();
  EXPECT_EQ(keys.size(), 118u);
  // The lookup is a binary search, so a table out of order would lose keys without any other sign.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
  std::map<std::string_view, int> per_plugin;
  for (auto key : keys) {
    // Stops the test at a malformed key, because the fixed offset below counts on the prefix.
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // The 7 is the length of "plugin:". In "plugin:app|name" the bar is at position 10, and 10 - 7
    // leaves the three characters "app".
    auto plugin = key.substr(7, key.find('|') - 7);
    ++per_plugin[plugin];
  }
  // The twelve counts add up to the 118 above, so swapping a key of one plugin for a key of
  // another is noticed too.
  EXPECT_EQ(per_plugin, (std::map<std::string_view, int>{{"app", 8},   {"dialog", 3},        {"event", 4},
                                                         {"image", 5}, {"menu", 22},         {"notification", 16},
                                                         {"opener", 2}, {"path", 8},         {"resources", 1},
                                                         {"tray", 12}, {"webview", 4},       {"window", 33}}));
}

TEST(Grants, BothWindowsGetTheGrantedCommandsOnly) {
  for (std::string_view window : {"dashboard", "widget"}) {
    for (std::string_view key : {"plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
                                 "plugin:window|set_size", "plugin:window|start_dragging",
                                 "plugin:window|internal_toggle_maximize", "plugin:event|listen",
                                 "plugin:event|unlisten", "plugin:dialog|open", "plugin:dialog|save",
                                 "plugin:dialog|message"}) {
      EXPECT_TRUE(allowed(key, window)) << key << " from " << window;
    }
    // Two kinds of refusal are mixed here: plugins with no grant at all, such as updater and log,
    // and ungranted commands of plugins that do have grants, such as close for window.
    for (std::string_view key : {"plugin:window|close", "plugin:window|minimize", "plugin:window|set_position",
                                 "plugin:updater|check", "plugin:global-shortcut|register", "plugin:log|log",
                                 "plugin:opener|open_path", "plugin:webview|create_webview", "plugin:dialog|ask"}) {
      EXPECT_FALSE(allowed(key, window)) << key << " from " << window;
    }
  }
}

TEST(Grants, OtherWindowsAndOutsideContentGetNoShellCommand) {
  EXPECT_FALSE(allowed("plugin:event|listen", "dashboard-2"));
  EXPECT_FALSE(allowed("plugin:event|listen", ""));
  EXPECT_FALSE(allowed("plugin:event|listen", "Widget"));
  EXPECT_FALSE(allowed("plugin:event|listen", "dashboard", false));
  // The program's own commands are not the grants' to refuse.
  EXPECT_TRUE(allowed("app_info", "dashboard-2"));
  // Even with local false, a key without the plugin prefix passes.
  EXPECT_TRUE(allowed("app_info", "dashboard", false));

  auto refusal = shell_command_allowed("plugin:window|close", "widget", true);
  ASSERT_FALSE(refusal);
  // Only the command's name is looked for, so the sentence around it may change.
  EXPECT_NE(refusal.error().find("plugin:window|close"), std::string::npos);
}

TEST(Grants, OpenerScope) {
  // Window, origin and key are held at accepted values, so only the address decides the result.
  auto open = [](json::Value args) { return authorize_shell_call("plugin:opener|open_url", "dashboard", true, args); };
  EXPECT_TRUE(open({{"url", "https://example.com/x"}}));
  EXPECT_TRUE(open({{"url", "HTTP://example.com"}}));
  EXPECT_TRUE(open({{"url", "mailto:someone@example.com"}}));
  EXPECT_TRUE(open({{"url", "tel:+123"}}));
  EXPECT_FALSE(open({{"url", "file:///etc/passwd"}}));
  EXPECT_FALSE(open({{"url", "javascript:alert(1)"}}));
  // A number and a missing url must end in a refusal, not in an exception.
  EXPECT_FALSE(open({{"url", 7}}));
  EXPECT_FALSE(open(json::Value::object()));
  // The address would fit the scope, but the window is refused before it is looked at.
  EXPECT_FALSE(authorize_shell_call("plugin:opener|open_url", "dashboard-2", true, {{"url", "https://x"}}));
  // Passes with empty arguments, because the scope check applies to open_url alone.
  EXPECT_TRUE(authorize_shell_call("plugin:opener|reveal_item_in_dir", "widget", true, json::Value::object()));
}

TEST(Grants, CommandsThisBuildDoesNotCarry) {
  EXPECT_EQ(unavailable_shell_command("plugin:menu|new"), "plugin:menu|new is not available in this build");
  // This key is in the grant table as well; the two answers are independent.
  EXPECT_EQ(unavailable_shell_command("plugin:webview|webview_size"),
            "plugin:webview|webview_size is not available in this build");
  EXPECT_EQ(unavailable_shell_command("plugin:window|show"), std::nullopt);
  EXPECT_EQ(unavailable_shell_command("plugin:event|listen"), std::nullopt);
  EXPECT_EQ(unavailable_shell_command("list_tasks"), std::nullopt);
}

}  // namespace
}  // namespace vantu::grants::grants_test
