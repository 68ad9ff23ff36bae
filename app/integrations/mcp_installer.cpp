/*
 * Adds or removes a server entry in the config files of a fixed set of tools. An edit has two
 * halves: prepare_harness_edit reads the file, works out the new text and takes a fingerprint
 * without writing, and write_harness_edit makes a backup and goes on only if the fingerprint still
 * matches. apply_to_harness joins the two, and install_into and remove_from add a further step for
 * claude-code. Failures come back as text for the user.
 */
#include "app/integrations/mcp_installer.h"

#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/integrations/backup.h"
#include "app/integrations/claude_mod.h"
#include "app/integrations/config_entry.h"
#include "app/integrations/read_text.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kServerFile = "vantu_mcp";
constexpr std::string_view kBuildLine = "make build";

// The order here is the order of the rows in harness_statuses. Rows and prepared edits keep
// pointers into this table, which lives as long as the program.
constexpr std::array<Harness, 5> kHarnesses{{
    {"claude-code", "Claude Code", ".claude.json", std::nullopt, Format::Json},
    {"claude-desktop", "Claude Desktop", "Library/Application Support/Claude/claude_desktop_config.json",
     "AppData/Roaming/Claude/claude_desktop_config.json", Format::Json, "Claude/claude_desktop_config.json"},
    {"cursor", "Cursor", ".cursor/mcp.json", std::nullopt, Format::Json},
    {"codex", "Codex", ".codex/config.toml", std::nullopt, Format::Toml},
    {"grok", "Grok", ".grok/config.toml", std::nullopt, Format::Toml},
}};

const Harness* find_harness(std::string_view id) {
  for (const auto& h : kHarnesses) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// Resolves links and ".." steps; when that fails, the path is used as given.
fs::path canonical_or(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

bool present_with_entry(const Harness& harness, std::string_view text) {
  return harness.format == Format::Json ? json_entry_present(text) : toml_entry_present(text);
}

}  // namespace

const std::array<Harness, 5>& harnesses() { return kHarnesses; }

std::expected<fs::path, std::string> config_path(const Harness& harness) {
  if (harness.xdg_config_path) {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME=/home/a/cfg, Claude Desktop gets
    // /home/a/cfg/Claude/claude_desktop_config.json; when the variable is unset, the same file is
    // looked for under .config in the home folder.
    if (config && fs::path(config).is_absolute()) return fs::path(config) / fs::path(*harness.xdg_config_path);
  }
  const char* home = std::getenv("HOME");
  // USERPROFILE counts only when HOME is not set at all.
  if (!home) home = std::getenv("USERPROFILE");
  if (!home) return std::unexpected(std::string("neither HOME nor USERPROFILE is set"));
  if (harness.xdg_config_path) return fs::path(home) / ".config" / fs::path(*harness.xdg_config_path);
  return fs::path(home) / fs::path(harness.path);
}

std::expected<fs::path, std::string> locate_mcp_binary(const ProgramFolder& program) {
  const char* chosen = std::getenv("VANTU_MCP_BIN");
  // A chosen path that is no regular file ends the search with an error, so a mistyped override is
  // not hidden by another copy. A value that is not UTF-8 is passed over as if unset.
  if (chosen && unicode::is_valid_utf8(chosen)) {
    std::error_code ec;
    if (!fs::is_regular_file(chosen, ec)) {
      return std::unexpected(fmt::format("VANTU_MCP_BIN points at {}, which is not an executable file", chosen));
    }
    return canonical_or(chosen);
  }
  auto base = program();
  if (!base) return std::unexpected(std::move(base.error()));
  // A debug build finds the release build's server first (build/debug/app/bin
  // and build/release/app/bin stand side by side).
  const std::array<fs::path, 3> candidates{*base / "../../../release/app/bin" / kServerFile, *base / kServerFile,
                                           *base / "../Resources" / kServerFile};
  std::vector<std::string> looked;
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The first candidate that is a regular file wins; the paths tried before it matter only for
    // the error message.
    if (fs::is_regular_file(candidate, ec)) return canonical_or(candidate);
    looked.push_back(candidate.string());
  }
  return std::unexpected(
      fmt::format("vantu-mcp not found (looked in {}). Build it with:\n  {}", fmt::join(looked, ", "), kBuildLine));
}

json::Value to_json(const Statuses& statuses) {
  json::Value out = json::Value::object();
  out["binary"] = statuses.binary ? json::Value(*statuses.binary) : json::Value(nullptr);
  json::Value targets = json::Value::array();
  for (const auto& row : statuses.targets) {
    json::Value t = json::Value::object();
    t["id"] = row.harness->id;
    t["label"] = row.harness->label;
    t["format"] = row.harness->format == Format::Json ? "json" : "toml";
    t["path"] = row.path;
    t["present"] = row.present;
    t["installed"] = row.installed;
    targets.push_back(std::move(t));
  }
  out["targets"] = std::move(targets);
  return out;
}

