#include "app/mcp/server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/mcp/test_fixture.h"

namespace vantu::mcp {
namespace {

// The compact answer to one line, or "" when there is none.
std::string answer(std::string_view line) {
  auto a = answer_line(line);
  return a ? json::dump(*a) : "";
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

TEST(McpFraming, IdsAreEchoedAsSent) {
  for (std::string id : {"1", "\"a\"", "null", "{\"k\":[1,2]}", "[3]", "-7", "18446744073709551615"}) {
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"),
              R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
  }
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
  auto a = answer_line(R"({"id":2,"method":"tools/list"})");
  ASSERT_TRUE(a);
  EXPECT_EQ(json::dump(*a), json::dump(json::Value{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tool_catalogue()}}}}));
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
