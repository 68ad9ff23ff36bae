#include "app/platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::platform::linux_desktop {
namespace {
// Set when the user dismissed a prompt of the call it belongs to.
using Dismissal = std::shared_ptr<std::atomic<bool>>;
Dismissal prompt_started();
}  // namespace
}  // namespace vantu::platform::linux_desktop

// A Secret Service proxy that sees every prompt its calls make the desktop
// show: a call that shows one no longer times out, and the prompt is never
// tied to the call's cancellable, because a prompt withdrawn while it is on
// screen brings gnome-keyring-daemon down.
extern "C" {
typedef struct {
  SecretService parent;
} VantuSecretService;
typedef struct {
  SecretServiceClass parent_class;
} VantuSecretServiceClass;
}

G_DEFINE_TYPE(VantuSecretService, vantu_secret_service, SECRET_TYPE_SERVICE)

static void vantu_secret_service_init(VantuSecretService*) {}

// The prompt's own answer tells whether it was dismissed; libsecret keeps
// that to itself and goes on with the call's next steps (a keyring whose
// creation was refused is then written to all the same, which fails with
// an error of its own), but the dismissal is what the caller must hear.
static void vantu_prompt_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer data) {
  if (g_strcmp0(signal, "Completed") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
  gboolean dismissed = FALSE;
  g_variant_get_child(parameters, 0, "b", &dismissed);
  if (dismissed) (*static_cast<vantu::platform::linux_desktop::Dismissal*>(data))->store(true);
}

static void vantu_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                               GCancellable* /*withdrawn on cancel: never passed on*/, GAsyncReadyCallback callback,
                               gpointer user_data) {
  using vantu::platform::linux_desktop::Dismissal;
  if (Dismissal dismissal = vantu::platform::linux_desktop::prompt_started()) {
    g_signal_connect_data(
        prompt, "g-signal", G_CALLBACK(vantu_prompt_signal), new Dismissal(std::move(dismissal)),
        [](gpointer data, GClosure*) { delete static_cast<Dismissal*>(data); }, static_cast<GConnectFlags>(0));
  }
  SECRET_SERVICE_CLASS(vantu_secret_service_parent_class)
      ->prompt_async(self, prompt, return_type, nullptr, callback, user_data);
}

static void vantu_secret_service_class_init(VantuSecretServiceClass* klass) {
  SECRET_SERVICE_CLASS(klass)->prompt_async = vantu_prompt_async;
}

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

constexpr std::string_view kDismissed = "the prompt was dismissed";
constexpr std::string_view kClosing = "Vantu is closing";

// What the store's calls share with the unlock request's thread.
struct Waits {
  std::mutex mutex;
  std::set<GMainContext*> contexts;
  bool stopping = false;
  std::function<void()> prompt_listener;
  std::atomic<bool> unlock_requested{false};
};

// One store call: its steps run asynchronously on a main context of its
// own on the calling thread, so the call can be timed out while no prompt
// shows and released by stop_waiting while one does.
class Call {
 public:
  Call(std::shared_ptr<Waits> waits, std::chrono::milliseconds timeout)
      : waits_(std::move(waits)), timeout_(timeout), state_(new State) {
    state_->context = g_main_context_new();
    state_->cancellable = g_cancellable_new();
    state_->timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(state_->timer, &Call::on_timer, state_, nullptr);
    g_source_attach(state_->timer, state_->context);
    std::lock_guard lock(waits_->mutex);
    stopped_at_start_ = waits_->stopping;
    waits_->contexts.insert(state_->context);
  }
  ~Call() {
    {
      std::lock_guard lock(waits_->mutex);
      waits_->contexts.erase(state_->context);
    }
    if (released_) return;  // a step may still answer into the state: it stays
    if (state_->service) g_object_unref(state_->service);
    g_source_destroy(state_->timer);
    g_source_unref(state_->timer);
    g_object_unref(state_->cancellable);
    g_main_context_unref(state_->context);
    delete state_;
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool prompted() const { return state_->prompted; }
  const Dismissal& dismissal() const { return state_->dismissed; }

  // The failure of a step that ended in `error` (null: the step answered
  // nothing, which after a prompt means the user dismissed it).
  CredentialError failure(const GError* error) const {
    if (released_ || stopped_at_start_) return CredentialError::of(CredentialFailure::NoStorageAccess, std::string(kClosing));
    if (state_->dismissed->load()) return CredentialError::of(CredentialFailure::NoStorageAccess, std::string(kDismissed));
    if (!error || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      if (state_->timed_out) {
        return CredentialError::of(
            CredentialFailure::NoStorageAccess,
            fmt::format("the Secret Service did not answer within {} seconds", timeout_.count() / 1000.0));
      }
      if (state_->prompted) return CredentialError::of(CredentialFailure::NoStorageAccess, std::string(kDismissed));
    }
    std::string text = error && error->message ? error->message : "unknown error";
    if (error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
      return CredentialError::of(CredentialFailure::Locked, text);
    }
    bool unreachable = error && (error->domain == G_DBUS_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR));
    return CredentialError::of(unreachable ? CredentialFailure::NoStorageAccess : CredentialFailure::PlatformFailure,
                               text);
  }

