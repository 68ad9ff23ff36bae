// Minisign verification against keys and signatures made by minisign itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/diagnostics/updater_minisign.h"
#include "shared/base/base64.h"
#include "testing/fake_update_feed.h"
#include "testing/temp_dir.h"

namespace vantu::minisign {
namespace updater_minisign_test {

// Builds a fresh key and installer image for each test, signs the image through the key helper and
// hands key, signature and bytes to verify(). The tests expect three separate errors:
// kVerificationFailed for well-formed input that does not match, kOtherKey for a signature by a
// different key, and kBadEncoding for text that cannot be read. Inputs are altered after decoding
// the outer base64 and are encoded again, so a failure comes from the inner change.
class Minisign : public ::testing::Test {
 protected:
  vantu::testing::TempDir dir;
  // Members are initialised in declaration order, so dir has to stand before key, whose files are
  // made inside it.
  vantu::testing::MinisignKey key = vantu::testing::MinisignKey::make(dir.path(), "release");
  std::string installer = fmt::format("{}{}", "MZ\x90\x00 an installer", std::string(4096, '\x7f'));
};

TEST_F(Minisign, BothSignatureFormsOfTheWholeFileHold) {
  EXPECT_TRUE(verify(key.public_base64(), key.sign(installer), installer));
  EXPECT_TRUE(verify(key.public_base64(), key.sign(installer, /*legacy=*/true), installer));
  EXPECT_TRUE(read_signature(key.sign(installer)).value().prehashed);
}

TEST_F(Minisign, AChangedFileCommentOrKeyFails) {
  std::string signature = key.sign(installer);
  std::string changed = installer;
  changed[100] ^= 1;
  EXPECT_EQ(verify(key.public_base64(), signature, changed).error(), kVerificationFailed);
  EXPECT_EQ(verify(key.public_base64(), signature, installer.substr(1)).error(), kVerificationFailed);

  std::string file = base64::decode(signature).value();
  auto at = file.find("vantu test release");
  ASSERT_NE(at, std::string::npos);
  // Changing one letter's case leaves the base64 and the line layout valid, so the failure has to
  // come from verification and not from parsing.
  file[at] = 'V';
  EXPECT_EQ(verify(key.public_base64(), base64::encode(file), installer).error(), kVerificationFailed);

  auto other = vantu::testing::MinisignKey::make(dir.path(), "other");
  EXPECT_EQ(verify(other.public_base64(), signature, installer).error(), kOtherKey);
}

TEST_F(Minisign, MalformedKeysAndSignaturesAreEncodingErrors) {
  std::string pub = base64::decode(key.public_base64()).value();
  std::string sig = base64::decode(key.sign(installer)).value();
  auto replace_line = [](std::string text, std::size_t line, std::string with) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    return text.replace(start, text.find('\n', start) - start, with);
  };
  const std::pair<std::string, std::string> bad[] = {
      {"not base64 at all", key.sign(installer)},
      {key.public_base64(), "not base64 at all"},
      {base64::encode(replace_line(pub, 0, "a comment of no kind")), key.sign(installer)},
      {base64::encode(replace_line(pub, 1, "RWQ=")), key.sign(installer)},
      {key.public_base64(), base64::encode(replace_line(sig, 1, base64::encode("Ex" + std::string(72, 'a'))))},
      {key.public_base64(), base64::encode(replace_line(sig, 2, "comment: not trusted"))},
      {key.public_base64(), base64::encode(replace_line(sig, 3, base64::encode(std::string(63, 'a'))))},
      {key.public_base64(), base64::encode(sig.substr(0, sig.find("trusted comment")))},
  };
  for (const auto& [k, s] : bad) EXPECT_EQ(verify(k, s, installer).error(), kBadEncoding) << k << " / " << s;
}

}  // namespace updater_minisign_test
}  // namespace vantu::minisign
