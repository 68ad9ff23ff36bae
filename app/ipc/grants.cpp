/*
 * Decides from constant tables whether a page may call a shell command. authorize_shell_call is
 * the full check: it asks shell_command_allowed about origin, window and key, and for open_url it
 * also holds the address against the opener's patterns. unavailable_shell_command answers a
 * separate question, whether the command's plugin is absent from this build, so a key can be
 * granted and still be reported there. No function keeps state, and the spans handed out point at
 * the constant tables themselves.
 */
#include "app/ipc/grants.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace vantu::grants {

namespace {

// The default sets of the core plugins, the dialog, notification and opener
// defaults, and five window actions (hide, set_focus, set_size, show,
// start_dragging). Nothing of the global shortcut, the updater or logging:
// the back end drives those, never a page.
constexpr std::array<std::string_view, 118> kAllowed = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_focus",
    "plugin:window|set_size",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
};

// Window labels are matched literally: "dashboard-2" is not "dashboard".
constexpr std::array<std::string_view, 2> kWindows = {"dashboard", "widget"};

// The schemes must stay in lower case here, because opener_url_in_scope lowers only the address
// before comparing. The web patterns include both slashes, so "https:example.com" does not match.
constexpr std::array<std::string_view, 4> kOpenerScope = {"mailto:*", "tel:*", "http://*", "https://*"};

// Plugins whose granted commands this build does not carry.
constexpr std::array<std::string_view, 7> kAbsentPlugins = {"menu",  "tray",      "image",  "notification",
                                                            "path",  "resources", "webview"};

// Tells shell commands from the program's own; a key without it is passed through by
// shell_command_allowed and ignored by unavailable_shell_command.
constexpr std::string_view kPluginPrefix = "plugin:";

// A pattern's only wildcard is one "*" at its end.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // "tel:*" is cut to "tel:", so "tel:+123" matches and so does "tel:" with nothing after it. A
  // star anywhere but at the end is compared as an ordinary character.
  if (pattern.ends_with('*')) return text.starts_with(pattern.substr(0, pattern.size() - 1));
  return text == pattern;
}

}  // namespace

// The span views kAllowed directly, so it stays valid for the whole run and copies nothing.
std::span<const std::string_view> allowed_shell_commands() { return kAllowed; }

std::span<const std::string_view> opener_scope() { return kOpenerScope; }

std::expected<void, std::string> shell_command_allowed(std::string_view key, std::string_view window_label,
                                                       bool local) {
  // This test comes before origin and window are looked at, so a key such as "app_info" passes
  // from any window and from outside content.
  if (!key.starts_with(kPluginPrefix)) return {};
  // Outside content is turned away before the table is read, so it gets the same sentence whether
  // or not the key is granted.
  if (!local) return std::unexpected(fmt::format("{} is not allowed for content outside the program", key));
  bool known_window = std::find(kWindows.begin(), kWindows.end(), window_label) != kWindows.end();
  // binary_search relies on kAllowed being in ascending byte order: a key added out of place could
  // be refused although it is listed. An unknown window and an ungranted key share one message.
  if (!known_window || !std::binary_search(kAllowed.begin(), kAllowed.end(), key)) {
    return std::unexpected(fmt::format("{} is not allowed in the window \"{}\"", key, window_label));
  }
  return {};
}

bool opener_url_in_scope(std::string_view url) {
  std::string normalised(url);
  auto colon = normalised.find(':');
  // Without a colon, find gives npos and the size bound ends the loop. The whole text is then
  // lowered, but nothing matches, since each pattern contains a colon.
  for (std::size_t i = 0; i < colon && i < normalised.size(); ++i) {
    // Plain ASCII arithmetic keeps the result independent of the locale; other bytes are left
    // alone.
    if (normalised[i] >= 'A' && normalised[i] <= 'Z') normalised[i] = static_cast<char>(normalised[i] - 'A' + 'a');
  }
  return std::any_of(kOpenerScope.begin(), kOpenerScope.end(),
                     [&](std::string_view pattern) { return glob_matches(pattern, normalised); });
}

std::expected<void, std::string> authorize_shell_call(std::string_view key, std::string_view window_label,
                                                      bool local, const json::Value& args) {
  auto allowed = shell_command_allowed(key, window_label, local);
  // A refusal ends here, and so does a grant for any key but open_url. The arguments of other
  // commands, such as the path for reveal_item_in_dir, are not examined by this function.
  if (!allowed || key != "plugin:opener|open_url") return allowed;
  // The lookup runs only after is_object and contains have both held, so "url" is never asked of
  // something that lacks it; otherwise the pointer stays null.
  const json::Value* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
  // The order of the tests matters: null before the dereference, and is_string before the text is
  // taken by reference. A url of 7 therefore stops at is_string and gets the same refusal as a
  // missing one.
  if (url == nullptr || !url->is_string() || !opener_url_in_scope(url->get_ref<const std::string&>())) {
    return std::unexpected(fmt::format("{} is not allowed for this address", key));
  }
  return {};
}

// Does not consult the grants or the window. "plugin:menu|new" passes shell_command_allowed and
// still gets a text here, so a caller needs both answers.
std::optional<std::string> unavailable_shell_command(std::string_view key) {
  if (!key.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = key.substr(kPluginPrefix.size());
  // "plugin:menu|new" leaves "menu|new", and the part before the bar is "menu". With no bar, find
  // gives npos and the whole rest counts as the plugin name.
  std::string_view plugin = rest.substr(0, rest.find('|'));
  // Only the plugin name is compared, so adding a name to kAbsentPlugins makes all of that
  // plugin's commands unavailable at once.
  if (std::find(kAbsentPlugins.begin(), kAbsentPlugins.end(), plugin) == kAbsentPlugins.end()) return std::nullopt;
  return fmt::format("{} is not available in this build", key);
}

}  // namespace vantu::grants