  // The failure of a step that ended in `error`, which it frees.
  CredentialError take_failure(GError* error) const {
    auto failed = failure(error);
    if (error) g_error_free(error);
    return failed;
  }

  // Opens a session with the Secret Service for this call's steps.
  std::expected<SecretService*, CredentialError> open() {
    GAsyncResult* result = step([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_open(vantu_secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, data);
    });
    if (!result) return std::unexpected(failure(nullptr));
    GError* error = nullptr;
    state_->service = secret_service_open_finish(result, &error);
    g_object_unref(result);
    if (!state_->service) return std::unexpected(take_failure(error));
    return state_->service;
  }

  // Starts one asynchronous step with this call's cancellable and waits for
  // its result (a new reference), or null when stop_waiting released it.
  template <class Start>
  GAsyncResult* step(Start start) {
    if (stopped_at_start_ || released_) return nullptr;
    state_->result = nullptr;
    Call* outer = current_;
    current_ = this;
    // Every answer of the step's chain arrives in this thread's default
    // context: this call's own.
    g_main_context_push_thread_default(state_->context);
    start(state_->cancellable, &Call::on_done, state_);
    while (!state_->result) {
      {
        std::lock_guard lock(waits_->mutex);
        if (waits_->stopping) break;
      }
      g_main_context_iteration(state_->context, TRUE);
    }
    g_main_context_pop_thread_default(state_->context);
    current_ = outer;
    if (!state_->result) released_ = true;
    GAsyncResult* result = state_->result;
    state_->result = nullptr;
    return result;
  }

  // The call running on this thread, if any: whose prompt just started.
  static Call* current() { return current_; }
  void note_prompt() {
    if (state_->prompted) return;
    state_->prompted = true;
    std::function<void()> listener;
    {
      std::lock_guard lock(waits_->mutex);
      listener = waits_->prompt_listener;
    }
    if (listener) listener();
  }

 private:
  struct State {
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    GSource* timer = nullptr;
    GAsyncResult* result = nullptr;
    SecretService* service = nullptr;
    bool prompted = false;
    Dismissal dismissed = std::make_shared<std::atomic<bool>>(false);
    bool timed_out = false;
  };

  static void on_done(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<State*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }
  // Past the time limit with no prompt shown: nobody is answering.
  static gboolean on_timer(gpointer data) {
    auto* state = static_cast<State*>(data);
    if (!state->prompted) {
      state->timed_out = true;
      g_cancellable_cancel(state->cancellable);
    }
    return G_SOURCE_REMOVE;
  }

  static thread_local Call* current_;
  std::shared_ptr<Waits> waits_;
  std::chrono::milliseconds timeout_;
  State* state_;
  bool stopped_at_start_ = false;
  bool released_ = false;
};

thread_local Call* Call::current_ = nullptr;

Dismissal prompt_started() {
  Call* call = Call::current();
  if (!call) return nullptr;
  call->note_prompt();
  return call->dismissal();
}

// Held by every write and delete of the process for the whole call. Two
// writes that each find no keyring would each ask the daemon to make one:
// gnome-keyring shows the second prompt only once the first keyring exists,
// and then never completes it, so that write waited until the program's
// end. One at a time, the second finds the keyring the first one made.
std::mutex& changes() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

struct TableFree {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableFree>;

Attributes attributes_of(const std::string& service, const std::string& account) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(account.c_str()));
  return Attributes(table);
}

// The items a search answered, released with the list.
struct Found {
  GList* list = nullptr;
  std::vector<SecretItem*> items;
  ~Found() { g_list_free_full(list, g_object_unref); }
};

