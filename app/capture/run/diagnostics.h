// One row in `capture_diagnostics` for every model request of a capture:
// which model and provider answered, why it stopped, the token figures, the
// time and the HTTP status. Best effort: a failure is logged, never felt by
// the capture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/capture/records/pending.h"
#include "app/capture/records/records.h"
#include "app/model/chat.h"
#include "app/model/request_route.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::capture_recovery {

inline constexpr std::string_view kPersistenceTarget = "vantu_lib::capture_recovery::persistence";

// Writes the record for the payload's capture under its account; an account
// that changed since the capture began gets no row.
void save_diagnostic(const lib::AppHandle& app, const Pending& payload, const net::CompletionRecord& record);

namespace persistence {

// The row's body: the record's eleven members in order, absent ones null.
std::string serialize_llm_attempt(const net::CompletionRecord& record);

}  // namespace persistence

// {"capture_id", "guards"}: what the guard report sends for one capture.
struct GuardReportBody {
  std::string capture_id;
  std::vector<pipeline::Guard> guards;
};
json::Value to_json(const GuardReportBody& body);

}  // namespace vantu::capture_recovery

namespace vantu::pipeline {

// The route with the capture id as its capture tag, so a request through
// the service carries "x-vantu-capture"; an id that is no valid record id
// clears the tag. A route on the user's own key comes back unchanged.
net::AiRoute tag_capture_id(net::AiRoute route, std::string_view capture_id);

}  // namespace vantu::pipeline
