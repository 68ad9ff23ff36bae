#include "app/mcp/server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/mcp/tools.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace {

constexpr int kReadRetries = 50;

// The answer's text: the id as the request wrote it, then `key` (result or
// error) with its value, in the order the protocol's answers have.
std::string answer_text(std::string_view id, std::string_view key, const json::Value& value) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  out += id;
  out += ",\"";
  out += key;
  out += "\":";
  out += json::dump(value);
  out += '}';
  return out;
}

std::string result_answer(std::string_view id, const json::Value& result) {
  return answer_text(id, "result", result);
}

std::string error_answer(std::string_view id, std::string message) {
  json::Value error = json::Value::object();
  error["code"] = kErrorCode;
  error["message"] = std::move(message);
  return answer_text(id, "error", error);
}

// The text of one parsed value of `line` that begins at `begin`, compact:
// JSON white space outside strings is dropped and nothing else is touched, so
// every number, escape and member comes back as written.
std::string compact_text(std::string_view line, std::size_t begin, std::size_t end) {
  std::string out;
  out.reserve(end - begin);
  bool in_string = false;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = line[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < end) {
        out += line[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

// The text of the message's `id` member (the last one, as a value tree would
// keep), none without one. Its value starts after the ':' that its key ends at.
std::optional<std::string> id_text(const json::Node& message, std::string_view line) {
  const auto& members = message.members();
  for (std::size_t i = members.size(); i-- > 0;) {
    if (members[i].first != "id") continue;
    return compact_text(line, message.key_ends()[i] + 1, members[i].second.end());
  }
  return std::nullopt;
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

// Blocks until the stream's descriptor can be read (data, end of input or an
// error to report); false when it cannot be waited on.
bool wait_for_input(std::FILE* in) {
  pollfd wait{::fileno(in), POLLIN, 0};
  for (;;) {
    if (::poll(&wait, 1, -1) >= 0) return (wait.revents & POLLNVAL) == 0;
    if (errno != EINTR) return false;
  }
}

// Blocks until `fd` can take more (or has an error for the next write to
// report); false when it cannot be waited on.
bool wait_for_output(int fd) {
  pollfd wait{fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&wait, 1, -1) >= 0) return (wait.revents & POLLNVAL) == 0;
    if (errno != EINTR) return false;
  }
}

}  // namespace

LineRead next_line(std::FILE* in, std::size_t max_bytes) {
  LineRead read{LineRead::Kind::Line, {}};
  bool any = false;
  bool too_long = false;
  for (;;) {
    errno = 0;
    int c = getc_unlocked(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        const int error = errno;
        std::clearerr(in);
        // A non-blocking input with nothing to read yet: wait until there is
        // something (or the writer has gone), keeping what the line has so far.
        if ((error == EAGAIN || error == EWOULDBLOCK) && wait_for_input(in)) continue;
        return LineRead{LineRead::Kind::Failed, {}};
      }
      if (!any) return LineRead{LineRead::Kind::End, {}};
      break;
    }
    any = true;
    if (c == '\n') break;
    if (too_long) continue;
    // One byte more than the bound, for the CR that the ending may hold.
    if (read.text.size() > max_bytes) {
      too_long = true;
      std::string().swap(read.text);
      continue;
    }
    read.text += static_cast<char>(c);
  }
  if (read.text.ends_with('\r')) read.text.pop_back();
  if (too_long || read.text.size() > max_bytes) return LineRead{LineRead::Kind::TooLong, {}};
  if (!unicode::is_valid_utf8(read.text)) return LineRead{LineRead::Kind::NotText, {}};
  return read;
}

std::optional<std::string> answer_line(std::string_view line) {
  if (unicode::trim(line).empty()) return std::nullopt;
  // Leniently: a lone surrogate escape or a number past a double's range is
  // JSON, and the request that holds one is answered like any other.
  auto message = json::parse_node(line, json::ParseOptions::lenient());
  if (!message || !message->is_object()) return std::nullopt;
  const std::optional<std::string> id = id_text(*message, line);
  if (!id) return std::nullopt;  // a notification, or a call nobody waits for

  const json::Node* method_node = message->find("method");
  const std::string method = method_node && method_node->is_string() ? method_node->as_string() : std::string();
  const json::Node* params = message->find("params");

  if (method == "ping") return result_answer(*id, json::Value::object());
  if (method == "initialize") return result_answer(*id, initialize_result(params));
  if (method == "tools/list") {
    json::Value result = json::Value::object();
    result["tools"] = tool_catalogue();
    return result_answer(*id, result);
  }
  if (method == "tools/call") return result_answer(*id, tools_call_result(params));
  return error_answer(*id, "unknown method " + method);
}

void write_answer(std::FILE* out, std::string_view answer) {
  std::string line(answer);
  line += '\n';
  const int fd = ::fileno(out);
  if (fd < 0) {  // a stream in memory, which takes everything at once
    (void)std::fwrite(line.data(), 1, line.size(), out);
    (void)std::fflush(out);
    std::clearerr(out);
    return;
  }
  // Past the stream's buffer, straight to the descriptor, so that a write the
  // output cannot take yet is retried from where it stopped: stdio drops
  // what a non-blocking output refused.
  (void)std::fflush(out);
  std::clearerr(out);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    // Not yet: the reader is slow. Anything else (the reader has gone, SIGPIPE
    // being ignored) drops the rest; the loop goes on reading.
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_output(fd)) continue;
    return;
  }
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
      // than becoming a busy loop. (No data yet is no failure: next_line
      // waits for it.)
      if (++failures_in_a_row > kReadRetries) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    failures_in_a_row = 0;
    if (read.kind == LineRead::Kind::NotText) continue;
    if (read.kind == LineRead::Kind::TooLong) {
      // No answer can be given without the id; this is the only trace of it.
      std::fprintf(stderr, "vantu_mcp: skipped a request line longer than %zu bytes\n", kMaxLineBytes);
      std::fflush(stderr);
      continue;
    }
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