std::expected<void, CredentialError> search(Call& call, SecretService* service, const Attributes& attributes,
                                            SecretSearchFlags flags, Found& found) {
  GAsyncResult* result = call.step([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_service_search(service, &kSchema, attributes.get(), flags, c, cb, data);
  });
  if (!result) return std::unexpected(call.failure(nullptr));
  GError* error = nullptr;
  found.list = secret_service_search_finish(service, result, &error);
  g_object_unref(result);
  if (error) return std::unexpected(call.take_failure(error));
  for (GList* it = found.list; it; it = it->next) found.items.push_back(static_cast<SecretItem*>(it->data));
  return {};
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
    Call call(waits_, timeout_);
    auto opened = call.open();
    if (!opened) return std::unexpected(opened.error());
    Found found;
    // No SECRET_SEARCH_UNLOCK: a read never shows a prompt.
    auto searched = search(call, *opened, attributes_of(std::string(service), std::string(account)),
                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), found);
    if (!searched) return std::unexpected(searched.error());
    if (found.items.empty()) return std::unexpected(CredentialError::no_entry());
    if (found.items.size() > 1) {
      std::string labels;
      for (SecretItem* item : found.items) {
        gchar* label = secret_item_get_label(item);
        if (!labels.empty()) labels += ", ";
        labels += label ? label : "";
        g_free(label);
      }
      return std::unexpected(CredentialError{CredentialFailure::Ambiguous, labels, {}, found.items.size()});
    }
    SecretItem* item = found.items.front();
    if (secret_item_get_locked(item)) {
      return std::unexpected(CredentialError::of(CredentialFailure::Locked, "the keyring is locked"));
    }
    SecretValue* value = secret_item_get_secret(item);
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
    std::lock_guard one_at_a_time(changes());
    Call call(waits_, timeout_);
    auto opened = call.open();
    if (!opened) return std::unexpected(opened.error());
    auto attributes = attributes_of(std::string(service), std::string(account));
    std::string label = fmt::format("Vantu: {}", account);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // A missing default keyring is made, a locked one unlocked: both through
    // the desktop's prompt, which this call then waits for.
    GAsyncResult* result = call.step([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_store(*opened, &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, c,
                           cb, data);
    });
    secret_value_unref(value);
    if (!result) return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    gboolean stored = secret_service_store_finish(*opened, result, &error);
    g_object_unref(result);
    if (error || (!stored && call.prompted())) return std::unexpected(call.take_failure(error));
    if (!stored) return std::unexpected(CredentialError::of(CredentialFailure::PlatformFailure, "the item was not stored"));
    return {};
  }

  std::expected<void, CredentialError> remove(std::string_view service, std::string_view account) override {
    if (auto checked = check_entry(service, account); !checked) return checked;
    std::lock_guard one_at_a_time(changes());
    Call call(waits_, timeout_);
    auto opened = call.open();
    if (!opened) return std::unexpected(opened.error());
    auto attributes = attributes_of(std::string(service), std::string(account));
    // Clearing passes over locked items: unlock them first, through the
    // desktop's prompt, which this call then waits for.
    {
      Found found;
      auto searched =
          search(call, *opened, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), found);
      if (!searched) return std::unexpected(searched.error());
      if (found.items.empty()) return std::unexpected(CredentialError::no_entry());
      for (SecretItem* item : found.items) {
        if (!secret_item_get_locked(item)) continue;
        if (call.prompted()) return std::unexpected(call.failure(nullptr));
        return std::unexpected(CredentialError::of(CredentialFailure::Locked, "the keyring is locked"));
      }
    }
    GAsyncResult* result = call.step([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_clear(*opened, &kSchema, attributes.get(), c, cb, data);
    });
    if (!result) return std::unexpected(call.failure(nullptr));
    GError* error = nullptr;
    gboolean removed = secret_service_clear_finish(*opened, result, &error);
    g_object_unref(result);
    // Nothing removed after a prompt: the user dismissed the unlock, the
    // entry is still there.
    if (error || (!removed && call.prompted())) return std::unexpected(call.take_failure(error));
    if (!removed) return std::unexpected(CredentialError::no_entry());
    return {};
  }

  void request_unlock(std::string_view service, std::string_view account, std::function<void()> unlocked) override {
    if (waits_->unlock_requested.exchange(true)) return;
    try {
      std::thread([waits = waits_, timeout = timeout_, s = std::string(service), a = std::string(account),
                   unlocked = std::move(unlocked)] {
        try {
          Call call(waits, timeout);
          auto opened = call.open();
          if (!opened) return;
          Found found;
          auto searched = search(call, *opened, attributes_of(s, a),
                                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), found);
          if (searched && !found.items.empty() && !secret_item_get_locked(found.items.front()) && unlocked) {
            unlocked();
          }
        } catch (...) {
          // Nothing to report to: the entry simply stays locked.
        }
      }).detach();
    } catch (const std::system_error&) {
      waits_->unlock_requested = false;
    }
  }

  void on_prompt(std::function<void()> shown) override {
    std::lock_guard lock(waits_->mutex);
    waits_->prompt_listener = std::move(shown);
  }

  void stop_waiting() override {
    std::lock_guard lock(waits_->mutex);
    waits_->stopping = true;
    for (GMainContext* context : waits_->contexts) g_main_context_wakeup(context);
  }

 private:
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout) {
  return std::make_shared<SecretServiceStore>(timeout);
}

}  // namespace vantu::platform::linux_desktop
