/*
 * An event is completed on the caller's thread, passed through the before_send hook, turned into
 * envelope text and queued; one sender thread per client posts the queue in order. The queue and
 * its flags are shared under the client's mutex, and one condition variable serves both the sender
 * and those waiting in flush. Delivery is best effort: a failed post is not retried, and close
 * drops what is still queued. A process-wide hub holds the current client, while scoped tags form
 * a chain per thread that each capture merges in.
 */
#include "app/diagnostics/report_client.h"

#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "app/net/http_client.h"
#include "app/base/app_context.h"
#include "core/base/crypto.h"

namespace vantu::monitoring {

namespace {

constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
// Frames of the client's own capture calls, left out of a captured stack.
constexpr int kOwnFrames = 3;

class HttpsTransport final : public EventTransport {
 public:
  HttpsTransport(const ReportAddress& address, TransportOptions options)
      : url_(envelope_url(address)), auth_(auth_header(address, shell::kAppVersion)), client_(client_options(options)) {}

  // True only for a 2xx status; no answer counts as failure. The stop token lets close reach a
  // request under way.
  bool post(const std::string& envelope, std::stop_token stop) override {
    net::HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.headers = {{"X-Sentry-Auth", auth_}, {"Content-Type", "application/x-sentry-envelope"}};
    request.body = envelope;
    auto answer = client_.send(request, std::move(stop));
    return answer && answer->status >= 200 && answer->status < 300;
  }

 private:
  // Static because it runs in the constructor's initializer list, before the object is complete.
  static net::HttpClientOptions client_options(const TransportOptions& options) {
    net::HttpClientOptions o;
    o.timeout = std::chrono::seconds(30);
    o.connect_timeout = std::chrono::seconds(10);
    o.stall_timeout = std::chrono::seconds(15);
    o.max_body_bytes = kMaxAnswerBytes;
    if (!options.ca_file.empty()) o.ca_file = options.ca_file;
    o.connect_to = options.connect_to;
    return o;
  }

  std::string url_;
  std::string auth_;
  net::HttpClient client_;
};

std::string new_event_id() {
  auto bytes = crypto::random_bytes(16);
  return crypto::to_hex(bytes.data(), bytes.size());
}

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

bool has_stack(const json::Value& event) {
  if (event.contains("stacktrace") || event.contains("threads")) return true;
  auto it = event.find("exception");
  if (it == event.end()) return false;
  // The exceptions may sit under "values" or be a bare array; both forms are searched.
  const json::Value& values = it->is_object() && it->contains("values") ? (*it)["values"] : *it;
  if (!values.is_array()) return false;
  for (const auto& e : values)
    if (e.is_object() && e.contains("stacktrace")) return true;
  return false;
}

struct Hub {
  std::mutex mutex;
  std::shared_ptr<ReportClient> client;
};

// Never destroyed, so threads may still ask for the client while the process exits.
Hub& hub() {
  static auto* instance = new Hub();
  return *instance;
}

thread_local const ScopedTags* innermost_scope = nullptr;

}  // namespace

std::shared_ptr<EventTransport> https_transport(const ReportAddress& address, TransportOptions options) {
  return std::make_shared<HttpsTransport>(address, std::move(options));
}

struct ReportClient::Impl {
  ClientOptions options;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<std::string> queue;
  // True from the moment an envelope leaves the queue until its post has ended. Without it, flush
  // would see an empty queue and return while the last report was still being sent.
  bool in_flight = false;
  bool closed = false;
  std::mt19937_64 sampler{std::random_device{}()};
  std::jthread sender;

  void send_loop(std::stop_token stop) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, stop, [&] { return !queue.empty(); });
      // Checked even when reports are waiting, so a stop leaves them unsent.
      if (stop.stop_requested()) return;
      std::string envelope = std::move(queue.front());
      queue.pop_front();
      in_flight = true;
      // Posting without the lock lets other threads queue reports while the network is slow.
      lock.unlock();
      try {
        if (options.transport) (void)options.transport->post(envelope, stop);
      } catch (...) {
        // A failed post loses that report, never the sender.
      }
      lock.lock();
      in_flight = false;
      changed.notify_all();
    }
  }
};

ReportClient::ReportClient(ClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  if (!impl_->options.transport) impl_->options.transport = https_transport(impl_->options.address);
  if (!impl_->options.system) impl_->options.system = linux_system_info();
  // Started last, because the sender reads the options without a lock and needs the defaults
  // filled in above.
  impl_->sender = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->send_loop(std::move(stop)); });
}

// A zero timeout means no flush: queued reports are lost unless flush or close with a timeout came
// first.
ReportClient::~ReportClient() { close(std::chrono::milliseconds(0)); }

const ClientOptions& ReportClient::options() const { return impl_->options; }

std::string ReportClient::capture_error(std::string_view type, std::string_view value, json::Value mechanism) {
  json::Value exception{{"type", type}, {"value", value}, {"mechanism", std::move(mechanism)}};
  if (impl_->options.default_integrations)
    exception["stacktrace"] = {{"frames", current_frames(kOwnFrames, impl_->options.in_app_include)}};
  return capture_event(json::Value{{"level", "error"}, {"exception", {{"values", json::Value::array({exception})}}}});
}

std::string ReportClient::capture_message(std::string_view text, std::string_view level) {
  return capture_event(json::Value{{"level", level}, {"message", text}});
}

