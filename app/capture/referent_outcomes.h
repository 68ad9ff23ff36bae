// The referent service's outcome counts (referent-outcomes.json) and their
// report to the sync service.
#pragma once

#include <filesystem>
#include <memory>

namespace vantu::net {
class HttpClient;
}

namespace vantu::referent_outcomes {

// Loads the counts kept in `data_dir`/referent-outcomes.json. Not built
// yet: does nothing.
void load_counts(const std::filesystem::path& data_dir);
// Sends the counts gathered so far. Not built yet: does nothing.
void send_report(std::shared_ptr<net::HttpClient> http);

}  // namespace vantu::referent_outcomes
