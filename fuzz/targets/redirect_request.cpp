// The request line a browser (or anything else on this computer) sends to
// the sign-in's loopback listener, through the redirect reader, the query
// decoder and the answer page.
#include <string>

#include "app/accounts/oauth_loopback.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line = fuzz::as_text(data, size);
  auto verdict = oauth_loopback::read_redirect_line(line, "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  // A code is never empty; a failure is always one of the reader's own texts.
  std::string message;
  if (verdict) {
    fuzz::require(!verdict->empty() && unicode::is_valid_utf8(*verdict));
    message = std::string(oauth_loopback::kSignedInPage);
  } else {
    const std::string& e = verdict.error();
    fuzz::require(e == oauth_loopback::kMalformed || e == oauth_loopback::kNoCode ||
                  e == oauth_loopback::kWrongState || e.starts_with(oauth_loopback::kProviderReturned));
    fuzz::require(unicode::is_valid_utf8(e));
    message = e;
  }
  fuzz::require(unicode::is_valid_utf8(oauth_loopback::decode_query_value(line)));
  // Whatever the message, the page adds no markup of its own.
  std::string page = oauth_loopback::answer_page(message);
  auto open = page.find("<p>");
  auto close = page.rfind("</p>");
  fuzz::require(open != std::string::npos && close != std::string::npos && close >= open + 3);
  fuzz::require(page.substr(open + 3, close - open - 3).find_first_of("<>\"'") == std::string::npos);
  return 0;
}