Statuses harness_statuses(const ProgramFolder& program) {
  Statuses statuses;
  // Not finding the binary is no failure here: the field stays empty and becomes null in the JSON,
  // and the rows are still filled.
  if (auto binary = locate_mcp_binary(program)) statuses.binary = binary->string();
  for (const auto& harness : kHarnesses) {
    HarnessStatus row;
    row.harness = &harness;
    // The row is added even when its path or text cannot be had, so the result has one row per
    // table entry; present and installed then keep their defaults.
    if (auto path = config_path(harness)) {
      row.path = path->string();
      if (auto text = read_text_file(*path)) {
        row.present = true;
        row.installed = present_with_entry(harness, *text);
      }
    }
    statuses.targets.push_back(std::move(row));
  }
  return statuses;
}

std::expected<PreparedEdit, std::string> prepare_harness_edit(std::string_view id, bool install,
                                                              const ProgramFolder& program) {
  const Harness* harness = find_harness(id);
  if (!harness) return std::unexpected(fmt::format("unknown harness {}", id));
  auto path = config_path(*harness);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = read_text_file(*path);
  // A config file is not created here: without a readable one the edit stops.
  if (!text) {
    return std::unexpected(fmt::format("{} has no config at {} ({}) - set the harness up first", harness->label,
                                       path->string(), text.error()));
  }
  auto fingerprint = file_fingerprint(*path);
  if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
  std::expected<std::string, std::string> edited;
  if (install) {
    // Only an install needs the binary, so an entry can still be removed after the server is gone.
    auto binary = locate_mcp_binary(program);
    if (!binary) return std::unexpected(std::move(binary.error()));
    edited = harness->format == Format::Json ? merge_json_entry(*text, *binary) : merge_toml_entry(*text, *binary);
  } else {
    edited = harness->format == Format::Json ? remove_json_entry(*text) : remove_toml_entry(*text);
  }
  if (!edited) return std::unexpected(std::move(edited.error()));
  return PreparedEdit{harness, install, std::move(*path), std::move(*text), std::move(*edited), *fingerprint};
}

std::expected<std::string, std::string> write_harness_edit(const PreparedEdit& edit) {
  const auto& label = edit.harness->label;
  // An edit that changes nothing ends here, before a backup is made, so repeating it does not pile
  // up copies.
  if (edit.new_text == edit.old_text) return fmt::format("{} was already up to date.", label);
  auto backup = make_verified_backup(edit.path);
  if (!backup) return std::unexpected(std::move(backup.error()));
  // Old backups are pruned only once the new one exists; when the backup fails, they are left
  // alone.
  prune_backups(edit.path);
  auto now = file_fingerprint(edit.path);
  if (!now) return std::unexpected(std::move(now.error()));
  // The tool may have written to its config since the edit was prepared. new_text was built from
  // the earlier content, so writing it would undo that change.
  if (*now != edit.fingerprint) {
    return std::unexpected(fmt::format(
        "{} changed {} while this was being prepared - most likely {} itself writing to it. Nothing was written. Try "
        "again.\nA backup of the version just read is at {}",
        label, edit.path.string(), label, backup->string()));
  }
  if (auto written = write_file_atomically(edit.path, edit.new_text, edit.fingerprint); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return fmt::format("{} {} {}. Restart it to pick this up.\nBackup: {}", edit.install ? "Installed into" : "Removed from",
                     label, edit.path.string(), backup->string());
}

std::expected<std::string, std::string> apply_to_harness(std::string_view id, bool install,
                                                         const ProgramFolder& program) {
  auto edit = prepare_harness_edit(id, install, program);
  if (!edit) return std::unexpected(std::move(edit.error()));
  return write_harness_edit(*edit);
}

std::expected<std::string, std::string> install_into(std::string_view id, const ProgramFolder& program) {
  auto message = apply_to_harness(id, true, program);
  // The config entry comes first; if it fails, the mod is not touched. The mod's outcome is only
  // text added to the message and does not turn the result into an error.
  if (!message || id != "claude-code") return message;
  std::string mod = install_claude_mod(program);
  return mod.empty() ? *message : *message + "\n" + mod;
}

std::expected<std::string, std::string> remove_from(std::string_view id) {
  // The program folder is left to its default, since the removal branch does not look for the
  // binary.
  auto message = apply_to_harness(id, false);
  if (!message || id != "claude-code") return message;
  std::string mod = remove_claude_mod();
  return mod.empty() ? *message : *message + "\n" + mod;
}

}  // namespace vantu::mcp_install
