/*
 * Runs an HTTPS server for one host name on a free loopback port and keeps a copy of each envelope
 * posted to it. The server loop has its own thread; its post handler picks the event out of the
 * body, stores the envelope under the mutex and signals the condition variable that wait_for
 * sleeps on. The constructor returns once the server is running, so port, CA file and route are
 * settled before a test asks for them.
 */
#include "testing/fake_crash_receiver.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "testing/temp_dir.h"
#include "testing/test_tls.h"

namespace vantu::testing {

namespace {

// What follows the envelope's header and item-header lines.
json::Value event_of(const std::string& body) {
  // For the body H\n{"type":"event"}\n{"a":1}\n the newlines are at 1, 18 and 26, so the item
  // header is the 16 characters from 2 and the payload the 7 from 19. Only the first item is
  // looked at.
  const auto first = body.find('\n');
  if (first == std::string::npos) return nullptr;
  const auto second = body.find('\n', first + 1);
  if (second == std::string::npos) return nullptr;
  auto item = json::parse(std::string_view(body).substr(first + 1, second - first - 1));
  if (!item || item->value("type", "") != "event") return nullptr;
  auto end = body.find('\n', second + 1);
  auto event = json::parse(std::string_view(body).substr(second + 1, end == std::string::npos ? std::string::npos
                                                                                              : end - second - 1));
  return event ? *event : json::Value(nullptr);
}

}  // namespace

struct FakeCrashReceiver::Impl {
  std::string host;
  TempDir dir;
  std::string ca_file;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<Envelope> envelopes;
};

FakeCrashReceiver::FakeCrashReceiver(std::string host) : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  TestTls tls = make_test_tls(impl_->dir.path(), impl_->host, "DNS:" + impl_->host);
  impl_->ca_file = tls.ca_file;
  impl_->server = std::make_unique<httplib::SSLServer>(tls.cert_file.c_str(), tls.key_file.c_str());
  impl_->server->Post(R"(/api/(\d+)/envelope/)", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    Envelope envelope{req.path, req.get_header_value("X-Sentry-Auth"), req.body, event_of(req.body)};
    {
      // The event was parsed before the lock is taken, so readers wait for no more than the push.
      std::lock_guard lock(impl->mutex);
      impl->envelopes.push_back(std::move(envelope));
    }
    impl->arrived.notify_all();
    res.set_content(R"({"id":"ok"})", "application/json");
  });
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  while (!impl_->server->is_running()) std::this_thread::yield();
}

FakeCrashReceiver::~FakeCrashReceiver() {
  // Stopping makes listen_after_bind return, so the join can finish; the handler uses Impl, which
  // must outlive that thread.
  impl_->server->stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

int FakeCrashReceiver::port() const { return impl_->port; }
std::string FakeCrashReceiver::ca_file() const { return impl_->ca_file; }
std::string FakeCrashReceiver::connect_to() const { return fmt::format("{}:443:127.0.0.1:{}", impl_->host, impl_->port); }

std::vector<FakeCrashReceiver::Envelope> FakeCrashReceiver::envelopes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->envelopes;
}

bool FakeCrashReceiver::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The count is tested before sleeping, so envelopes that came earlier satisfy the wait at once;
  // false means the timeout passed first.
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->envelopes.size() >= count; });
}

}  // namespace vantu::testing
