/*
 * Turns the base64 texts of a minisign key file and signature file into fixed-size fields, then
 * checks data against them with libsodium. Both readers split the decoded text into lines and
 * check line counts and decoded sizes before copying bytes out. Verification goes from the key id
 * to the signature over the data and then to the global signature, stopping at the first failure.
 */
#include "app/diagnostics/updater_minisign.h"

#include <mutex>
#include <vector>

#include <sodium.h>

#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<std::string> bad_encoding() { return std::unexpected(std::string(kBadEncoding)); }

// sodium_init returns 1 when the library was already set up, hence the test for zero or more. The
// static runs it once, even with several threads, and a failure is remembered, so every later
// verify fails too.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends; none when the outer base64 does not read.
std::optional<std::vector<std::string>> file_lines(std::string_view file_base64) {
  auto text = base64::decode(unicode::trim(file_base64));
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest = *text;
  // A final line end adds no empty line: "a\nb\n" gives two lines, as does "a\nb".
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// Reads N bytes without a check, so callers must have tested the length of `from` first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(from[i]);
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view file_base64) {
  auto lines = file_lines(file_base64);
  if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrusted)) return bad_encoding();
  auto bytes = base64::decode(unicode::trim((*lines)[1]));
  // 42 bytes: 2 of algorithm tag, 8 of key id from offset 2, 32 of key from offset 10.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return bad_encoding();
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view file_base64) {
  auto lines = file_lines(file_base64);
  if (!lines || lines->size() < 4 || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted)) {
    return bad_encoding();
  }
  auto bytes = base64::decode(unicode::trim((*lines)[1]));
  auto global = base64::decode(unicode::trim((*lines)[3]));
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature; the global signature
  // is a bare 64 bytes.
  if (!bytes || bytes->size() != 74 || !global || global->size() != 64) return bad_encoding();
  Signature signature;
  if (bytes->starts_with("ED")) {
    signature.prehashed = true;
  } else if (!bytes->starts_with("Ed")) {
    return bad_encoding();
  }
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
  // Kept untrimmed, because the global signature covers these exact bytes.
  signature.trusted_comment = (*lines)[2].substr(kTrusted.size());
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string(kVerificationFailed));
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kOtherKey));
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long length = data.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (signature.prehashed) {
    // Hashes without a key to the full 64 bytes. `message` then points into `hash`, which
    // therefore has to be declared outside this block.
    crypto_generichash(hash.data(), hash.size(), message, length, nullptr, 0);
    message = hash.data();
    length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) != 0) {
    return std::unexpected(std::string(kVerificationFailed));
  }
  // The signed message is the 64 raw signature bytes followed by the comment, so a 20-byte comment
  // gives 84 bytes. This ties the comment to this one signature; the untrusted comment is not
  // covered.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string(kVerificationFailed));
  }
  return {};
}

std::expected<void, std::string> verify(std::string_view key_base64, std::string_view signature_base64,
                                        std::string_view data) {
  auto key = read_public_key(key_base64);
  if (!key) return std::unexpected(key.error());
  auto signature = read_signature(signature_base64);
  if (!signature) return std::unexpected(signature.error());
  return verify(*key, *signature, data);
}

}  // namespace vantu::minisign
