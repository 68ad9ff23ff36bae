// The crash-report address, https://<public key>@<host>/<project>, and the
// two things the sender makes of it. The address is a deployment value:
// nothing here logs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantu::monitoring {

struct ReportAddress {
  std::string public_key;
  std::string host;
  std::string project;
};

// The address in `text` after trimming both ends: https, a key of ASCII
// letters and digits, a host of letters, digits, dots and hyphens, and one
// project number; no port, no path before the project, no trailing slash.
// Anything else gives none.
std::optional<ReportAddress> parse_report_address(std::string_view text);

// Where events are posted: https://<host>/api/<project>/envelope/.
std::string envelope_url(const ReportAddress& address);
// The X-Sentry-Auth header's value, carrying the public key.
std::string auth_header(const ReportAddress& address, std::string_view client_version);

}  // namespace vantu::monitoring
