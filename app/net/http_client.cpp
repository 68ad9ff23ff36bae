/*
 * Carries out blocking HTTP exchanges with libcurl. Each call to exchange has its own easy handle
 * and its own Exchange state, which the callbacks fill while curl_easy_perform runs; what the
 * calls have in common is the client's options and a curl share guarded by mutexes. Afterwards the
 * curl code and the flags left by the callbacks decide between a whole answer, a broken one that
 * still has its status, and a failure.
 */
#include "app/net/http_client.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "app/base/scoped_stop_token.h"
#include "shared/base/unicode.h"

namespace vantu::net {

namespace {

// curl_global_init is not thread-safe; every client goes through this once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
  // char above 0x7F can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One exchange's state as curl's callbacks see it.
struct Exchange {
  std::string body;
  std::vector<Header> headers;
  std::size_t max_body = 0;
  bool too_large = false;
  bool head_done = false;  // the last head's blank line has arrived
  std::stop_token stop;
  std::stop_token ambient;  // the thread's lib::ScopedStopToken
  bool stopped() const { return stop.stop_requested() || ambient.stop_requested(); }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit. With a limit of 10 and 8
  // bytes held, a chunk of 2 fits and one of 3 ends the transfer.
  if (exchange->body.size() + n > exchange->max_body) {
    exchange->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  exchange->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    exchange->headers.clear();  // a new head after a redirect or a 100
    exchange->head_done = false;
  } else if (line == "\r\n" || line == "\n") {
    exchange->head_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Split at the first colon only, so a value may contain more of them. "Content-Type:
    // text/html" is kept as "content-type" and "text/html"; repeated headers stay separate entries
    // in order of arrival.
    exchange->headers.emplace_back(lower(line.substr(0, colon)), std::string(unicode::trim(line.substr(colon + 1))));
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK, which exchange
  // reports as abandoned.
  return static_cast<Exchange*>(user)->stopped() ? 1 : 0;
}

}  // namespace

std::string body_too_large_text(std::size_t max) { return fmt::format("the answer is larger than {} bytes", max); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers) {
    // Relies on on_header having stored the names in lower case; of several headers with one name
    // the first is returned.
    if (key == wanted) return value;
  }
  return std::nullopt;
}

// The share keeps connections, DNS answers and TLS sessions between calls.
struct HttpClient::Impl {
  HttpClientOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by curl's own enumerator. Shared and exclusive
  // access are not told apart, so readers wait for each other as well.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->locks[data].unlock(); }
};

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  init_curl_once();
  impl_->options = std::move(options);
  impl_->share = curl_share_init();
  // Without a share the client still works; exchange then leaves the option out and nothing is
  // reused between calls.
  if (impl_->share != nullptr) {
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
}

HttpClient::~HttpClient() {
  // Runs before impl_ is destroyed, so the mutexes still exist if curl locks during the clean-up.
  // No exchange may be running by then, as its handle would still use the share.
  if (impl_->share != nullptr) curl_share_cleanup(impl_->share);
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
  auto result = exchange(request, std::move(stop));
  // Callers of send get the text alone; whether a head had arrived or the call was stopped is
  // known only through exchange.
  if (!result) return std::unexpected(std::move(result.error().text));
  return std::move(*result);
}

std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request, std::stop_token stop) const {
  const HttpClientOptions& options = impl_->options;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpFailure{"could not start an HTTP exchange"});
  Exchange state;
  state.max_body = request.max_body_bytes.value_or(options.max_body_bytes);
  state.stop = std::move(stop);
  // Read here, on the calling thread, because the token belongs to the thread.
  state.ambient = lib::thread_stop_token();
  // Nothing is sent once the stop has come.
  if (state.stopped()) return std::unexpected(HttpFailure{"the exchange was abandoned", false, true});

  curl_slist* list = nullptr;
  for (const auto* headers : {&options.default_headers, &request.headers}) {
    // curl copies each string, so the temporary may go at once. The defaults come first, and a
    // name present in both lists is sent twice.
    for (const auto& [name, value] : *headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // curl would otherwise send "Expect: 100-continue" and wait on large bodies.
  list = curl_slist_append(list, "Expect:");
  // curl keeps only the pointer to the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);
  curl_slist* routes = nullptr;
  for (const auto& route : options.connect_to) routes = curl_slist_append(routes, route.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> route_list(routes, &curl_slist_free_all);

  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  // Keeps curl from using signals for time-outs, which would not do in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  if (options.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
  // The first address may be plain http, but a redirect is followed only to https.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  auto timeout = request.timeout.value_or(options.timeout);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Together with the next option this is the stall limit: a transfer that stays below 1 byte per
  // second for that many seconds is ended.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(request.stall_timeout.value_or(options.stall_timeout).count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  // Progress calls are off by default; without this line on_progress would never run and a stop
  // request would go unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (impl_->share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
  if (route_list) curl_easy_setopt(h, CURLOPT_CONNECT_TO, route_list.get());
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method != "HEAD") {
      // Not copied by curl, so request.body must stay unchanged during the transfer. The explicit
      // size lets the body contain zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
      // Tells curl to expect no body; changing the method's name alone would leave it waiting for
      // one.
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
  }

  CURLcode code = curl_easy_perform(h);
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  std::optional<HttpFailure> fault;
  // Asked before the curl code, because the refusal in on_body shows up there only as a general
  // write error.
  if (state.too_large) {
    fault = HttpFailure{body_too_large_text(state.max_body), true};
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    // Returned at once, so answer_broken_bodies never turns an abandoned exchange into an answer.
    return std::unexpected(HttpFailure{"the exchange was abandoned", state.head_done, true});
  } else if (code != CURLE_OK) {
    // The error buffer can name the host but never the query or a header.
    fault = HttpFailure{error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)), state.head_done};
  }
  if (fault) {
    // A status of 0 means that no answer came at all, so there is nothing to hand back even when
    // broken bodies are wanted. Otherwise the status and headers are returned and the partial body
    // is dropped, leaving response.body empty.
    if (!request.answer_broken_bodies || response.status == 0) return std::unexpected(std::move(*fault));
    response.headers = std::move(state.headers);
    response.body_fault = std::move(fault->text);
    response.body_too_large = state.too_large;
    return response;
  }
  response.headers = std::move(state.headers);
  // Text is made valid UTF-8, which can change bytes; binary_body hands them over as received.
  response.body = request.binary_body ? std::move(state.body) : unicode::lossy_utf8(state.body);
  return response;
}

}  // namespace vantu::net
