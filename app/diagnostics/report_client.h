// Our crash-report client: it builds error and message events (stack,
// loaded modules, system contexts), passes each through the send hook, and
// posts the survivors as envelopes from one sender thread, so no thread
// that reports ever waits on the network. The queue is bounded: when the
// service is slow, the newest reports beyond the bound are dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnostics/native.h"
#include "app/diagnostics/report_address.h"
#include "shared/base/json.h"

namespace vantu::monitoring {

// How envelopes leave the process.
class EventTransport {
 public:
  virtual ~EventTransport() = default;
  // Posts one envelope; false when it did not reach the service. `stop`
  // abandons the exchange when the client closes.
  virtual bool post(const std::string& envelope, std::stop_token stop) = 0;
};

// Test-only construction options of the https transport: a CA file to trust
// instead of the system store, and connect-to routes ("host:443:127.0.0.1:N").
struct TransportOptions {
  std::string ca_file;
  std::vector<std::string> connect_to;
};

// Posts to the address's envelope endpoint over https with its auth header.
std::shared_ptr<EventTransport> https_transport(const ReportAddress& address, TransportOptions options = {});

using EventHook = std::function<std::optional<json::Value>(const json::Value&)>;

struct ClientOptions {
  ReportAddress address;
  std::string release;
  std::string environment;
  double sample_rate = 1.0;
  // Adds the calling thread's stack to events that carry none of their own.
  bool attach_stacktrace = true;
  std::size_t max_breadcrumbs = 0;
  // Empty: the machine's name is never filled in.
  std::string server_name;
  std::vector<std::string> in_app_include;
  EventHook before_send;
  EventHook before_breadcrumb;
  // Contexts, stacks and loaded modules.
  bool default_integrations = true;
  bool debug = false;
  std::size_t queue_limit = 30;
  std::shared_ptr<EventTransport> transport;
  std::shared_ptr<const SystemInfo> system;
};

// The nil event id, answered when nothing was captured.
inline constexpr std::string_view kNilEventId = "00000000000000000000000000000000";

class ReportClient {
 public:
  explicit ReportClient(ClientOptions options);
  // Closes at once, dropping what is still queued.
  ~ReportClient();
  ReportClient(const ReportClient&) = delete;
  ReportClient& operator=(const ReportClient&) = delete;

  // An error event whose exception has `type` and `value`; `mechanism` as
  // the service reads it ({"type": "generic", "handled": true}).
  std::string capture_error(std::string_view type, std::string_view value, json::Value mechanism);
  // A message event at `level` ("error", "warning", ...).
  std::string capture_message(std::string_view text, std::string_view level);
  // Completes `event` (ids, release, contexts, modules, the scope's tags,
  // the stack when it has none), runs the send hook and queues it. Answers
  // the event's id, or kNilEventId when it was dropped.
  std::string capture_event(json::Value event);
  // The breadcrumb hook decides; none is kept beyond max_breadcrumbs.
  void add_breadcrumb(const json::Value& breadcrumb);

  // Waits until the queue is empty and nothing is in flight, at most
  // `timeout`; true when everything went out.
  bool flush(std::chrono::milliseconds timeout);
  // Stops the sender after waiting at most `timeout` for the queue; a zero
  // time-out drops what is queued and abandons the post in flight.
  void close(std::chrono::milliseconds timeout);

  const ClientOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tags added to every event captured on this thread while it lives: the
// temporary scope of one capture.
class ScopedTags {
 public:
  explicit ScopedTags(std::map<std::string, std::string> tags);
  ~ScopedTags();
  ScopedTags(const ScopedTags&) = delete;
  ScopedTags& operator=(const ScopedTags&) = delete;

 private:
  std::map<std::string, std::string> tags_;
  const ScopedTags* outer_;
  friend json::Value scope_tags();
};
// The tags of the scopes open on this thread, innermost winning.
json::Value scope_tags();

// The process's current client, which every report goes to; none while
// reporting is off.
std::shared_ptr<ReportClient> current_client();
void bind_client(std::shared_ptr<ReportClient> client);

// The envelope of one event: header line, item header, the event's JSON.
std::string make_envelope(const json::Value& event);

}  // namespace vantu::monitoring
