/*
 * Reads an account's email out of an id token, turns the service's lifetime text into seconds, and
 * decides whether a session's token can still be reused. Malformed input is never an error here:
 * the email becomes none and the lifetime falls back to a default. The functions keep no state,
 * and the caller supplies the current time.
 */
#include "app/accounts/tokens.h"

#include <limits>

#include "shared/base/json.h"
#include "shared/base/unicode.h"

namespace vantu::firebase_auth {

namespace {

// Unpadded base64url; none for any other character, "=" included, or for a
// length no encoder produces.
std::optional<std::string> decode_base64url(std::string_view text) {
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '-') {
      v = 62;
    } else if (c == '_') {
      v = 63;
    } else {
      return std::nullopt;
    }
    // Old bits fall off the top of the unsigned value; at most 13 low ones are still needed.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> email_from_id_token(std::string_view id_token) {
  auto first = id_token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = id_token.substr(first + 1);
  // Without a second dot, find() gives npos and substr() takes the whole rest, so a missing
  // signature piece is accepted.
  auto payload = decode_base64url(rest.substr(0, rest.find('.')));
  if (!payload) return std::nullopt;
  auto claims = json::parse(*payload);
  if (!claims || !claims->is_object()) return std::nullopt;
  auto email = claims->find("email");
  if (email == claims->end() || !email->is_string()) return std::nullopt;
  std::string trimmed(unicode::trim(email->get_ref<const std::string&>()));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::uint64_t token_lifetime(std::string_view expires_in) {
  constexpr std::uint64_t kDefault = 3600;
  if (expires_in.starts_with('+')) expires_in.remove_prefix(1);
  if (expires_in.empty()) return kDefault;
  std::uint64_t seconds = 0;
  for (char c : expires_in) {
    if (c < '0' || c > '9') return kDefault;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently to a small lifetime.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefault;
    seconds = seconds * 10 + digit;
  }
  // "0" is a valid number, so it gives 60 and not the default.
  return std::clamp<std::uint64_t>(seconds, 60, 86'400);
}

}  // namespace vantu::firebase_auth

namespace vantu::auth_coordinator {

bool session_is_fresh(const AuthSession& session, std::chrono::steady_clock::time_point now) {
  return now + kReuseMargin < session.expires_at;
}

}  // namespace vantu::auth_coordinator
