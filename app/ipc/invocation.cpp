/*
 * Copies of a responder share one State, whose `done` flag is claimed by exchange, so a single
 * caller sends even when several race. The State's destructor, run when the last copy goes, uses
 * the same flag for the last-resort answer.
 */
#include "app/ipc/invocation.h"

#include <atomic>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/ipc/dispatcher_log.h"

namespace vantu::ipc {

namespace {

// Catches everything because ~State calls it too, and an exception leaving a destructor would end
// the program.
void send_logged(const Responder::Send& send, Reply reply, std::string_view command) {
  if (!send) return;
  try {
    send(std::move(reply));
  } catch (const std::exception& e) {
    logger()->error("ipc: answering {} failed: {}", command.empty() ? "a call" : command, e.what());
  } catch (...) {
    logger()->error("ipc: answering {} failed", command.empty() ? "a call" : command);
  }
}

}  // namespace

std::string failed_unexpectedly(std::string_view command) { return fmt::format("{} failed unexpectedly", command); }

struct Responder::State {
  Send send;
  std::atomic<bool> done{false};
  std::atomic<bool> guarded{false};
  std::string_view command;

  ~State() {
    // `guarded` is tested first: an unguarded call goes silently, and an answered one finds `done`
    // already set.
    if (!guarded.load() || done.exchange(true)) return;
    logger()->error("ipc: {} ended without answering", command);
    send_logged(send, Reply{false, json::Value(failed_unexpectedly(command))}, command);
  }
};

Responder::Responder() : state_(std::make_shared<State>()) {}

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

bool Responder::answer(Reply reply) {
  if (!state_ || state_->done.exchange(true)) return false;
  send_logged(state_->send, std::move(reply), state_->command);
  return true;
}

bool Responder::answered() const { return !state_ || state_->done.load(); }

void Responder::guard(std::string_view command) {
  if (!state_) return;
  // Set before the flag, so whoever sees `guarded` true also sees the name.
  state_->command = command;
  state_->guarded.store(true);
}

}  // namespace vantu::ipc
