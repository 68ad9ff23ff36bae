/*
 * Compares the marker file's whole content with a version to tell whether the plugin check is due.
 */
#include "app/shell/background_jobs.h"

#include <fstream>
#include <iterator>

namespace vantu::lib {

bool plugin_check_needed(const std::filesystem::path& marker, std::string_view version) {
  std::ifstream in(marker, std::ios::binary);
  // A marker that cannot be opened, such as one not yet written, asks for the check.
  if (!in) return true;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that broke off may have left partial content, so it is not compared.
  if (in.bad()) return true;
  return content != version;
}

void run_plugin_check(const std::filesystem::path&, std::string) {}

void run_daily_plan_scheduler(const AppHandle&, std::stop_token, Clock&) {}

void run_external_write_watcher(const AppHandle&, std::stop_token, Clock&) {}

void run_rename_migration(const std::filesystem::path&) {}

}  // namespace vantu::lib
