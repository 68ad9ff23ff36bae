/*
 * Takes the running executable's path from the platform layer and answers its parent folder; a
 * failed lookup passes its own error text on.
 */
#include "app/integrations/program_folder.h"

#include "app/base/platform/child_process.h"

namespace vantu::mcp_install {

std::expected<std::filesystem::path, std::string> running_program_folder() {
  auto exe = platform::running_executable();
  if (!exe) return std::unexpected(std::move(exe.error()));
  if (!exe->has_parent_path()) return std::unexpected(std::string("cannot locate the running executable"));
  return exe->parent_path();
}

}  // namespace vantu::mcp_install
