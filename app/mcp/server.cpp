#include "app/mcp/server.h"

#include <chrono>
#include <csignal>
#include <thread>

#include "app/mcp/tools.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace {

constexpr int kReadRetries = 50;

json::Value envelope(const json::Value& id) {
  json::Value answer = json::Value::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id;
  return answer;
}

json::Value result_answer(const json::Value& id, json::Value result) {
  json::Value answer = envelope(id);
  answer["result"] = std::move(result);
  return answer;
}

json::Value error_answer(const json::Value& id, std::string message) {
  json::Value error = json::Value::object();
  error["code"] = kErrorCode;
  error["message"] = std::move(message);
  json::Value answer = envelope(id);
  answer["error"] = std::move(error);
  return answer;
}

json::Value initialize_result(const json::Node* params) {
  json::Value result = json::Value::object();
  const json::Node* version = params && params->is_object() ? params->find("protocolVersion") : nullptr;
  if (version && version->is_string()) {
    result["protocolVersion"] = version->as_string();
  } else {
    result["protocolVersion"] = kDefaultProtocolVersion;
  }
  json::Value capabilities = json::Value::object();
  capabilities["tools"] = json::Value::object();
  result["capabilities"] = std::move(capabilities);
  json::Value info = json::Value::object();
  info["name"] = kServerName;
  info["version"] = kServerVersion;
  result["serverInfo"] = std::move(info);
  return result;
}

json::Value tools_call_result(const json::Node* params) {
  const json::Node empty = json::Node::object();
  const json::Node* name = params && params->is_object() ? params->find("name") : nullptr;
  const json::Node* arguments = params && params->is_object() ? params->find("arguments") : nullptr;
  const std::string tool = name && name->is_string() ? name->as_string() : std::string();
  ToolResult outcome = call_tool(tool, arguments ? *arguments : empty);

  json::Value item = json::Value::object();
  item["type"] = "text";
  item["text"] = outcome ? *outcome : outcome.error();
  json::Value result = json::Value::object();
  result["content"] = json::Value::array({std::move(item)});
  if (!outcome) result["isError"] = true;
  return result;
}

}  // namespace

LineRead next_line(std::FILE* in) {
  LineRead read{LineRead::Kind::Line, {}};
  bool any = false;
  for (;;) {
    int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        std::clearerr(in);
        return LineRead{LineRead::Kind::Failed, {}};
      }
      if (!any) return LineRead{LineRead::Kind::End, {}};
      break;
    }
    any = true;
    if (c == '\n') break;
    read.text += static_cast<char>(c);
  }
  if (read.text.ends_with('\r')) read.text.pop_back();
  if (!unicode::is_valid_utf8(read.text)) return LineRead{LineRead::Kind::NotText, {}};
  return read;
}

std::optional<json::Value> answer_line(std::string_view line) {
  if (unicode::trim(line).empty()) return std::nullopt;
  auto message = json::parse_node(line);
  if (!message || !message->is_object()) return std::nullopt;
  const json::Node* id_node = message->find("id");
  if (!id_node) return std::nullopt;  // a notification, or a call nobody waits for

  const json::Value id = json::to_value(*id_node);
  const json::Node* method_node = message->find("method");
  const std::string method = method_node && method_node->is_string() ? method_node->as_string() : std::string();
  const json::Node* params = message->find("params");

  if (method == "ping") return result_answer(id, json::Value::object());
  if (method == "initialize") return result_answer(id, initialize_result(params));
  if (method == "tools/list") {
    json::Value result = json::Value::object();
    result["tools"] = tool_catalogue();
    return result_answer(id, std::move(result));
  }
  if (method == "tools/call") return result_answer(id, tools_call_result(params));
  return error_answer(id, "unknown method " + method);
}

void write_answer(std::FILE* out, const json::Value& answer) {
  std::string line = json::dump(answer);
  line += '\n';
  // A failed write or flush is dropped: the next answer may still get through.
  (void)std::fwrite(line.data(), 1, line.size(), out);
  (void)std::fflush(out);
  std::clearerr(out);
}

int serve(std::FILE* in, std::FILE* out) {
  flockfile(in);
  int failures_in_a_row = 0;
  for (;;) {
    LineRead read = next_line(in);
    if (read.kind == LineRead::Kind::End) break;
    if (read.kind == LineRead::Kind::Failed) {
      // A passing failure (an interrupted read) is retried after a pause; a
      // stream that keeps failing without ever ending counts as ended rather
      // than becoming a busy loop.
      if (++failures_in_a_row > kReadRetries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    failures_in_a_row = 0;
    if (read.kind == LineRead::Kind::NotText) continue;
    if (auto answer = answer_line(read.text)) write_answer(out, *answer);
  }
  funlockfile(in);
  return 0;
}

int main() {
  // An assistant that closes our output must not kill us mid-answer: writes
  // then fail quietly and reading goes on until input ends.
  std::signal(SIGPIPE, SIG_IGN);
  return serve(stdin, stdout);
}

}  // namespace vantu::mcp
