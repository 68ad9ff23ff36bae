#include "testing/devhost/builtin.h"

#include <cstdio>
#include <string>

#include "app/shell/app_context.h"
#include "app/shell/grants.h"

namespace vantu::devhost {

namespace {

// Control characters would let a page forge lines of the log.
std::string escape_controls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

IpcHandler builtin_ipc_handler(std::filesystem::path data_dir) {
  return [data_dir = std::move(data_dir)](const IpcCall& call) -> IpcResult {
    if (call.command == "log_frontend") {
      std::string msg;
      if (call.args.contains("msg") && call.args["msg"].is_string()) msg = call.args["msg"].get<std::string>();
      std::printf("webview: %s\n", escape_controls(msg).c_str());
      std::fflush(stdout);
      return json::Value(nullptr);
    }
    if (call.command == "app_info") {
      return json::Value{{"version", shell::kAppVersion}, {"data_dir", data_dir.string()}};
    }
    if (auto unavailable = grants::unavailable_shell_command(call.command)) {
      return std::unexpected(json::Value(*unavailable));
    }
    return std::unexpected(json::Value("unknown command " + call.command));
  };
}

}  // namespace vantu::devhost
