// Pasted invitation links and codes, and the web site's record of a code.
// Every text names a link, a code or a sentence; a link the reader gives
// back is rebuilt and reads to the same pair.
#include <variant>

#include "app/accounts/sharing_links.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  static const sharing::InviteSite site{"https://vantu.test/accept", "https://join.vantu.test",
                                        "https://vantu.test/account"};
  auto target = sharing::parse_invite_link(text, site);
  if (!target) {
    fuzz::require(!target.error().empty());
  } else if (auto* link = std::get_if<sharing::InviteLink>(&*target)) {
    fuzz::require(!link->project.empty() && !link->token.empty());
    auto again = sharing::parse_invite_link(sharing::invite_link_url(link->project, link->token, site), site);
    fuzz::require(again.has_value() && std::get<sharing::InviteLink>(*again) == *link);
  } else {
    fuzz::require(std::get<sharing::InviteCode>(*target).code.size() == 26);
  }
  auto record = sharing::read_code_record(text);
  fuzz::require(record.has_value() ? !record->project.empty() && !record->token.empty() : !record.error().empty());
  return 0;
}
