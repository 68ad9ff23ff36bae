/*
 * Runs an HTTP server on a thread of its own and gives each request a queued answer, or the
 * default once the queue is empty. The GET route and the POST route both end in Impl::answer,
 * which records the request, picks its answer and waits if the answer is held or delayed. One
 * mutex guards the queue, the default, the record and the release count, and one condition
 * variable wakes both the waiting handlers and tests blocked in wait_for_requests. Destruction has
 * to wake the handlers before it stops the server.
 */
#include "testing/fake_model_gateway.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vantu::testing {

namespace {

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has. The casts matter since std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> FakeModelGateway::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

struct FakeModelGateway::Impl {
  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  // Counts release() calls. A held answer waits for the count to change, so a release made before
  // its request arrived does not let it go: arriving at 2, it waits for 3.
  std::uint64_t releases = 0;
  std::deque<Answer> scripted;
  Answer fallback{.status = 500};
  std::vector<Request> requests;

  // Recording and picking happen under one lock, so the n-th recorded request is also the n-th to
  // draw an answer.
  void answer(const httplib::Request& req, httplib::Response& res, std::string body = {},
              std::vector<FormPart> parts = {}) {
    Answer answer;
    {
      std::unique_lock lock(mutex);
      Request recorded{req.method, req.path, req.target, {}, body.empty() ? req.body : std::move(body),
                       std::move(parts)};
      for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
      requests.push_back(std::move(recorded));
      if (scripted.empty()) {
        answer = fallback;
      } else {
        answer = std::move(scripted.front());
        scripted.pop_front();
      }
      // Sent before any wait below, so a test can see that a held request has arrived and then
      // call release().
      changed.notify_all();
      if (answer.held) {
        const std::uint64_t seen = releases;
        changed.wait(lock, [&] { return stopping || releases != seen; });
      }
      // Waiting on the condition variable gives up the mutex, so other requests are served
      // meanwhile, and a shutdown cuts the delay short.
      if (answer.delay.count() > 0) changed.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    res.status = answer.status;
    std::string content_type = "application/json";
    for (const auto& [name, value] : answer.headers) {
      if (same_name(name, "content-type")) {
        content_type = value;
      } else {
        res.set_header(name, value);
      }
    }
    if (!answer.cut_after) {
      res.set_content(answer.body, content_type.c_str());
      return;
    }
    const std::size_t size = answer.body.size();
    const std::size_t cut = std::min(*answer.cut_after, size);
    // The full size is announced but at most cut bytes are written. With a 10-byte body and
    // cut_after 4, the first call writes 4 bytes and the call at offset 4 returns false, which
    // ends the connection. A cut_after beyond the body is lowered to its size.
    res.set_content_provider(
        size, content_type.c_str(),
        [body = std::move(answer.body), cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= cut) return false;  // closes the connection mid-body
          sink.write(body.data() + offset, std::min(length, cut - offset));
          return true;
        });
  }
};

FakeModelGateway::FakeModelGateway() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  // POST bodies are read here, so a form arrives part by part and in order.
  impl_->http.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    std::string body;
    std::vector<FormPart> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& head) {
            parts.push_back({head.name, head.filename, head.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t size) {
            // A part's content can come in several chunks, each belonging to the part whose head
            // came last.
            if (!parts.empty()) parts.back().bytes.append(data, size);
            return true;
          });
    } else {
      reader([&](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
    }
    impl_->answer(req, res, std::move(body), std::move(parts));
  });
  impl_->http.Get("/models", handler);
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would hang.
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeModelGateway::~FakeModelGateway() {
  {
    // Set under the mutex so that a handler between testing its condition and going to sleep
    // cannot miss the change. A handler left waiting would keep the server from finishing, and the
    // join with it.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

std::string FakeModelGateway::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeModelGateway::script(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted.push_back(std::move(answer));
}

void FakeModelGateway::set_default(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(answer);
}

std::vector<FakeModelGateway::Request> FakeModelGateway::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeModelGateway::request_count() const { return requests().size(); }

void FakeModelGateway::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  // There is no timeout; the record never shrinks, so a count once reached stays reached.
  impl_->changed.wait(lock, [&] { return impl_->requests.size() >= n; });
}

void FakeModelGateway::release() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->releases;
  }
  impl_->changed.notify_all();
}

std::string FakeModelGateway::chat_answer(std::optional<std::string_view> content,
                                          std::optional<std::string_view> finish_reason) {
  nlohmann::ordered_json choice;
  choice["index"] = 0;
  choice["message"] = {{"role", "assistant"}, {"content", content ? nlohmann::ordered_json(*content) : nullptr}};
  if (finish_reason) choice["finish_reason"] = *finish_reason;
  nlohmann::ordered_json answer;
  answer["id"] = "gen-1";
  answer["model"] = "test/model";
  // array() makes the one-element list explicit, as bare braces around a single JSON value may be
  // taken as a copy of it.
  answer["choices"] = nlohmann::ordered_json::array({choice});
  return answer.dump();
}

// Each event is inserted as given and closed by a blank line: {"a"} gives "data: a", a blank line,
// "data: [DONE]" and a blank line. An empty list gives just the [DONE] event.
std::string FakeModelGateway::event_stream(const std::vector<std::string>& events) {
  std::string body;
  for (const std::string& event : events) body += "data: " + event + "\r\n\r\n";
  return body + "data: [DONE]\r\n\r\n";
}

}  // namespace vantu::testing
