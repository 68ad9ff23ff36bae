#include "testing/fake_identity.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vantu::testing {

namespace {

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3f];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3f];
  return out;
}

}  // namespace

struct FakeIdentity::Impl {
  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool held = false;
  std::deque<Answer> scripted;
  Answer fallback{500, "", {}};
  std::vector<TokenRequest> requests;
};

FakeIdentity::FakeIdentity() : impl_(std::make_unique<Impl>()) {
  impl_->http.Post("/v1/token", [this](const httplib::Request& req, httplib::Response& res) {
    Answer answer;
    {
      std::unique_lock lock(impl_->mutex);
      impl_->requests.push_back({req.get_param_value("key"), req.get_header_value("Content-Type"), req.body});
      impl_->changed.notify_all();
      impl_->changed.wait(lock, [this] { return !impl_->held; });
      if (impl_->scripted.empty()) {
        answer = impl_->fallback;
      } else {
        answer = std::move(impl_->scripted.front());
        impl_->scripted.pop_front();
      }
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would hang.
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeIdentity::~FakeIdentity() {
  release();
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

std::string FakeIdentity::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/v1"; }

void FakeIdentity::script(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted.push_back(std::move(answer));
}

void FakeIdentity::set_default(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(answer);
}

std::vector<FakeIdentity::TokenRequest> FakeIdentity::token_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeIdentity::token_request_count() const { return token_requests().size(); }

void FakeIdentity::hold() {
  std::lock_guard lock(impl_->mutex);
  impl_->held = true;
}

void FakeIdentity::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held = false;
  }
  impl_->changed.notify_all();
}

void FakeIdentity::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->requests.size() >= n; });
}

std::string FakeIdentity::token_answer(std::string_view id_token, std::string_view refresh_token,
                                       std::string_view expires_in, std::string_view user_id) {
  return nlohmann::json{{"id_token", id_token},
                        {"refresh_token", refresh_token},
                        {"expires_in", expires_in},
                        {"user_id", user_id},
                        {"token_type", "Bearer"}}
      .dump();
}

std::string FakeIdentity::id_token_with_claims(std::string_view claims_json) {
  return base64url(R"({"alg":"none"})") + "." + base64url(claims_json) + ".sig";
}

}  // namespace vantu::testing
