/*
 * Compares the plugin version shipped beside the program with the one `claude plugin list --json`
 * reports, and installs, updates or removes the plugin by running `claude` commands. The
 * operations check their preconditions first, then hand a list of argument vectors to one runner
 * that stops at the first failure. Versions are compared for equality only, so a bundled version
 * older than the installed one also counts as a difference. The only shared data are constant
 * command lists; files are read and `claude` is started again on each call.
 */
#include "app/integrations/claude_mod.h"

#include <fmt/format.h>

#include "app/integrations/claude_cli.h"
#include "app/integrations/read_text.h"

namespace vantu::mcp_install {
namespace fs = std::filesystem;
namespace {

const std::vector<std::string> kListCommand{"plugin", "list", "--json"};

// None stands for a failed run as well as for a list without the plugin. mod_status then reports
// NotInstalled, and the removal and the start-up check do nothing.
std::optional<std::string> installed_version(const fs::path& claude) {
  auto listed = run_claude_cli(claude, kListCommand);
  if (!listed) return std::nullopt;
  return installed_mod_version(*listed);
}

// Runs `steps` in order: the first failure's text, or none.
std::optional<std::string> run_steps(const fs::path& claude, const std::vector<std::vector<std::string>>& steps) {
  // Steps that already succeeded are not undone when a later one fails.
  for (const auto& step : steps) {
    if (auto ran = run_claude_cli(claude, step); !ran) return ran.error();
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A state's name and the members of the status it carries, in the order
// they are written.
struct StateShape {
  const char* name;
  // A pointer to member names a field without needing a status object; to_json applies it to the
  // status it was given.
  std::vector<std::pair<const char*, std::string ClaudeModStatus::*>> members;
};

// With no default case, a compiler can warn when a new state is not handled here. The return after
// the switch is reached only for a value outside the enumerators, and to_json then gives an empty
// object.
std::optional<StateShape> shape_of(ClaudeModStatus::State state) {
  using S = ClaudeModStatus;
  switch (state) {
    case S::State::NotInBuild: return StateShape{"not_in_build", {}};
    case S::State::NoClaude: return StateShape{"no_claude", {{"why", &S::why}}};
    case S::State::TooOld: return StateShape{"too_old", {{"have", &S::have}, {"need", &S::need}}};
    case S::State::NotInstalled: return StateShape{"not_installed", {{"bundled", &S::bundled}}};
    case S::State::Outdated: return StateShape{"outdated", {{"installed", &S::installed}, {"bundled", &S::bundled}}};
    case S::State::Current: return StateShape{"current", {{"version", &S::version}}};
  }
  return std::nullopt;
}

}  // namespace

// Only members listed for the state are written, even if others are filled. TooOld with have
// "2.0.30" and need "2.1.287" gives {"state":"too_old","have":"2.0.30","need":"2.1.287"}.
json::Value to_json(const ClaudeModStatus& s) {
  json::Value out = json::Value::object();
  const std::optional<StateShape> shape = shape_of(s.state);
  if (!shape) return out;
  out["state"] = shape->name;
  for (const auto& [key, member] : shape->members) out[key] = s.*member;
  return out;
}

std::optional<fs::path> plugin_folder(const ProgramFolder& program) {
  auto base = program();
  if (!base) return std::nullopt;
  // The first path fits a macOS app bundle, where the executable's folder and Resources are
  // siblings. The manifest decides, so a folder without it is passed over.
  for (const fs::path& candidate : {*base / "../Resources/claude-plugins", *base / "claude-plugins"}) {
    // The error_code overloads turn file system errors into "not here" instead of exceptions.
    std::error_code ec;
    if (!fs::is_regular_file(candidate / ".claude-plugin/marketplace.json", ec)) continue;
    // Resolves ".." and links, so x/MacOS/../Resources/claude-plugins becomes
    // x/Resources/claude-plugins in the path later handed to `claude`. If that fails, the
    // unresolved path is still used.
    fs::path canonical = fs::canonical(candidate, ec);
    return ec ? candidate : canonical;
  }
  return std::nullopt;
}

std::optional<std::string> plugin_folder_version(const fs::path& folder) {
  auto text = read_text_file(folder / "vantu-tasks/.claude-plugin/plugin.json");
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("version");
  // A number, as in {"version":4}, counts as no version. mod_status then reports NotInBuild, while
  // install_claude_mod goes ahead because it does not read the version.
  if (version == parsed->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

std::optional<std::string> installed_mod_version(std::string_view list_output) {
  auto parsed = json::parse(list_output);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  for (const auto& element : *parsed) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string() || id->get<std::string>() != kPluginId) continue;
    auto version = element.find("version");
    // The first element with the id decides: if its version is not a string, later elements with
    // the same id are not tried.
    if (version == element.end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
  }
  return std::nullopt;
}

const std::vector<std::vector<std::string>>& claude_mod_update_steps() {
  // Built once, on the first call, so the returned reference stays valid for later callers. The
  // marketplace is refreshed before the plugin that comes from it.
  static const std::vector<std::vector<std::string>> steps{{"plugin", "marketplace", "update", "vantu"},
                                                           {"plugin", "update", std::string(kPluginId)}};
  return steps;
}

ClaudeModStatus mod_status(const ProgramFolder& program) {
  using State = ClaudeModStatus::State;
  ClaudeModStatus status;
  auto folder = plugin_folder(program);
  auto bundled = folder ? plugin_folder_version(*folder) : std::nullopt;
  // The status starts as NotInBuild, so it can be returned untouched, and no `claude` process has
  // been started yet.
  if (!bundled) return status;
  // usable_claude_cli would fold "not found" and "too old" into one text; here they are separate
  // states, so the version is compared below.
  auto found = find_claude_cli();
  if (!found) {
    status.state = State::NoClaude;
    status.why = found.error();
    return status;
  }
  if (found->version < kMinClaudeCodeVersion) {
    status.state = State::TooOld;
    status.have = found->version.text();
    status.need = kMinClaudeCodeVersion.text();
    return status;
  }
  auto installed = installed_version(found->program);
  if (!installed) {
    status.state = State::NotInstalled;
    status.bundled = *bundled;
  } else if (*installed == *bundled) {
    status.state = State::Current;
    status.version = *installed;
  } else {
    status.state = State::Outdated;
    status.installed = *installed;
    status.bundled = *bundled;
  }
  return status;
}

std::string install_claude_mod(const ProgramFolder& program) {
  auto folder = plugin_folder(program);
  if (!folder) return "The Claude Code mod is not in this build of Vantu, so it was skipped.";
  auto claude = usable_claude_cli();
  // The reason is a phrase without a full stop, so one is added. The text of a failed step further
  // down is placed as it is.
  if (!claude) return fmt::format("The vantu-tasks Claude Code mod was skipped: {}.", claude.error());
  // The marketplace must be known before the install, because the id's part after "@" refers to
  // it.
  const std::vector<std::vector<std::string>> steps{{"plugin", "marketplace", "add", folder->string()},
                                                    {"plugin", "install", std::string(kPluginId), "--json"}};
  if (auto failed = run_steps(*claude, steps)) {
    return fmt::format("The vantu-tasks Claude Code mod was not installed: {}", *failed);
  }
  return "Added the vantu-tasks Claude Code mod: a task count above the prompt, and /vantu. Start a new Claude Code "
         "session to see it.";
}

std::string update_claude_mod() {
  auto claude = usable_claude_cli();
  if (!claude) return fmt::format("The vantu-tasks Claude Code mod was not updated: {}.", claude.error());
  if (auto failed = run_steps(*claude, claude_mod_update_steps())) {
    return fmt::format("The vantu-tasks Claude Code mod was not updated: {}", *failed);
  }
  return "Updated the vantu-tasks Claude Code mod. Start a new Claude Code session to see it.";
}

std::string remove_claude_mod() {
  auto claude = usable_claude_cli();
  // The order of the two tests matters: the path is read only when a usable `claude` was found.
  if (!claude || !installed_version(*claude)) return {};
  // The reverse of the install: the plugin goes first, while its marketplace is still known.
  const std::vector<std::vector<std::string>> steps{{"plugin", "uninstall", std::string(kPluginId), "--json"},
                                                    {"plugin", "marketplace", "remove", "vantu"}};
  if (auto failed = run_steps(*claude, steps)) {
    return fmt::format("The vantu-tasks Claude Code mod was not removed: {}", *failed);
  }
  return "Removed the vantu-tasks Claude Code mod.";
}

std::optional<std::string> check_claude_mod_at_start(const ProgramFolder& program) {
  auto folder = plugin_folder(program);
  auto bundled = folder ? plugin_folder_version(*folder) : std::nullopt;
  if (!bundled) return std::nullopt;
  auto claude = usable_claude_cli();
  if (!claude) return std::nullopt;
  auto installed = installed_version(*claude);
  // Installed 0.5.0 with bundled 0.4.0 passes this test too, and is reported as "vantu-tasks 0.5.0
  // -> 0.4.0".
  if (!installed || *installed == *bundled) return std::nullopt;
  if (auto failed = run_steps(*claude, claude_mod_update_steps())) {
    return fmt::format("vantu-tasks {} -> {}: {}", *installed, *bundled, *failed);
  }
  // The version after the arrow is the bundled one; it is not read back from `claude` after the
  // update.
  return fmt::format("vantu-tasks {} -> {}", *installed, *bundled);
}

}  // namespace vantu::mcp_install
