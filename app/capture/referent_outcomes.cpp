#include "app/capture/referent_outcomes.h"

namespace vantu::referent_outcomes {

void load_counts(const std::filesystem::path&) {}

void send_report(std::shared_ptr<net::HttpClient>) {}

}  // namespace vantu::referent_outcomes
