// The Secret Service store against a real daemon. Run only through
// with-keyring.sh, which gives it a private bus and a scratch keyring; it
// refuses to run anywhere else so it can never touch the user's keyring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/platform/linux/secret_store.h"
#include "app/settings/keychain.h"

namespace vantu::platform::linux_desktop {
namespace {

constexpr std::string_view kService = "com.pelorinworks.vantu";

class SecretServiceLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* scratch = std::getenv("VANTU_SCRATCH_KEYRING");
    const char* home = std::getenv("HOME");
    if (!scratch || !home || std::string(home).rfind(scratch, 0) != 0) {
      GTEST_FAIL() << "run through with-keyring.sh: HOME must be a scratch folder";
    }
  }

  std::shared_ptr<CredentialStore> store = make_secret_service_store();
};

// What secret-tool prints for the item, the other program that must see it.
std::string secret_tool_lookup(std::string_view account) {
  std::string command = "secret-tool lookup service " + std::string(kService) + " account " + std::string(account);
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST_F(SecretServiceLive, WritesReadsBackAndDeletes) {
  ASSERT_TRUE(store->write(kService, "live-entry", "s3cret é").has_value());
  EXPECT_EQ(store->read(kService, "live-entry"), "s3cret é");
  EXPECT_EQ(secret_tool_lookup("live-entry"), "s3cret é");

  // A second write replaces the item rather than adding another.
  ASSERT_TRUE(store->write(kService, "live-entry", "second").has_value());
  EXPECT_EQ(store->read(kService, "live-entry"), "second");

  ASSERT_TRUE(store->remove(kService, "live-entry").has_value());
  auto gone = store->read(kService, "live-entry");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().is_no_entry());
  auto again = store->remove(kService, "live-entry");
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().is_no_entry());
}

TEST_F(SecretServiceLive, MissingEntryIsNoEntry) {
  auto missing = store->read(kService, "never-written");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(credential_error_text(missing.error()), "No matching entry found in secure storage");
}

TEST_F(SecretServiceLive, ReadsAnItemThatSecretToolStored) {
  std::string command =
      "printf 'from-tool' | secret-tool store --label=tool service " + std::string(kService) + " account tool-entry";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(store->read(kService, "tool-entry"), "from-tool");
}

TEST_F(SecretServiceLive, KeychainEntriesGoThroughTheStore) {
  net::use_credential_store(store);
  auto& entry = net::slack_bot_entry();
  EXPECT_EQ(net::keychain_get(entry), std::nullopt);
  ASSERT_TRUE(net::keychain_set(entry, "xoxb-1").has_value());
  net::use_credential_store(store);  // a fresh cache reads the store again
  EXPECT_EQ(net::keychain_get(entry), "xoxb-1");
  ASSERT_TRUE(net::keychain_delete(entry).has_value());
  EXPECT_FALSE(store->read(kService, "slack-bot-token").has_value());
  net::use_credential_store(nullptr);
}

}  // namespace
}  // namespace vantu::platform::linux_desktop
