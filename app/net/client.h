// The process-wide client version and the one shared HTTP client of model
// requests and the model lists.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace vantu::net {

class HttpClient;

// Records the version the request headers send; once per process, a later
// call changes nothing.
void set_client_version(std::string version);
// The recorded version; none before start-up sets it, so the client header
// is left out until then.
std::optional<std::string> client_version();

// Builds the shared HTTP client with an overall request time-out of
// `timeout`, from sending until the whole answer has been read, and the
// client's 16 MiB answer cap.
std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(std::chrono::seconds timeout);

}  // namespace vantu::net
