/*
 * Answers a shell command by its key: three fixed names resolve from the context's identity, and
 * every other key ends in a rejection, so each call gets exactly one reply.
 */
#include "testing/devhost/builtin.h"

#include <string>

#include "app/ipc/route.h"
#include "app/shell/grants.h"

namespace vantu::devhost {

ipc::ShellCommandHandler builtin_shell_commands(const shell::AppContext& context) {
  return [&context](ipc::Invocation call) {
    const std::string& key = call.name;
    if (key == "plugin:app|version") {
      call.responder.resolve(json::Value(context.identity.version));
    } else if (key == "plugin:app|name") {
      call.responder.resolve(json::Value(context.identity.product_name));
    } else if (key == "plugin:app|identifier") {
      // Asked before the last branch, which takes whatever key is left.
      call.responder.resolve(json::Value(context.identity.identifier));
    } else if (auto unavailable = grants::unavailable_shell_command(key)) {
      call.responder.reject(*unavailable);
    } else {
      call.responder.reject(ipc::not_available_text(key));
    }
  };
}

}  // namespace vantu::devhost
