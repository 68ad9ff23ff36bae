/*
 * Builds form bodies and attachment addresses, percent-encoding each variable part but not the
 * base, and words the service's refusals.
 */
#include "app/net/forms.h"

#include <fmt/format.h>

#include "app/settings/keychain.h"

namespace vantu::net {

std::string form_encode(const std::vector<FormField>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // An empty `out` marks the first field. Each field writes at least its "=", so the test holds
    // even after an empty name and value.
    if (!out.empty()) out += '&';
    out += url_encode(name);
    out += '=';
    out += url_encode(value);
  }
  return out;
}

std::string attachment_url(std::string_view base, std::string_view project_id, std::string_view attachment_id) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return fmt::format("{}/attachments?project_id={}&attachment_id={}", base, url_encode(project_id),
                     url_encode(attachment_id));
}

std::string describe_service_refusal(std::uint16_t status, std::string_view body) {
  // The fixed sentences drop the body; where it is quoted, clip_for_log shortens it first, so a
  // long error page cannot flood the message.
  switch (status) {
    case 401: return "The sync service would not accept the sign-in";
    case 403: return "This needs Editor access in that project";
    case 404: return "That file is not on the service, or you no longer have access to this project";
    case 413: return "That file is too large to share";
    case 415: return "The service would not accept that as an image";
    case 426: return "This version of Vantu cannot talk to the sync service: " + clip_for_log(body);
    default: return fmt::format("The sync service returned {}: {}", status, clip_for_log(body));
  }
}

}  // namespace vantu::net
