// The Secret Service store against a real daemon that shows its prompts to
// a scripted prompter in this process, as a user would answer them: late,
// or by closing them. Run only through with-keyring.sh --no-keyring, which
// gives it a private bus and a scratch HOME with no keyring yet; this
// program starts the daemon itself, pointed at its prompter.
#define GCR_API_SUBJECT_TO_CHANGE 1
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/platform/linux/secret_store.h"

namespace vantu::platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kService = "com.pelorinworks.vantu";
// Short, so that the prompts answered later than this show that a shown
// prompt lifts the time limit.
constexpr auto kTimeout = 2s;

// `word` as one word of a shell line, whatever it holds (a source tree
// under a folder with blanks or quotes in its name).
std::string shell_quoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Daemon : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* scratch = std::getenv("VANTU_SCRATCH_KEYRING");
    const char* home = std::getenv("HOME");
    if (!scratch || !home || std::string(home).rfind(scratch, 0) != 0) {
      GTEST_FAIL() << "run through with-keyring.sh --no-keyring: HOME must be a scratch folder";
    }
    setenv("GNOME_KEYRING_TEST_PROMPTER", gcr_mock_prompter_start(), 1);
    const std::string command =
        "gnome-keyring-daemon --start --components=secrets >/dev/null && " + shell_quoted(VANTU_AWAIT_SECRET_SERVICE);
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override { gcr_mock_prompter_stop(); }
};

const auto* const kDaemon = ::testing::AddGlobalTestEnvironment(new Daemon);

// Locks the default keyring (no prompt needed for that).
void lock_default_keyring() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "no default keyring");
  GList* objects = g_list_append(nullptr, collection);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  ASSERT_FALSE(error) << error->message;
  g_object_unref(collection);
  g_object_unref(service);
}

template <class Condition>
bool eventually(Condition done, std::chrono::seconds limit = 60s) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One store for the whole run, as the program has; the tests run in order
// against the one daemon.
class SecretPromptLive : public ::testing::Test {
 protected:
  static std::shared_ptr<CredentialStore> store() {
    static auto made = [] {
      auto s = make_secret_service_store(kTimeout);
      s->on_prompt([] { ++prompts; });
      return s;
    }();
    return made;
  }
  static inline std::atomic<int> prompts{0};
};

// First: there is no keyring yet.
TEST_F(SecretPromptLive, ADismissedNewKeyringPromptFailsTheWriteAsDismissed) {
  gcr_mock_prompter_set_delay_msec(500);
  gcr_mock_prompter_expect_password_cancel();
  auto written = store()->write(kService, "openrouter-api-key", "sk-or-0");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(credential_error_text(written.error()), "Couldn't access platform secure storage: the prompt was dismissed");
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  auto read = store()->read(kService, "openrouter-api-key");
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().is_no_entry());
}

// A second write while the first one's new-keyring prompt is up (here from
// a store of its own, as another part of the program might hold) makes no
// keyring of its own: the daemon would show its prompt only once the first
// keyring exists, and then never complete it.
TEST_F(SecretPromptLive, TheFirstSaveWaitsForTheNewKeyringPromptPastTheTimeLimitAndASecondWriteWaitsWithIt) {
  gcr_mock_prompter_set_delay_msec(5000);
  gcr_mock_prompter_expect_password_ok("first-password", nullptr);
  int before = prompts.load();
  auto began = Clock::now();
  auto first = std::async(std::launch::async, [] { return store()->write(kService, "openrouter-api-key", "sk-or-1"); });
  ASSERT_TRUE(eventually([] { return gcr_mock_prompter_is_prompting(); }));
  auto other = make_secret_service_store(kTimeout);
  auto second = std::async(std::launch::async, [&] { return other->write(kService, "slack-bot-token", "xoxb-1"); });
  auto written = first.get();
  ASSERT_TRUE(written.has_value()) << credential_error_text(written.error());
  EXPECT_GE(Clock::now() - began, 5s);
  if (second.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the second write still waits 30 s after the keyring was made";
    other->stop_waiting();
  }
  auto also = second.get();
  EXPECT_TRUE(also.has_value()) << credential_error_text(also.error());
  EXPECT_EQ(prompts.load(), before + 1);
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  EXPECT_EQ(store()->read(kService, "openrouter-api-key"), "sk-or-1");
  if (also) {
    EXPECT_EQ(store()->read(kService, "slack-bot-token"), "xoxb-1");
  }
}

TEST_F(SecretPromptLive, AReadOfALockedKeyringAnswersLockedWithoutAPrompt) {
  lock_default_keyring();
  int before = prompts.load();
  auto read = store()->read(kService, "openrouter-api-key");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, CredentialFailure::Locked);
  EXPECT_EQ(credential_error_text(read.error()), "Couldn't access platform secure storage: the keyring is locked");
  EXPECT_EQ(prompts.load(), before);
  EXPECT_FALSE(gcr_mock_prompter_is_prompting());
}

TEST_F(SecretPromptLive, ADismissedUnlockPromptFailsTheDeleteAndKeepsTheEntry) {
  gcr_mock_prompter_set_delay_msec(3000);
  gcr_mock_prompter_expect_password_cancel();
  auto removed = store()->remove(kService, "openrouter-api-key");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(credential_error_text(removed.error()), "Couldn't access platform secure storage: the prompt was dismissed");
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  // The daemon is still there, the entry with it, still locked.
  auto read = store()->read(kService, "openrouter-api-key");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, CredentialFailure::Locked);
}

TEST_F(SecretPromptLive, AnUnlockRequestAnsweredLateMakesTheEntryReadable) {
  gcr_mock_prompter_set_delay_msec(3000);
  gcr_mock_prompter_expect_password_ok("first-password", nullptr);
  std::promise<void> unlocked;
  auto done = unlocked.get_future();
  store()->request_unlock(kService, "openrouter-api-key", [&] { unlocked.set_value(); });
  // Only one request per run: a second one asks nothing.
  store()->request_unlock(kService, "openrouter-api-key", [] { ADD_FAILURE() << "asked twice"; });
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(store()->read(kService, "openrouter-api-key"), "sk-or-1");
}

// Last: the prompt it leaves on screen is never answered.
TEST_F(SecretPromptLive, StopWaitingReleasesAWriteThatWaitsForAPrompt) {
  lock_default_keyring();
  gcr_mock_prompter_set_delay_msec(600000);
  gcr_mock_prompter_expect_password_ok("first-password", nullptr);
  auto writing = std::async(std::launch::async, [] { return store()->write(kService, "slack-bot-token", "xoxb"); });
  ASSERT_TRUE(eventually([] { return gcr_mock_prompter_is_prompting(); }));
  // Well past the time limit: a shown prompt is waited for.
  EXPECT_EQ(writing.wait_for(kTimeout + 1s), std::future_status::timeout);
  store()->stop_waiting();
  ASSERT_EQ(writing.wait_for(30s), std::future_status::ready);
  auto written = writing.get();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(credential_error_text(written.error()), "Couldn't access platform secure storage: Vantu is closing");
  auto later = store()->read(kService, "openrouter-api-key");
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(credential_error_text(later.error()), "Couldn't access platform secure storage: Vantu is closing");
}

}  // namespace
}  // namespace vantu::platform::linux_desktop
