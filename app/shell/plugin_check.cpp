#include "app/shell/plugin_check.h"

#include "app/integrations/claude_mod.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::lib {

bool plugin_check_needed(const std::filesystem::path& marker, std::string_view version) {
  // A version number is a few bytes; the bound only keeps a stray big file
  // from being read whole at start.
  auto content = paths::read_own_file(marker, 4096);
  return !content || *content != version;
}

std::optional<std::string> check_plugin_at_start() { return mcp_install::check_claude_mod_at_start(); }

void run_plugin_check(const std::filesystem::path& marker, std::string version, const PluginCheck& check) {
  if (auto text = check ? check() : std::nullopt) {
    logging::logger(logging::kLibTarget)->info("claude plugin: {}", *text);
  }
  if (auto written = paths::write_own_file(marker, version); !written) {
    logging::logger(logging::kLibTarget)->warn("claude plugin: the check is not recorded: {}", written.error());
  }
}

}  // namespace vantu::lib
