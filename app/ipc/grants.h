// Which of the shell's own commands ("plugin:<plugin>|<command>") a page may
// call. The program's own commands are not governed here: every window may
// call them, and they go to the dispatcher. A shell command runs only when it
// is one of the granted keys, the calling window is exactly "dashboard" or
// "widget", and the page is the program's own content; the opener also
// checks the address against its scope. The grants are constant data.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::grants {

// The granted shell commands, sorted by bytes, no key twice.
std::span<const std::string_view> allowed_shell_commands();

// The address patterns "plugin:opener|open_url" accepts ("mailto:*" and so on).
std::span<const std::string_view> opener_scope();

// Nothing when the page in `window_label` may call `key`; else the refusal,
// which names the command. `local` says whether the page is served from the
// program's own assets.
std::expected<void, std::string> shell_command_allowed(std::string_view key, std::string_view window_label,
                                                       bool local);

// Whether `url` matches the opener's scope; the scheme is compared in any case.
bool opener_url_in_scope(std::string_view url);

// The whole check of one call: the grant, and for "plugin:opener|open_url"
// the scope of its `url` argument.
std::expected<void, std::string> authorize_shell_call(std::string_view key, std::string_view window_label,
                                                      bool local, const json::Value& args);

// The refusal of a granted command that the pages never call and this build
// does not carry (menus, tray, images, notifications, paths, resources,
// web views): "<key> is not available in this build". None for any other key.
std::optional<std::string> unavailable_shell_command(std::string_view key);

}  // namespace vantu::grants
