/*
 * Pins the encoding, the digests and the data folder's paths to fixed expected values. Random
 * output is checked only for its size and for not repeating.
 */
#include "core/base/ids.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/base/crypto.h"
#include "core/base/paths.h"
#include "testing/temp_dir.h"

namespace vantu {
namespace {

TEST(Ids, UlidShapeAndOrder) {
  std::string id = ids::new_ulid();
  EXPECT_EQ(id.size(), 26u);
  EXPECT_TRUE(ids::is_ulid(id));
  std::uint8_t zeros[10] = {};
  std::uint8_t ones[10];
  std::fill(std::begin(ones), std::end(ones), 0xFF);
  EXPECT_EQ(ids::ulid_from(0, zeros), "00000000000000000000000000");
  EXPECT_EQ(ids::ulid_from(0xFFFFFFFFFFFFULL, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // The 80 random bits fill the last 16 digits, so a time of 1 shows in the tenth digit.
  EXPECT_EQ(ids::ulid_from(1, zeros), "00000000010000000000000000");
  // Time outranks randomness: the largest random part at 1000 still sorts before the smallest at
  // 1001.
  EXPECT_LT(ids::ulid_from(1000, ones), ids::ulid_from(1001, zeros));
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(ids::new_ulid());
  EXPECT_EQ(seen.size(), 1000u);
  // Length and first digit pass here, so the refusal comes from 'I' missing in the alphabet.
  EXPECT_FALSE(ids::is_ulid("0000000000000000000000000I"));
}

TEST(Crypto, Sha256AndRandom) {
  EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  auto a = crypto::random_bytes(16), b = crypto::random_bytes(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

TEST(Paths, AppDataFolderFollowsXdgDataHome) {
  testing::ScopedAppData app;
  EXPECT_EQ(paths::app_data_dir(), app.root() / "com.pelorinworks.vantu");
  EXPECT_EQ(paths::database_path(), app.root() / "com.pelorinworks.vantu" / "vantu.db");
  // A relative XDG_DATA_HOME is ignored, so the path falls back to .local/share under HOME.
  setenv("XDG_DATA_HOME", "relative/path", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(paths::app_data_dir(), "/home/someone/.local/share/com.pelorinworks.vantu");
}

}  // namespace
}  // namespace vantu
