/*
 * Sweeps the given folders one after another and only logs the outcome, so a file that cannot be
 * removed neither stops the sweep nor reaches the caller.
 */
#include "app/shell/stale_temporaries.h"

#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::lib {

void remove_stale_temporaries(const std::vector<std::filesystem::path>& folders) {
  auto log = logging::logger(logging::kLibTarget);
  for (const auto& folder : folders) {
    paths::StaleTemporaries stale = paths::remove_stale_temporaries(folder);
    for (const auto& file : stale.removed) log->info("removed {}, left by a save that never finished", file.string());
    for (const auto& failure : stale.failures) log->warn("{}", failure);
  }
}

}  // namespace vantu::lib
