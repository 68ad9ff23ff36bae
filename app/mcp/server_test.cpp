#include "app/mcp/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/mcp/test_fixture.h"

namespace vantu::mcp {
namespace {

// The compact answer to one line, or "" when there is none.
std::string answer(std::string_view line) {
  return answer_line(line).value_or("");
}

// Everything `serve` writes for the given input.
std::string served(const std::string& input) {
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  EXPECT_EQ(serve(in, out), 0);
  std::fclose(in);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The id's own text comes back, also where a number cannot be held exactly
// or at all; only the white space between its tokens goes.
TEST(McpFraming, IdsAreEchoedAsSent) {
  for (std::string id : {"1", "\"a\"", "null", "{\"k\":[1,2]}", "[3]", "-7", "18446744073709551615",
                         "123456789012345678901234567890", "1E2", "-0", "-0.0", "1e400", "-1e400", "0.10",
                         R"("\u00e9\ud800 x")"}) {
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"),
              R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
  }
  EXPECT_EQ(answer(R"({"id": { "k" : [ 1 , "a b" ] } ,"method":"ping"})"),
            R"({"jsonrpc":"2.0","id":{"k":[1,"a b"]},"result":{}})");
  // As a value tree would keep it: the last of repeated ids.
  EXPECT_EQ(answer(R"({"id":1,"method":"ping","id":"two"})"), R"({"jsonrpc":"2.0","id":"two","result":{}})");
}

// JSON allows an escaped lone surrogate (JavaScript writes one for half a
// pair): the request is answered, the surrogate read as U+FFFD.
TEST(McpFraming, LoneSurrogateEscapesAreAnswered) {
  EXPECT_EQ(answer(R"({"id":1,"method":"lone \ud800 method"})"),
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32000,\"message\":"
            "\"unknown method lone \xEF\xBF\xBD method\"}}");
  EXPECT_EQ(answer(R"({"id":2,"method":"ping","params":{"note":"\udc00\ud83d\ude00"}})"),
            R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST(McpFraming, LinesWithoutAnAnswer) {
  for (std::string_view line : {
           R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
           R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"vantu_add_task"}})",
           R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
           "   ",
           "\t\u00A0",
           "{",
           R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})",
           R"({"id":1,"method":"ping"} x)",
           "42",
           "",
       }) {
    EXPECT_EQ(answer(line), "") << line;
  }
}

TEST(McpFraming, MethodsAndTheUnknownMethodError) {
  EXPECT_EQ(answer(R"({"id":7,"method":"resources/list"})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":"unknown method resources/list"}})");
  EXPECT_EQ(answer(R"({"id":8})"),
            R"({"jsonrpc":"2.0","id":8,"error":{"code":-32000,"message":"unknown method "}})");
  EXPECT_EQ(answer(R"({"id":9,"method":5})"),
            R"({"jsonrpc":"2.0","id":9,"error":{"code":-32000,"message":"unknown method "}})");
  // Methods are compared byte for byte, and jsonrpc is never looked at.
  EXPECT_EQ(answer(R"({"id":1,"method":"PING"})"),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"unknown method PING"}})");
  EXPECT_EQ(answer(R"({"jsonrpc":"1.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST(McpFraming, InitializeEchoesTheClientsVersion) {
  const std::string tail = R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"vantu","version":"1.0.74"}}})";
  EXPECT_EQ(answer(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05")" + tail);
  EXPECT_EQ(answer(R"({"id":1,"method":"initialize","params":{"protocolVersion":"whatever"}})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"whatever")" + tail);
  for (std::string_view line : {R"({"id":1,"method":"initialize"})",
                                R"({"id":1,"method":"initialize","params":{"protocolVersion":20241105}})",
                                R"({"id":1,"method":"initialize","params":[]})"}) {
    EXPECT_EQ(answer(line), R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18")" + tail) << line;
  }
}

TEST(McpFraming, ToolsListCarriesTheCatalogue) {
  EXPECT_EQ(answer(R"({"id":2,"method":"tools/list"})"), json::dump(json::Value{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tool_catalogue()}}}}));
}

TEST(McpFraming, ToolFailuresAreResultsWithIsError) {
  testing::TempDir dir;
  ScopedEnv db("VANTU_DB", dir.file("missing.db").c_str());
  const std::string out = answer(R"({"id":3,"method":"tools/call","params":{"name":"vantu_which_project"}})");
  EXPECT_EQ(out, R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"unable to open database )"
                 R"(file"}],"isError":true}})");
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
}

