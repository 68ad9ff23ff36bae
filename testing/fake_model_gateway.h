// The model gateway on 127.0.0.1 for tests, standing in for the OpenRouter
// API and the sync service's AI gateway alike: POST /chat/completions (and
// any other POST path) and GET /models answer what the test scripts per
// request, in arrival order (status, headers, body, a delay before the head,
// no answer until released, a body cut off part-way), and every request is
// recorded; a multipart/form-data body is recorded part by part. Scripted
// server-sent-event bodies stand in for streamed answers. Point
// VANTU_OPENROUTER_URL (or the built-in sync address, through
// testing::ScopedBuiltinValue) at `base_url()`.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::testing {

class FakeModelGateway {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    std::chrono::milliseconds delay{0};  // before the answer's head
    bool held = false;                   // no answer until release()
    // The head promises the whole body; the connection closes after this
    // many bytes of it.
    std::optional<std::size_t> cut_after{};
  };

  // One part of a multipart/form-data body; an empty file name or content
  // type is one the part did not give.
  struct FormPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string bytes;
    bool operator==(const FormPart&) const = default;
  };

  struct Request {
    std::string method;
    std::string path;
    std::string target;  // the path with its query, as sent
    std::vector<std::pair<std::string, std::string>> headers;  // as they arrived
    std::string body{};  // empty for a multipart body, which is read into `parts`
    std::vector<FormPart> parts{};  // in the order they were sent
    // The first header of that name (any letter case), or none.
    std::optional<std::string> header(std::string_view name) const;
  };

  FakeModelGateway();
  ~FakeModelGateway();
  FakeModelGateway(const FakeModelGateway&) = delete;
  FakeModelGateway& operator=(const FakeModelGateway&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base_url() const;

  // The next request gets `answer`; answers queue in order. With none queued
  // a request gets the default answer (500 with an empty body, until set).
  void script(Answer answer);
  void set_default(Answer answer);

  std::vector<Request> requests() const;
  std::size_t request_count() const;
  // Blocks until at least `n` requests have arrived.
  void wait_for_requests(std::size_t n) const;
  // Lets every held answer go out.
  void release();

  // A chat-completion success body whose first choice holds `content` (null
  // when none) and `finish_reason` (left out when none).
  static std::string chat_answer(std::optional<std::string_view> content,
                                 std::optional<std::string_view> finish_reason = "stop");
  // A server-sent-event body: one "data: " line (ending in CRLF) per event,
  // then "data: [DONE]".
  static std::string event_stream(const std::vector<std::string>& events);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
