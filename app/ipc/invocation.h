// One call of the web interface: the command name, its arguments, the window
// it came from and the way back to the page's waiting call.
//
// The responder is one-shot whoever holds it: copies share one answer, the
// first answer wins and later ones are dropped. Once a route has taken the
// call (`guard`), a responder whose last copy goes away unanswered answers
// "{command} failed unexpectedly" itself, so a page call never hangs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::ipc {

// What the page's call receives: its result, or its error (the failure
// sentence as a JSON string).
struct Reply {
  bool ok = true;
  json::Value value;
};

// The error every call of a route gets when its body threw or its task was
// dropped before answering.
std::string failed_unexpectedly(std::string_view command);

class Responder {
 public:
  using Send = std::function<void(Reply)>;

  // A responder that answers nowhere (for calls nobody waits on).
  Responder();
  // Answers through `send`, at most once; `send` may run on any thread.
  explicit Responder(Send send);

  // Sends the answer unless one was sent already; true when this one went.
  // A throwing `send` is logged and still counts as the answer.
  bool answer(Reply reply);
  bool resolve(json::Value result) { return answer(Reply{true, std::move(result)}); }
  bool reject(std::string message) { return answer(Reply{false, json::Value(std::move(message))}); }
  bool answered() const;

  // Arms the last-resort answer for `command`, which must outlive every copy
  // (route names are constants). Before this, dropping every copy unanswered
  // sends nothing: an unmatched call is the shell's to answer.
  void guard(std::string_view command);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The arguments as the shell delivers them: JSON text, or a raw byte payload
// that no route reads.
using Payload = std::variant<std::string, std::vector<std::uint8_t>>;

struct Invocation {
  std::string name;          // matched byte for byte
  Payload arguments;         // normally a JSON object keyed by camelCase names
  std::string window;        // the calling window's label ("dashboard", "widget")
  const lib::AppHandle* app = nullptr;  // the application handle behind that window
  Responder responder;
};

}  // namespace vantu::ipc
