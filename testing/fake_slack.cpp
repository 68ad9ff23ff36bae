/*
 * Serves four Slack Web API paths from a local HTTP server, with a separate answer queue and
 * default for each method. Every route leads to Impl::serve, which records the request and takes
 * its answer under the mutex, then writes the response after letting it go. Tests script answers
 * and read the record through the same mutex.
 */
#include "testing/fake_slack.h"

#include <array>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

namespace vantu::testing {

namespace {

// Sizes both arrays below, which are indexed by Method without a range check, so every Method
// value has to stay under this number.
constexpr std::size_t kMethods = 4;

std::size_t index_of(FakeSlack::Method method) { return static_cast<std::size_t>(method); }

}  // namespace

struct FakeSlack::Impl {
  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  std::array<std::deque<Answer>, kMethods> scripted;
  // Picked by the numeric value of Method, so the entries have to stand in the order of its
  // enumerators.
  std::array<Answer, kMethods> fallback{
      Answer{200, R"({"ok":true,"team":"Acme"})"},
      Answer{200, R"({"ok":true,"access_token":"xoxb-oauth-1","team":{"name":"Acme"}})"},
      Answer{200, R"({"ok":true,"channels":[]})"},
      Answer{200, R"({"ok":true})"},
  };
  std::vector<Request> requests;

  void serve(Method method, const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::lock_guard lock(mutex);
      // A header that was not sent is recorded as "". The target keeps the query, where a GET
      // carries its arguments.
      requests.push_back(Request{method, req.target, req.get_header_value("Authorization"),
                                 req.get_header_value("Content-Type"), req.body});
      auto& queue = scripted[index_of(method)];
      if (queue.empty()) {
        answer = fallback[index_of(method)];
      } else {
        // A scripted answer is used once while the default is copied and stays: after scripting A
        // and B for one method, its calls get A, B and then the default.
        answer = std::move(queue.front());
        queue.pop_front();
      }
    }
    res.status = answer.status;
    if (!answer.body.empty()) res.set_content(answer.body, answer.content_type.c_str());
  }
};

FakeSlack::FakeSlack() : impl_(std::make_unique<Impl>()) {
  auto on = [this](Method method) {
    // The method is captured by value because the handler outlives this call.
    return [this, method](const httplib::Request& req, httplib::Response& res) { impl_->serve(method, req, res); };
  };
  impl_->http.Post("/api/auth.test", on(Method::AuthTest));
  impl_->http.Post("/api/oauth.v2.access", on(Method::OauthAccess));
  impl_->http.Get("/api/conversations.list", on(Method::ConversationsList));
  impl_->http.Post("/api/chat.postMessage", on(Method::PostMessage));
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeSlack::~FakeSlack() {
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

std::string FakeSlack::api_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/api"; }

void FakeSlack::script(Method method, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted[index_of(method)].push_back(std::move(answer));
}

void FakeSlack::set_default(Method method, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback[index_of(method)] = std::move(answer);
}

std::vector<FakeSlack::Request> FakeSlack::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<FakeSlack::Request> FakeSlack::requests(Method method) const {
  std::vector<Request> out;
  // requests() takes the lock and returns a copy, so the mutex must not be held here, and moving
  // entries out leaves the record intact.
  for (auto& request : requests()) {
    if (request.method == method) out.push_back(std::move(request));
  }
  return out;
}

}  // namespace vantu::testing
