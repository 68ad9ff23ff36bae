/*
 * One anchored pattern splits the address into key, host and project, and the two formatters put
 * those parts into the URL and header without checking them again, so a ReportAddress should come
 * from parse_report_address.
 */
#include "app/diagnostics/report_address.h"

#include <fmt/format.h>

#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::monitoring {

std::optional<ReportAddress> parse_report_address(std::string_view text) {
  static const regex::Regex accepted(R"(^https://([A-Za-z0-9]+)@([A-Za-z0-9.-]+)/([0-9]+)$)");
  const std::string_view trimmed = unicode::trim(text);
  auto parts = accepted.captures(trimmed);
  if (!parts) return std::nullopt;
  ReportAddress address{std::string(parts->str(1)), std::string(parts->str(2)), std::string(parts->str(3))};
  // The form alone lets through hosts no resolver takes ("...", "-a.").
  const std::string& host = address.host;
  // The pattern demands at least one host character, so front() and back() have something to read.
  // A host like "a..b" passes the pattern and is refused here.
  if (host.front() == '.' || host.back() == '.' || host.front() == '-' || host.find("..") != std::string::npos)
    return std::nullopt;
  return address;
}

std::string envelope_url(const ReportAddress& address) {
  return fmt::format("https://{}/api/{}/envelope/", address.host, address.project);
}

std::string auth_header(const ReportAddress& address, std::string_view client_version) {
  return fmt::format("Sentry sentry_version=7, sentry_key={}, sentry_client=vantu-crash/{}", address.public_key,
                     client_version);
}

}  // namespace vantu::monitoring