TEST(McpServe, LineEndingsAndSkippedLines) {
  const std::string input =
      "{\"id\":1,\"method\":\"ping\"}\r\n"
      "\xff\xfe not text\n"
      "{\"method\":\"notifications/initialized\"}\n"
      "\n"
      "{\"id\":2,\"method\":\"ping\"}\n"
      "{\"id\":3,\"method\":\"ping\"}";  // a last line without a line feed
  EXPECT_EQ(served(input),
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n");
  EXPECT_EQ(served(""), "");
}

// Standard input in non-blocking mode with nothing written yet: the server
// waits for its first line (here after a second) instead of ending, and a
// line that arrives in two parts is read whole.
TEST(McpServe, NonBlockingInputIsWaitedFor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  std::FILE* in = ::fdopen(fds[0], "r");
  ASSERT_NE(in, nullptr);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  std::thread server([&] { EXPECT_EQ(serve(in, out), 0); });

  auto send = [&](std::string_view text) {
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  std::this_thread::sleep_for(std::chrono::seconds(1));
  send("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send("\"method\":\"ping\"}\n");
  ::close(fds[1]);
  server.join();
  std::fclose(in);
  std::fclose(out);
  const std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

// Whether thread `tid` of this process waits in poll.
bool waits_in_poll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  in >> call;
  return call == SYS_poll || call == SYS_ppoll;
}

// Standard output as a non-blocking pipe that is full when the server starts,
// whose reader comes only once the server waits for it (or has given up):
// every answer still arrives whole, in order.
TEST(McpServe, AnswersAreWholeOnANonBlockingOutput) {
  std::string input;
  std::string expected;
  for (int id = 1; id <= 21; ++id) {
    const std::string line =
        "{\"id\":" + std::to_string(id) + ",\"method\":\"" + (id < 21 ? "tools/list" : "ping") + "\"}";
    input += line + "\n";
    expected += answer(line) + "\n";
  }
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string filler;
  for (const std::string blanks(4096, '\n');;) {
    const ssize_t n = ::write(fds[1], blanks.data(), blanks.size());
    if (n <= 0) break;
    filler.append(static_cast<std::size_t>(n), '\n');
  }
  ASSERT_FALSE(filler.empty());
  std::FILE* out = ::fdopen(fds[1], "w");
  std::atomic<pid_t> tid = 0;
  std::atomic<bool> done = false;
  std::thread server([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_EQ(serve(in, out), 0);
    std::fclose(out);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && !(tid != 0 && waits_in_poll(tid)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  server.join();
  ::close(fds[0]);
  std::fclose(in);
  EXPECT_EQ(text.size(), filler.size() + expected.size());
  EXPECT_TRUE(text == filler + expected);
}

// A line past the bound is read to its end and not kept; the next line is
// read as any other. (Here the bound is 8 bytes.)
TEST(McpServe, AnOverlongLineIsReadToItsEndAndNotKept) {
  const std::string input = std::string(9, 'x') + "\n" + std::string(8, 'y') + "\r\n" + std::string(1000, 'w') +
                            "\r\n" + "ok\n" + std::string(9, 'z');
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  std::vector<std::pair<LineRead::Kind, std::string>> reads;
  for (LineRead r = next_line(in, 8); r.kind != LineRead::Kind::End; r = next_line(in, 8)) {
    reads.emplace_back(r.kind, r.text);
  }
  std::fclose(in);
  using Kind = LineRead::Kind;
  EXPECT_EQ(reads, (std::vector<std::pair<Kind, std::string>>{{Kind::TooLong, ""},
                                                              {Kind::Line, std::string(8, 'y')},
                                                              {Kind::TooLong, ""},
                                                              {Kind::Line, "ok"},
                                                              {Kind::TooLong, ""}}));
}

TEST(McpServe, NextLineStripsOneEnding) {
  const std::string input = "a\r\r\nb\n\nc";
  std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
  std::vector<std::string> lines;
  for (LineRead r = next_line(in); r.kind != LineRead::Kind::End; r = next_line(in)) lines.push_back(r.text);
  std::fclose(in);
  EXPECT_EQ(lines, (std::vector<std::string>{"a\r", "b", "", "c"}));
}

}  // namespace
}  // namespace vantu::mcp
