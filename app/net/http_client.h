// The program's HTTP client on libcurl: one exchange at a time per call,
// any number of calls at once, sharing one pool of connections per client.
//
// Every exchange has a connect time-out, a stall time-out and an overall
// time-out (the client's, or the request's own in its place), and reads the
// answer with a byte cap, so a broken or hostile service can neither hang a
// caller nor exhaust memory. A caller's stop token abandons the exchange in
// flight. Nothing here logs: URLs may carry keys, bodies tokens.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::net {

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<Header> headers{};
  std::string body{};
  // Replaces the client's overall time-out for this exchange.
  std::optional<std::chrono::milliseconds> timeout{};
  // Replaces the client's stall time-out for this exchange: a service that
  // rightly says nothing until its answer is whole (a model) waits longer.
  std::optional<std::chrono::seconds> stall_timeout{};
  // Replaces the client's byte cap on the answer's body for this exchange.
  std::optional<std::size_t> max_body_bytes{};
  // When the head arrived but the body did not (cut off, over the cap, timed
  // out), answer with the status and `body_fault` instead of failing, so the
  // caller can tell a broken answer from no answer.
  bool answer_broken_bodies = false;
  // Keeps the body's bytes exactly as they came (an image), where a text
  // answer has what is not UTF-8 replaced.
  bool binary_body = false;
};

struct HttpResponse {
  long status = 0;
  std::vector<Header> headers;  // names in lower case, in arrival order
  std::string body;             // bytes that are not UTF-8 replaced by U+FFFD, unless binary_body
  // Set only with answer_broken_bodies: why the body could not be read; the
  // body is then empty.
  std::optional<std::string> body_fault;
  bool body_too_large = false;  // the fault is the byte cap

  // The first header of that name (any letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientOptions {
  // Zero: no overall limit of the client's own.
  std::chrono::milliseconds timeout{120'000};
  std::chrono::milliseconds connect_timeout{10'000};
  // An exchange that moves no byte for this long fails.
  std::chrono::seconds stall_timeout{30};
  std::size_t max_body_bytes = 16u << 20;
  std::vector<Header> default_headers;
  // False: a redirect is answered as it came (its 3xx status), not followed.
  bool follow_redirects = true;
  // A file of trusted certificates in place of the system store (a test's
  // own authority); none: the system store.
  std::optional<std::string> ca_file;
  // "host:port:address:port" routes ("crash.test:443:127.0.0.1:40123"), so a
  // loopback fake can stand in for a service whose address has no port.
  std::vector<std::string> connect_to;
};

// Why an exchange failed, and how far it had got.
struct HttpFailure {
  std::string text;
  // The answer's head had arrived: the failure struck while reading the body.
  bool answered = false;
  // The caller's stop token ended it.
  bool abandoned = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const;

  // Sends the request and reads the whole answer. Fails with the transport's
  // sentence (no answer, time-out, "the answer is larger than N bytes",
  // "the exchange was abandoned" when `stop` fired); any status is an answer.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request, std::stop_token stop = {}) const;
  // The same exchange, its failure saying whether the head had arrived, for
  // callers that word a failed request and a failed body apart.
  std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request, std::stop_token stop = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "the answer is larger than {max} bytes".
std::string body_too_large_text(std::size_t max);

}  // namespace vantu::net
