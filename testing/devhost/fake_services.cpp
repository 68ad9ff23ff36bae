/*
 * Builds the fake services, publishes their addresses through environment variables, and links the
 * desktop's URL opener to the fake browser between attach and detach.
 */
#include "testing/devhost/fake_services.h"

#include <cstdlib>
#include <string>

#include "testing/fake_identity.h"
#include "testing/fake_sync_http.h"
#include "testing/fake_sync_service.h"

namespace vantu::devhost {

struct FakeServices::Impl {
  testing::FakeIdentity identity;
  testing::FakeSyncService service;
  // Built from service, so it must stay declared after it; it is then also destroyed first.
  testing::FakeSyncHttp http{service};
  testing::FakeBrowser browser;
};

FakeServices::FakeServices() : impl_(std::make_unique<Impl>()) {
  using testing::FakeIdentity;
  const std::pair<const char*, std::string> variables[] = {
      {"VANTU_FIREBASE_CLIENT_ID", std::string(FakeIdentity::kClientId)},
      {"VANTU_FIREBASE_CLIENT_SECRET", std::string(FakeIdentity::kClientSecret)},
      {"VANTU_FIREBASE_API_KEY", std::string(FakeIdentity::kApiKey)},
      {"VANTU_GOOGLE_AUTH_URL", impl_->identity.google_auth_url()},
      {"VANTU_GOOGLE_TOKEN_URL", impl_->identity.google_token_url()},
      {"VANTU_IDENTITY_URL", impl_->identity.base_url()},
      {"VANTU_SECURE_TOKEN_URL", impl_->identity.base_url()},
      {"VANTU_SYNC_URL", impl_->http.base_url()},
  };
  // The last argument overwrites values inherited from the shell, so none of these variables keeps
  // an outside address.
  for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
  impl_->http.add_account(impl_->identity.id_token(), "u1");
}

FakeServices::~FakeServices() = default;

void FakeServices::attach(platform::fake::Desktop& desktop) {
  // The callback holds this, so detach must run before the object is destroyed.
  desktop.opener->on_open_url([this](std::string_view url) { impl_->browser.open(url); });
}

void FakeServices::detach(platform::fake::Desktop& desktop) { desktop.opener->on_open_url(nullptr); }

}  // namespace vantu::devhost
