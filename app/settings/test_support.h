// Shared by the settings tests: the variables behind the three
// environment-backed defaults cleared for one test, and a fake credential
// store installed for one test.
#pragma once

#include <memory>

#include "app/platform/fake/credential_store.h"
#include "app/settings/keychain.h"
#include "testing/scoped_env.h"

namespace vantu::settings::test_support {

// VANTU_HOTKEY, VANTU_STT_MODEL, VANTU_LLM_MODEL and their QSTRAND_ twins unset.
struct ClearedSettingsEnv {
  testing::ScopedEnv hotkey{"VANTU_HOTKEY", nullptr};
  testing::ScopedEnv stt{"VANTU_STT_MODEL", nullptr};
  testing::ScopedEnv llm{"VANTU_LLM_MODEL", nullptr};
  testing::ScopedEnv old_hotkey{"QSTRAND_HOTKEY", nullptr};
  testing::ScopedEnv old_stt{"QSTRAND_STT_MODEL", nullptr};
  testing::ScopedEnv old_llm{"QSTRAND_LLM_MODEL", nullptr};
};

// A fresh fake behind every keychain entry, every cache unread; removed again
// at the end.
struct FakeKeychain {
  std::shared_ptr<platform::fake::CredentialStore> store = std::make_shared<platform::fake::CredentialStore>();
  FakeKeychain() { net::use_credential_store(store); }
  ~FakeKeychain() { net::use_credential_store(nullptr); }
  FakeKeychain(const FakeKeychain&) = delete;
  FakeKeychain& operator=(const FakeKeychain&) = delete;
};

}  // namespace vantu::settings::test_support
