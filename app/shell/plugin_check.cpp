#include "app/shell/plugin_check.h"

#include <fstream>
#include <iterator>

#include "app/base/atomic_file.h"
#include "app/integrations/claude_mod.h"
#include "app/base/handle.h"
#include "app/base/logging.h"

namespace vantu::lib {

bool plugin_check_needed(const std::filesystem::path& marker, std::string_view version) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) return true;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return true;
  return content != version;
}

std::optional<std::string> check_plugin_at_start() { return mcp_install::check_claude_mod_at_start(); }

void run_plugin_check(const std::filesystem::path& marker, std::string version, const PluginCheck& check) {
  if (auto text = check ? check() : std::nullopt) {
    logging::logger(logging::kLibTarget)->info("claude plugin: {}", *text);
  }
  (void)mcp_install::write_file_atomically(marker, version);
}

}  // namespace vantu::lib
