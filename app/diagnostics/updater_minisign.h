// Verifying a release against its minisign signature with libsodium, so an
// installer that was not signed by the key this build trusts is never
// written or started. The key and the signature arrive as base64 of
// minisign's own public-key and signature files; the signature ("Ed" over
// the file, "ED" over its BLAKE2b-512 hash) and the global signature over
// the signature and its trusted comment must both hold.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantu::minisign {

inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kBadEncoding = "Invalid encoding in minisign data";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 hash
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key of a public-key file given as base64 of the file's text; fails
// with kBadEncoding for anything but an "Ed" key under its comment line.
std::expected<PublicKey, std::string> read_public_key(std::string_view file_base64);
// The four lines of a signature file given as base64 of its text; fails
// with kBadEncoding.
std::expected<Signature, std::string> read_signature(std::string_view file_base64);

// Whether `data` is what the holder of `key` signed: the key ids match
// (else kOtherKey), the signature and the global signature hold (else
// kVerificationFailed).
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data);
// The same from the two base64 texts.
std::expected<void, std::string> verify(std::string_view key_base64, std::string_view signature_base64,
                                        std::string_view data);

}  // namespace vantu::minisign
