// Registering the MCP server `vantu_mcp` with the coding assistants
// ("harnesses") the user picks: the table of known harnesses, finding the
// server program, each harness's status, and adding or removing the entry
// in one harness's configuration file.
//
// The files belong to programs that may be writing them right now, so an
// edit computes the whole new text from the text just read, keeps a
// verified backup, refuses to go on when the file moved meanwhile, and
// replaces the file atomically. A harness that has not been set up (no
// configuration file) is refused: its file is never created here. Nothing
// is kept between calls.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/atomic_file.h"
#include "app/integrations/program_folder.h"
#include "shared/base/json.h"

namespace vantu::mcp_install {

enum class Format { Json, Toml };

struct Harness {
  std::string_view id;
  std::string_view label;
  std::string_view path;  // under the home folder, "/" separators
  std::optional<std::string_view> windows_path;
  Format format;
  // Where a Linux build of the harness keeps its file instead: under the
  // XDG configuration folder, "/" separators.
  std::optional<std::string_view> xdg_config_path = std::nullopt;
};

// The five harnesses, in the order the status lists them.
const std::array<Harness, 5>& harnesses();

// A harness's configuration file: the home folder (HOME, else USERPROFILE;
// set but empty counts) joined with its path. Without either variable:
// "neither HOME nor USERPROFILE is set". A harness with an XDG place has its
// file under $XDG_CONFIG_HOME when that is an absolute path, else under the
// home folder's ".config".
std::expected<std::filesystem::path, std::string> config_path(const Harness& harness);

// The server program: VANTU_MCP_BIN when set (it must name a regular file),
// else the first of the release build's, this folder's and "../Resources"'
// `vantu_mcp` beside the executable; canonical when that can be computed.
std::expected<std::filesystem::path, std::string> locate_mcp_binary(const ProgramFolder& program = running_program_folder);

struct HarnessStatus {
  const Harness* harness = nullptr;
  std::string path;        // empty when no home folder is known
  bool present = false;    // the file could be read whole as UTF-8 text
  bool installed = false;  // and holds the entry, whatever its command
};

struct Statuses {
  std::optional<std::string> binary;  // none when the server was not found
  std::vector<HarnessStatus> targets;
};

// The answer of `mcp_status`: {"binary", "targets": [{"id", "label",
// "format", "path", "present", "installed"}...]}.
json::Value to_json(const Statuses& statuses);

// Every harness's row and the server's path; never fails.
Statuses harness_statuses(const ProgramFolder& program = running_program_folder);

// An edit worked out from the file as read, not yet written.
struct PreparedEdit {
  const Harness* harness = nullptr;
  bool install = true;
  std::filesystem::path path;
  std::string old_text;
  std::string new_text;
  FileFingerprint fingerprint;  // of the file as read
};

// Finds the harness, reads its file (refused when missing: "<label> has no
// config at <path> (<reason>) - set the harness up first"), takes its
// fingerprint and computes the new text; the server is looked for only
// after the file was read.
std::expected<PreparedEdit, std::string> prepare_harness_edit(std::string_view id, bool install,
                                                              const ProgramFolder& program = running_program_folder);

// Writes a prepared edit: nothing when the text is unchanged ("<label> was
// already up to date."), else a verified backup, the older backups pruned,
// and an atomic replacement refused when the file moved since it was read.
std::expected<std::string, std::string> write_harness_edit(const PreparedEdit& edit);

// Both of the above, for the harness `id`.
std::expected<std::string, std::string> apply_to_harness(std::string_view id, bool install,
                                                         const ProgramFolder& program = running_program_folder);

// The commands: the entry added or removed, then for Claude Code the plugin
// installed or removed too; a plugin message follows on its own line. The
// plugin step never makes the command fail.
std::expected<std::string, std::string> install_into(std::string_view id,
                                                     const ProgramFolder& program = running_program_folder);
std::expected<std::string, std::string> remove_from(std::string_view id);

}  // namespace vantu::mcp_install
