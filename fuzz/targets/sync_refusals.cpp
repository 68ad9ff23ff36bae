// The sync service's answer as the common answer check and the sharing
// requests word it: the first byte picks the status and whether the body
// came whole, the rest is the body (its invalid UTF-8 already replaced, as
// the client hands it over). A 2xx answer gives its body as it came; any
// other gives one sentence, valid UTF-8, whose length the clipped quote of
// the body bounds however long the body is.
#include <array>

#include "app/accounts/sharing.h"
#include "app/settings/keychain.h"
#include "app/accounts/service_client.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

namespace {

// The sentence around a clipped body has a few hundred characters at most.
constexpr std::size_t kMaxSentenceChars = 150 + 400;

void check_sentence(const std::string& sentence) {
  fuzz::require(!sentence.empty() && unicode::is_valid_utf8(sentence));
  fuzz::require(unicode::char_count(sentence) <= kMaxSentenceChars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::array<long, 16> kStatuses = {200, 204, 299, 301, 400, 401, 403, 404,
                                              409, 410, 413, 426, 429, 500, 503, 600};
  net::HttpResponse answer;
  answer.status = kStatuses[data[0] & 0x0F];
  answer.body = unicode::lossy_utf8(fuzz::as_text(data + 1, size - 1));
  if (data[0] & 0x10) {
    answer.body_fault = answer.body.empty() ? "the exchange was abandoned" : "cut short";
    answer.body_too_large = (data[0] & 0x20) != 0;
  }

  auto read = sync_loop::read_sync_response(answer);
  if (read) {
    fuzz::require(!answer.body_fault && answer.status >= 200 && answer.status <= 299 && *read == answer.body);
  } else if (!answer.body_fault) {
    check_sentence(read.error());
  }

  const std::string clipped = net::clip_for_log(answer.body);
  fuzz::require(unicode::is_valid_utf8(clipped) && unicode::trim(clipped).size() == clipped.size());
  for (std::string_view path : {"/invite", "/accept", "/remove", "/members"}) {
    check_sentence(sharing::service_error_message(path, static_cast<int>(answer.status), answer.body));
  }
  return 0;
}
