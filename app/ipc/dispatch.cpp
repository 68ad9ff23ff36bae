#include "app/ipc/dispatch.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/ipc/dispatcher_log.h"

namespace vantu::ipc {

namespace {

constexpr std::string_view kNoAppHandle = "the calling window has no application handle";

// Runs the route on the call and answers it, whatever the body does.
void run_call(const Route& route, Invocation& call) {
  ValueOutcome outcome;
  try {
    if (route.needs_app && call.app == nullptr) {
      outcome = std::unexpected(json::Value(arg_error("app", route.name, kNoAppHandle)));
    } else {
      outcome = route.run(CallContext{route.name, call.window, call.app}, call.arguments);
    }
  } catch (const std::exception& e) {
    logger()->error("ipc: {} failed: {}", route.name, e.what());
    outcome = std::unexpected(json::Value(failed_unexpectedly(route.name)));
  } catch (...) {
    logger()->error("ipc: {} failed with an unknown exception", route.name);
    outcome = std::unexpected(json::Value(failed_unexpectedly(route.name)));
  }
  if (outcome) {
    call.responder.resolve(std::move(*outcome));
  } else {
    call.responder.answer(Reply{false, std::move(outcome.error())});
  }
}

}  // namespace

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

void route_call(const Dispatcher& dispatcher, const ShellCommandHandler& shell_commands, Invocation invocation) {
  if (invocation.name.starts_with("plugin:") && shell_commands) {
    shell_commands(std::move(invocation));
    return;
  }
  // Asked first so the name is still ours to answer with: a dispatcher that
  // takes no route releases the invocation.
  if (dispatcher.routes.find(invocation.name) == nullptr) {
    invocation.responder.reject(command_not_found(invocation.name));
    return;
  }
  lib::dispatch_command(dispatcher, std::move(invocation));
}

}  // namespace vantu::ipc

namespace vantu::lib {

bool dispatch_command(const ipc::Dispatcher& dispatcher, ipc::Invocation invocation) {
  const ipc::Route* route = dispatcher.routes.find(invocation.name);
  if (route == nullptr) return false;
  invocation.responder.guard(route->name);
  if (route->mode != ipc::Mode::Async) {
    ipc::run_call(*route, invocation);
    return true;
  }
  // A task that never runs is dropped with the call's responder, which then
  // answers "failed unexpectedly".
  ipc::Task task = [route, call = std::move(invocation)]() mutable { ipc::run_call(*route, call); };
  const ipc::Executor& executor =
      route->quick || !dispatcher.blocking ? dispatcher.executor : dispatcher.blocking;
  if (!executor) {
    ipc::logger()->error("ipc: no executor for the asynchronous route {}", route->name);
    return true;
  }
  try {
    executor(std::move(task));
  } catch (const std::exception& e) {
    ipc::logger()->error("ipc: could not start {}: {}", route->name, e.what());
  } catch (...) {
    ipc::logger()->error("ipc: could not start {}", route->name);
  }
  return true;
}

}  // namespace vantu::lib
