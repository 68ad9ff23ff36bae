#include "app/diagnostics/monitoring.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "app/diagnostics/report_client.h"
#include "app/settings/file.h"
#include "core/base/paths.h"
#include "shared/base/json.h"

namespace vantu::monitoring {

namespace {

// Set-once values of the crash reporter; never destroyed, as threads may
// report while the process exits.
struct ReporterSettings {
  std::mutex mutex;
  std::optional<std::filesystem::path> store_path;
  bool address_set = false;
  std::optional<std::string> address;
};

ReporterSettings& reporter() {
  static auto* instance = new ReporterSettings();
  return *instance;
}

}  // namespace

void set_store_path(const std::filesystem::path& path) {
  auto& r = reporter();
  std::lock_guard lock(r.mutex);
  if (!r.store_path) r.store_path = path;
}

std::optional<std::filesystem::path> store_path() {
  auto& r = reporter();
  std::lock_guard lock(r.mutex);
  return r.store_path;
}

void set_report_address(std::optional<std::string> address) {
  auto& r = reporter();
  std::lock_guard lock(r.mutex);
  if (r.address_set) return;
  r.address_set = true;
  r.address = std::move(address);
}

std::optional<std::string> report_address() {
  auto& r = reporter();
  std::lock_guard lock(r.mutex);
  return r.address;
}

bool crash_reports_allowed(const std::filesystem::path& settings_json) {
  // Read as the settings loader reads it, so a FIFO or device there holds
  // nothing up.
  auto text = paths::read_own_file(settings_json, settings::kMaxSettingsFileBytes);
  if (!text) return true;
  // Only an explicit boolean false turns reports off; anything odd leaves
  // them on, as the settings loader will then fall back to its defaults.
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return true;
  auto it = parsed->find("crash_reports");
  return !(it != parsed->end() && it->is_boolean() && !it->get<bool>());
}

void report_problem(std::string_view context, std::string_view error) {
  if (auto client = current_client()) (void)client->capture_message(fmt::format("{}: {}", context, error), "error");
}

void flush_reports(std::chrono::milliseconds timeout) {
  if (auto client = current_client()) (void)client->flush(timeout);
}

}  // namespace vantu::monitoring
