#include "app/platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::platform::linux_desktop {
namespace {

const SecretSchema kSchema = {
    "com.pelorinworks.vantu.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A GCancellable that cancels itself when `timeout` passes before the call
// it guards returns.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
    timer_ = std::jthread([this, timeout](std::stop_token stop) {
      std::mutex mutex;
      std::unique_lock lock(mutex);
      std::condition_variable_any wake;
      if (!wake.wait_for(lock, stop, timeout, [] { return false; }) && !stop.stop_requested()) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    timer_.request_stop();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::jthread timer_;
};

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

CredentialError from_gerror(const GError* error, std::chrono::milliseconds timeout) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return CredentialError::of(
        CredentialFailure::NoStorageAccess,
        fmt::format("the Secret Service did not answer within {} seconds", timeout.count() / 1000.0));
  }
  bool unreachable = error && (error->domain == G_DBUS_ERROR ||
                               g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR));
  return CredentialError::of(unreachable ? CredentialFailure::NoStorageAccess : CredentialFailure::PlatformFailure,
                             text);
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  std::expected<void, CredentialError> check_entry(std::string_view service, std::string_view account) override {
    for (auto [name, value] : {std::pair{"service", service}, std::pair{"account", account}}) {
      if (value.empty()) return std::unexpected(CredentialError{CredentialFailure::Invalid, "it is empty", name, 0});
      if (!unicode::is_valid_utf8(value)) {
        return std::unexpected(CredentialError{CredentialFailure::Invalid, "it is not UTF-8 text", name, 0});
      }
    }
    return {};
  }

  std::expected<std::string, CredentialError> read(std::string_view service, std::string_view account) override {
    if (auto checked = check_entry(service, account); !checked) return std::unexpected(checked.error());
    std::string s(service), a(account);
    Deadline deadline(timeout_);
    GError* raw = nullptr;
    GList* items = secret_password_search_sync(
        &kSchema, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        deadline.get(), &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return std::unexpected(from_gerror(error.get(), timeout_));
    std::vector<SecretRetrievable*> found;
    for (GList* it = items; it; it = it->next) found.push_back(static_cast<SecretRetrievable*>(it->data));
    auto release = [&] { g_list_free_full(items, g_object_unref); };

    if (found.empty()) {
      release();
      return std::unexpected(CredentialError::no_entry());
    }
    if (found.size() > 1) {
      std::string labels;
      for (auto* item : found) {
        gchar* label = secret_retrievable_get_label(item);
        if (!labels.empty()) labels += ", ";
        labels += label ? label : "";
        g_free(label);
      }
      release();
      return std::unexpected(CredentialError{CredentialFailure::Ambiguous, labels, {}, found.size()});
    }
    SecretValue* value = secret_retrievable_retrieve_secret_sync(found.front(), deadline.get(), &raw);
    error.reset(raw);
    release();
    if (error) return std::unexpected(from_gerror(error.get(), timeout_));
    if (!value) return std::unexpected(CredentialError::no_entry());
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!unicode::is_valid_utf8(secret)) return std::unexpected(CredentialError::of(CredentialFailure::BadEncoding));
    return secret;
  }

  std::expected<void, CredentialError> write(std::string_view service, std::string_view account,
                                             std::string_view secret) override {
    if (auto checked = check_entry(service, account); !checked) return checked;
    std::string s(service), a(account);
    std::string label = fmt::format("Vantu: {}", account);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    Deadline deadline(timeout_);
    GError* raw = nullptr;
    gboolean stored = secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        deadline.get(), &raw, "service", s.c_str(), "account",
                                                        a.c_str(), nullptr);
    secret_value_unref(value);
    ErrorPtr error(raw);
    if (error) return std::unexpected(from_gerror(error.get(), timeout_));
    if (!stored) return std::unexpected(CredentialError::of(CredentialFailure::PlatformFailure, "the item was not stored"));
    return {};
  }

  std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) override {
    if (auto checked = check_entry(service, account); !checked) return checked;
    std::string s(service), a(account);
    Deadline deadline(timeout_);
    GError* raw = nullptr;
    gboolean removed =
        secret_password_clear_sync(&kSchema, deadline.get(), &raw, "service", s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return std::unexpected(from_gerror(error.get(), timeout_));
    if (!removed) return std::unexpected(CredentialError::no_entry());
    return {};
  }

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceStore>(timeout);
}

}  // namespace vantu::platform::linux_desktop
