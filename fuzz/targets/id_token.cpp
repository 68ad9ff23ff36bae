// What the identity service's answers carry: the id token, whose email claim
// the account page shows, and the lifetime text of a fresh token. The first
// line is the lifetime, the rest the token. An email that reads is trimmed
// and not blank, and reads back from a token made of it; every lifetime is
// within its bounds.
#include <algorithm>

#include "app/accounts/tokens.h"
#include "fuzz/fuzz.h"
#include "shared/base/base64.h"
#include "shared/base/json.h"
#include "shared/base/unicode.h"

using namespace vantu;

namespace {

std::string base64url(std::string_view bytes) {
  std::string out = base64::encode(bytes);
  while (out.ends_with('=')) out.pop_back();
  std::ranges::replace(out, '+', '-');
  std::ranges::replace(out, '/', '_');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::size_t line = text.find('\n');
  const std::string_view lifetime = text.substr(0, line);
  const std::string_view token = line == std::string_view::npos ? text : text.substr(line + 1);

  const std::uint64_t seconds = firebase_auth::token_lifetime(lifetime);
  fuzz::require(seconds >= 60 && seconds <= 86'400);

  if (auto email = firebase_auth::email_from_id_token(token)) {
    fuzz::require(!email->empty() && unicode::trim(*email) == *email);
    const std::string made = "h." + base64url(json::dump(json::Value{{"email", *email}})) + ".s";
    fuzz::require(firebase_auth::email_from_id_token(made) == email);
  }
  return 0;
}
