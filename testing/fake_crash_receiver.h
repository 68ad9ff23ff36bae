// The crash-report service's ingest on 127.0.0.1 for tests, over TLS: a
// certificate authority and a certificate for the report address's host are
// made at start in a temporary folder, so the real https transport runs end
// to end. Every envelope post is recorded with its event.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/base/json.h"

namespace vantu::testing {

class FakeCrashReceiver {
 public:
  struct Envelope {
    std::string path;
    std::string auth;  // X-Sentry-Auth
    std::string body;
    // The event item of the envelope, or null when it holds none.
    json::Value event;
  };

  // Serves https for `host` (which the test routes to port()).
  explicit FakeCrashReceiver(std::string host = "crash.test");
  ~FakeCrashReceiver();
  FakeCrashReceiver(const FakeCrashReceiver&) = delete;
  FakeCrashReceiver& operator=(const FakeCrashReceiver&) = delete;

  int port() const;
  // The PEM file of the test CA that signed the server's certificate.
  std::string ca_file() const;
  // The connect-to route "<host>:443:127.0.0.1:<port>".
  std::string connect_to() const;

  std::vector<Envelope> envelopes() const;
  // Waits until at least `count` envelopes arrived, at most `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
