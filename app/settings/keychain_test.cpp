/*
 * Runs the keychain functions against a fake credential store and checks what callers get, how
 * often the store is asked and which warnings are logged. The entries are the same process-wide
 * objects in every test, so what one test caches stays until a store is installed again. Failures
 * are injected per operation, which shows at which step a call stops. The tests at the end need no
 * store and cover the error descriptions and the two text helpers.
 */
#include "app/settings/keychain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/settings/test_support.h"
#include "app/base/logging.h"

namespace vantu::net {
namespace {

using platform::CredentialError;
using platform::CredentialFailure;
using platform::fake::CredentialOp;

class KeychainTest : public ::testing::Test {
 protected:
  // Must be declared before `fake`, which refers to the store it owns; members are initialised in
  // declaration order.
  settings::test_support::FakeKeychain keychain;
  platform::fake::CredentialStore& fake = *keychain.store;
  logging::LogCapture log;
};

TEST_F(KeychainTest, ConcurrentFirstReadsAskTheStoreOnce) {
  fake.put(kKeychainService, "openrouter-api-key", "sk-or-1");
  // Keep the first read open long enough for the second thread to queue on
  // the entry's lock rather than find a filled cache.
  fake.on_read([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  std::optional<std::string> a, b;
  std::jthread first([&] { a = keychain_get(openrouter_key_entry()); });
  std::jthread second([&] { b = keychain_get(openrouter_key_entry()); });
  // Both threads have to be finished before `a` and `b` are compared, as each thread writes one of
  // them.
  first.join();
  second.join();
  EXPECT_EQ(a, "sk-or-1");
  EXPECT_EQ(b, "sk-or-1");
  EXPECT_EQ(fake.calls(CredentialOp::Read), 1u);
}

TEST_F(KeychainTest, AFailedReadIsLoggedOnceAndCachedAsNone) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the entry exists but its read fails.
  fake.put(kKeychainService, "openrouter-api-key", std::string("\xff\xfe", 2));
  EXPECT_EQ(keychain_get(openrouter_key_entry()), std::nullopt);
  EXPECT_EQ(keychain_get(openrouter_key_entry()), std::nullopt);
  EXPECT_EQ(fake.calls(CredentialOp::Read), 1u);
  EXPECT_EQ(log.texts(logging::kNetTarget),
            std::vector<std::string>{"openrouter keychain read failed: Data is not UTF-8 encoded"});
  EXPECT_TRUE(keychain_read_failed(openrouter_key_entry()));

  // Writing after the failed read caches the new text.
  ASSERT_TRUE(keychain_set(openrouter_key_entry(), "sk-new").has_value());
  EXPECT_EQ(keychain_get(openrouter_key_entry()), "sk-new");
  // Still the one failed read from above: the new secret came from the cache that keychain_set
  // filled.
  EXPECT_EQ(fake.calls(CredentialOp::Read), 1u);
  EXPECT_FALSE(keychain_read_failed(openrouter_key_entry()));
}

// A locked keyring is no answer about the entry: asked again on every read
// (warned once), never taken by the settings save as a reason to delete,
// and the secret is read once the user has unlocked it.
TEST_F(KeychainTest, ALockedKeyringIsAskedAgainUntilItIsUnlocked) {
  fake.put(kKeychainService, "openrouter-api-key", "sk-or-1");
  fake.fail(CredentialOp::Read, CredentialError::of(CredentialFailure::Locked, "the keyring is locked"));
  EXPECT_EQ(keychain_get(openrouter_key_entry()), std::nullopt);
  EXPECT_EQ(keychain_get(openrouter_key_entry()), std::nullopt);
  // Two calls give two reads, unlike the failed read in the test before, yet the log below holds a
  // single warning.
  EXPECT_EQ(fake.calls(CredentialOp::Read), 2u);
  EXPECT_EQ(log.texts(logging::kNetTarget),
            std::vector<std::string>{
                "openrouter keychain read failed: Couldn't access platform secure storage: the keyring is locked"});
  EXPECT_TRUE(keychain_locked(openrouter_key_entry()));
  // A locked keyring counts as a failed read as well, so both queries hold at the same time.
  EXPECT_TRUE(keychain_read_failed(openrouter_key_entry()));

  bool unlocked = false;
  // Nothing runs yet at this point; the callback sets the local flag when fake.unlock() is called
  // further down.
  keychain_request_unlock(openrouter_key_entry(), [&] { unlocked = true; });
  EXPECT_EQ(fake.unlock_requests(), 1u);
  // The injected failure is lifted so that the next keychain_get can find the secret.
  fake.clear_failure(CredentialOp::Read);
  fake.unlock();
  EXPECT_TRUE(unlocked);
  EXPECT_EQ(keychain_get(openrouter_key_entry()), "sk-or-1");
  EXPECT_FALSE(keychain_locked(openrouter_key_entry()));
  EXPECT_EQ(keychain_get(openrouter_key_entry()), "sk-or-1");
  // Two locked reads and one successful one; the last keychain_get was answered from the cache.
  EXPECT_EQ(fake.calls(CredentialOp::Read), 3u);
}

TEST_F(KeychainTest, TheCacheOutlivesChangesByOtherPrograms) {
  fake.put(kKeychainService, "slack-bot-token", "xoxb-1");
  EXPECT_EQ(keychain_get(slack_bot_entry()), "xoxb-1");
  fake.put(kKeychainService, "slack-bot-token", "xoxb-2");
  // The old text is expected: once a secret is cached, a change made directly in the store goes
  // unnoticed.
  EXPECT_EQ(keychain_get(slack_bot_entry()), "xoxb-1");
}

TEST_F(KeychainTest, DeletingAMissingEntrySucceedsAndCachesNone) {
  ASSERT_TRUE(keychain_delete(gcal_refresh_entry()).has_value());
  EXPECT_EQ(keychain_get(gcal_refresh_entry()), std::nullopt);
  // The delete itself cached the entry as absent, so the read that followed never reached the
  // store.
  EXPECT_EQ(fake.calls(CredentialOp::Read), 0u);
  EXPECT_FALSE(keychain_read_failed(gcal_refresh_entry()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeychainTest, NoEntryAndAnUnreachableEntryReadQuietly) {
  EXPECT_EQ(keychain_get(firebase_refresh_entry()), std::nullopt);
  // A missing entry is a proper answer, not a failed read.
  EXPECT_FALSE(keychain_read_failed(firebase_refresh_entry()));
  // A failing check stops the call before the store is read. The single read counted below is
  // therefore the one for the firebase entry.
  fake.fail(CredentialOp::Check, CredentialError::of(CredentialFailure::NoStorageAccess, "no bus"));
  EXPECT_EQ(keychain_get(google_client_secret_entry()), std::nullopt);
  // Quiet in the log, but still marked as failed, which sets it apart from the missing entry
  // above.
  EXPECT_TRUE(keychain_read_failed(google_client_secret_entry()));
  EXPECT_EQ(fake.calls(CredentialOp::Read), 1u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(KeychainTest, FailedWritesAndDeletesKeepTheCache) {
  fake.put(kKeychainService, "slack-bot-token", "xoxb-1");
  ASSERT_EQ(keychain_get(slack_bot_entry()), "xoxb-1");
  fake.fail(CredentialOp::Write, CredentialError::of(CredentialFailure::PlatformFailure, "disk full"));
  EXPECT_EQ(keychain_set(slack_bot_entry(), "xoxb-2").error(),
            "keychain write: Platform secure storage failure: disk full");
  fake.fail(CredentialOp::Remove, CredentialError::of(CredentialFailure::NoStorageAccess, "locked"));
  EXPECT_EQ(keychain_delete(slack_bot_entry()).error(),
            "keychain delete: Couldn't access platform secure storage: locked");
  // Neither the refused write nor the refused delete changed the cache, so the first secret is
  // still returned.
  EXPECT_EQ(keychain_get(slack_bot_entry()), "xoxb-1");

  // The check comes before the operation itself, so both messages now start with "keychain: "
  // instead of naming the write or the delete, although those failures are still injected.
  fake.fail(CredentialOp::Check, CredentialError{CredentialFailure::Invalid, "it is empty", "account", 0});
  EXPECT_EQ(keychain_set(slack_bot_entry(), "x").error(), "keychain: Attribute account is invalid: it is empty");
  EXPECT_EQ(keychain_delete(slack_bot_entry()).error(), "keychain: Attribute account is invalid: it is empty");
}

TEST_F(KeychainTest, WithoutAStoreNothingIsReached) {
  // Installing a null store also resets the caches, so the read below cannot be answered from an
  // earlier secret.
  use_credential_store(nullptr);
  EXPECT_EQ(keychain_get(openrouter_key_entry()), std::nullopt);
  EXPECT_EQ(keychain_set(openrouter_key_entry(), "k").error(),
            "keychain: Couldn't access platform secure storage: no credential store in this program");
}

TEST(CredentialErrorText, EachKindHasItsDescription) {
  using platform::credential_error_text;
  EXPECT_EQ(credential_error_text(CredentialError::of(CredentialFailure::PlatformFailure, "x")),
            "Platform secure storage failure: x");
  EXPECT_EQ(credential_error_text(CredentialError::of(CredentialFailure::NoStorageAccess, "y")),
            "Couldn't access platform secure storage: y");
  EXPECT_EQ(credential_error_text(CredentialError::no_entry()), "No matching entry found in secure storage");
  EXPECT_EQ(credential_error_text(CredentialError::of(CredentialFailure::BadEncoding)), "Data is not UTF-8 encoded");
  // The last member is a number whose meaning depends on the kind: here the length limit, 2560,
  // and in the ambiguous case below the count of matching credentials, 2.
  EXPECT_EQ(credential_error_text({CredentialFailure::TooLong, {}, "password encoded as UTF-16", 2560}),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(credential_error_text({CredentialFailure::Invalid, "it is empty", "service", 0}),
            "Attribute service is invalid: it is empty");
  EXPECT_EQ(credential_error_text({CredentialFailure::Ambiguous, "a, b", {}, 2}),
            "Entry is matched by 2 credentials: a, b");
}

TEST(UrlEncode, KeepsUnreservedBytesOnly) {
  EXPECT_EQ(url_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(url_encode(""), "");
  // One character but two bytes, and each byte is escaped on its own.
  EXPECT_EQ(url_encode("é"), "%C3%A9");
  // The four unreserved marks stay, while +, & and = are escaped and so cannot be taken for the
  // separators of a query.
  EXPECT_EQ(url_encode("A-z_0.9~+&="), "A-z_0.9~%2B%26%3D");
}

TEST(ClipForLog, TrimsAndClipsAtOneHundredFiftyCharacters) {
  EXPECT_EQ(clip_for_log("  short\n"), "short");
  std::string exactly(150, 'y');
  // Exactly 150 characters with the spaces, so nothing is clipped and trimming leaves 148.
  EXPECT_EQ(clip_for_log(" " + std::string(148, 'y') + " "), std::string(148, 'y'));
  EXPECT_EQ(clip_for_log(exactly), exactly);
  EXPECT_EQ(clip_for_log(std::string(151, 'x')), std::string(150, 'x') + "... [151 characters total]");
  // 149 + 1 + 50 makes 200 characters. The cut after 150 leaves the space at the end, and the
  // second trim removes it.
  std::string spaced = std::string(149, 'a') + " " + std::string(50, 'b');
  EXPECT_EQ(clip_for_log(spaced), std::string(149, 'a') + "... [200 characters total]");
  // Characters, not bytes.
  std::string accents;
  // Each é takes two bytes, so this text has 151 characters in 302 bytes. A limit counted in bytes
  // would keep 75 of them instead of 150.
  for (int i = 0; i < 151; ++i) accents += "é";
  std::string kept;
  for (int i = 0; i < 150; ++i) kept += "é";
  EXPECT_EQ(clip_for_log(accents), kept + "... [151 characters total]");
}

}  // namespace
}  // namespace vantu::net