// Returns the nil id when the event is not queued: client closed, sampled out, dropped by the hook
// or queue full. The caller's event_id, timestamp, level and release are kept, while platform,
// environment and sdk are overwritten.
std::string ReportClient::capture_event(json::Value event) {
  const ClientOptions& o = impl_->options;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed) return std::string(kNilEventId);
    // At a rate of 0.25, a draw of 0.1 is kept and 0.25 is dropped; a rate of 0 drops everything.
    // The lock is needed here as the generator's state is shared.
    if (o.sample_rate < 1.0 && std::uniform_real_distribution<double>(0, 1)(impl_->sampler) >= o.sample_rate)
      return std::string(kNilEventId);
  }
  if (!event.is_object()) event = json::Value::object();
  if (!event.contains("event_id")) event["event_id"] = new_event_id();
  if (!event.contains("timestamp")) event["timestamp"] = utc_now_text();
  event["platform"] = "native";
  if (!event.contains("level")) event["level"] = "error";
  if (!event.contains("release")) event["release"] = o.release;
  event["environment"] = o.environment;
  event["sdk"] = {{"name", "vantu.crash"}, {"version", shell::kAppVersion}};
  if (!o.server_name.empty()) event["server_name"] = o.server_name;
  json::Value tags = scope_tags();
  if (!tags.empty()) {
    if (!event.contains("tags") || !event["tags"].is_object()) event["tags"] = json::Value::object();
    // A scoped tag replaces the event's own tag of the same key.
    for (auto& [key, value] : tags.items()) event["tags"][key] = value;
  }
  if (o.default_integrations) {
    event["contexts"] = system_contexts(o.system->facts());
    if (!event.contains("debug_meta")) event["debug_meta"] = {{"images", loaded_images()}};
    // Events from capture_error already carry a stack when integrations are on, so this mainly
    // serves plain messages.
    if (o.attach_stacktrace && !has_stack(event)) {
      json::Value thread{{"id", static_cast<std::int64_t>(::syscall(SYS_gettid))}, {"current", true}, {"crashed", false}};
      thread["stacktrace"] = {{"frames", current_frames(kOwnFrames, o.in_app_include)}};
      event["threads"] = {{"values", json::Value::array({thread})}};
    }
  }
  std::optional<json::Value> kept = std::move(event);
  if (o.before_send) kept = o.before_send(*kept);
  if (!kept) return std::string(kNilEventId);
  std::string id = kept->value("event_id", std::string(kNilEventId));
  // Built from what the hook returned, not from the event it was given.
  std::string envelope = make_envelope(*kept);
  std::lock_guard lock(impl_->mutex);
  // closed is tested again because close may have run while the event was built without the lock.
  // A full queue refuses the new report and keeps the older ones.
  if (impl_->closed || impl_->queue.size() >= o.queue_limit) return std::string(kNilEventId);
  impl_->queue.push_back(std::move(envelope));
  // notify_one could wake a thread waiting in flush instead of the sender.
  impl_->changed.notify_all();
  return id;
}

void ReportClient::add_breadcrumb(const json::Value& breadcrumb) {
  // Breadcrumbs are never stored: the hook sees them, nothing keeps them.
  if (impl_->options.before_breadcrumb) (void)impl_->options.before_breadcrumb(breadcrumb);
}

bool ReportClient::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // False when the time runs out first. Reports queued during the wait have to be sent too.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->queue.empty() && !impl_->in_flight; });
}

void ReportClient::close(std::chrono::milliseconds timeout) {
  if (timeout.count() > 0) (void)flush(timeout);
  {
    std::lock_guard lock(impl_->mutex);
    // Set before the sender is stopped, so no capture can queue a report that nobody would send.
    impl_->closed = true;
    impl_->queue.clear();
  }
  impl_->sender.request_stop();
  // A thread can't join itself, and joinable() is false on a second close, such as the
  // destructor's after an explicit one.
  if (impl_->sender.joinable() && impl_->sender.get_id() != std::this_thread::get_id()) impl_->sender.join();
  std::lock_guard lock(impl_->mutex);
  impl_->changed.notify_all();
}

// Scopes must end on their own thread in reverse order, since the destructor simply restores
// outer_.
ScopedTags::ScopedTags(std::map<std::string, std::string> tags) : tags_(std::move(tags)), outer_(innermost_scope) {
  innermost_scope = this;
}

ScopedTags::~ScopedTags() { innermost_scope = outer_; }

json::Value scope_tags() {
  json::Value tags = json::Value::object();
  std::vector<const ScopedTags*> scopes;
  for (const ScopedTags* s = innermost_scope; s != nullptr; s = s->outer_) scopes.push_back(s);
  // Outermost scope first, so an inner one wins: surface=a outside and surface=b inside give b.
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    for (const auto& [key, value] : (*it)->tags_) tags[key] = value;
  return tags;
}

std::shared_ptr<ReportClient> current_client() {
  auto& h = hub();
  std::lock_guard lock(h.mutex);
  // The caller's own reference keeps the client alive even if bind_client replaces it meanwhile.
  return h.client;
}

void bind_client(std::shared_ptr<ReportClient> client) {
  auto& h = hub();
  // Declared outside the locked block so that the old client is released after the unlock; its
  // destructor may wait for the sender thread, which would hold up everyone asking for the client.
  std::shared_ptr<ReportClient> old;
  {
    std::lock_guard lock(h.mutex);
    old = std::exchange(h.client, std::move(client));
  }
}

std::string make_envelope(const json::Value& event) {
  const std::string payload = json::dump(event);
  json::Value header{{"event_id", event.value("event_id", std::string(kNilEventId))}, {"sent_at", utc_now_text()}};
  // length counts the payload's bytes without the closing newline: {"a":1} gives 7.
  json::Value item{{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
  return json::dump(header) + "\n" + json::dump(item) + "\n" + payload + "\n";
}

}  // namespace vantu::monitoring
