/*
 * Serves the token and calendar event routes over plain HTTP on a free loopback port. Each route's
 * handler passes its Endpoint to Impl::serve, which records the request and takes the next
 * scripted answer of that endpoint, or its default when none is queued. Tests script answers and
 * read requests from their own thread while the server loop runs on another, so both sides go
 * through Impl's mutex.
 */
#include "testing/fake_gcal.h"

#include <array>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

namespace vantu::testing {

namespace {

// Has to equal the number of Endpoint values, because their numeric values index the arrays in
// Impl.
constexpr std::size_t kEndpoints = 5;
constexpr std::string_view kEvents = "/calendar/v3/calendars/primary/events";

std::size_t index_of(FakeGcal::Endpoint endpoint) { return static_cast<std::size_t>(endpoint); }

}  // namespace

struct FakeGcal::Impl {
  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  std::array<std::deque<Answer>, kEndpoints> scripted;
  // In the order of Endpoint: token, list, insert, update, delete. Reordering the enum without
  // these would give routes each other's defaults.
  std::array<Answer, kEndpoints> fallback{
      Answer{200, R"({"access_token":"access-1","expires_in":3599,"token_type":"Bearer"})"},
      Answer{200, R"({"kind":"calendar#events","items":[]})"},
      Answer{200, R"({"id":"ev1","htmlLink":"https://calendar.example/event?eid=ev1"})"},
      Answer{200, R"({"id":"ev1"})"},
      Answer{204, "", "text/plain"},
  };
  std::vector<Request> requests;

  void serve(Endpoint endpoint, const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      // Recording and choosing share one lock, so with concurrent requests the order in requests()
      // is also the order in which an endpoint's scripted answers were handed out.
      std::lock_guard lock(mutex);
      requests.push_back(Request{endpoint, req.method, req.target, req.get_header_value("Authorization"),
                                 req.get_header_value("Content-Type"), req.body});
      auto& queue = scripted[index_of(endpoint)];
      if (queue.empty()) {
        answer = fallback[index_of(endpoint)];
      } else {
        answer = std::move(queue.front());
        queue.pop_front();
      }
    }
    res.status = answer.status;
    // An empty body sets no content type either, as with the default 204 for a delete.
    if (!answer.body.empty()) res.set_content(answer.body, answer.content_type.c_str());
  }
};

FakeGcal::FakeGcal() : impl_(std::make_unique<Impl>()) {
  auto on = [this](Endpoint endpoint) {
    return [this, endpoint](const httplib::Request& req, httplib::Response& res) { impl_->serve(endpoint, req, res); };
  };
  const std::string events(kEvents);
  impl_->http.Post("/token", on(Endpoint::Token));
  impl_->http.Get(events, on(Endpoint::List));
  impl_->http.Post(events, on(Endpoint::Insert));
  // The pattern needs at least one character after the slash, so a PATCH without an event id does
  // not reach this handler.
  impl_->http.Patch(events + "/(.+)", on(Endpoint::Update));
  impl_->http.Delete(events + "/(.+)", on(Endpoint::Delete));
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeGcal::~FakeGcal() {
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

std::string FakeGcal::token_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/token"; }

std::string FakeGcal::calendar_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/calendar/v3";
}

void FakeGcal::script(Endpoint endpoint, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted[index_of(endpoint)].push_back(std::move(answer));
}

void FakeGcal::set_default(Endpoint endpoint, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback[index_of(endpoint)] = std::move(answer);
}

std::vector<FakeGcal::Request> FakeGcal::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<FakeGcal::Request> FakeGcal::requests(Endpoint endpoint) const {
  std::vector<Request> out;
  // The loop runs over the copy that requests() returns, with the lock already released, so moving
  // entries out leaves the record intact.
  for (auto& request : requests()) {
    if (request.endpoint == endpoint) out.push_back(std::move(request));
  }
  return out;
}

}  // namespace vantu::testing
