// Small texts of the network module: form bodies of the OAuth requests, the
// address of a shared attachment, and the sentence for a sync service's
// refusal of an attachment request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::net {

using FormField = std::pair<std::string_view, std::string_view>;

// name=value pairs through url_encode, joined with "&" (a space is "%20",
// never "+"); an empty list gives "".
std::string form_encode(const std::vector<FormField>& fields);

// base (every trailing "/" removed) + "/attachments?project_id=" + id +
// "&attachment_id=" + id, both ids percent-encoded.
std::string attachment_url(std::string_view base, std::string_view project_id, std::string_view attachment_id);

// One sentence for the status (401, 403, 404, 413, 415, 426, other); only
// 426 and the others quote the body, clipped for a message.
std::string describe_service_refusal(std::uint16_t status, std::string_view body);

}  // namespace vantu::net
