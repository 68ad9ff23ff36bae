// Inputs no one writes by accident: every reader of outside text must answer
// with its error text (or a value) and stay within memory, never crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/store/action_json.h"
#include "core/prompt/answer.h"
#include "core/language/llm_response.h"
#include "shared/base/json.h"
#include "shared/capture_records.h"
#include "shared/sync_types.h"

namespace vantu::prompt {
namespace {

// Each reader, reduced to "did it give a verdict with a reason".
using Reader = std::function<std::string(std::string_view)>;

// Turns a reader that returns a value or an error into a plain text verdict: "(read)" on success,
// otherwise the error itself. It fits readers whose error converts to a string, so readers of
// different result types can share one list.
template <class F>
Reader verdict(F read) {
  // Captures the reader by value, since the returned function outlives this call.
  return [read](std::string_view text) -> std::string {
    auto r = read(text);
    return r ? "(read)" : r.error();
  };
}

// The json reader must stay first, because the nesting test takes it by index to check its exact
// message. The loops print the names on failure, and the large-string test selects by them.
const std::vector<std::pair<std::string, Reader>>& readers() {
  static const std::vector<std::pair<std::string, Reader>> all = {
      {"json", [](std::string_view t) -> std::string {
         // Written out instead of wrapped: this error is an object that needs the source text to
         // produce its message.
         auto r = json::parse_node(t);
         return r ? "(read)" : r.error().text(t);
       }},
      {"actions", verdict([](std::string_view t) { return store::actions_from_json(t); })},
      {"answer", verdict([](std::string_view t) { return parse_llm_response(t); })},
      {"answer record", verdict([](std::string_view t) { return llm_response_from_json(t); })},
      {"op", verdict([](std::string_view t) { return sync_types::op_from_json(t); })},
      {"pull page", verdict([](std::string_view t) { return sync_types::pull_result_from_json(t); })},
      {"capture body", verdict([](std::string_view t) { return captures::body_from_json(t); })},
  };
  return all;
}

TEST(HostileInput, DeepNestingIsRefusedWithAReason) {
  // Neither input is ever closed, so success is impossible; what matters is that a reader gives
  // its reason instead of exhausting the stack on 100000 levels.
  const std::string brackets(100000, '[');
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s;
  }();
  for (const auto& [name, read] : readers()) {
    for (const std::string* input : {&brackets, &objects}) {
      const std::string answer = read(*input);
      EXPECT_NE(answer, "(read)") << name;
      EXPECT_FALSE(answer.empty()) << name;
    }
  }
  // Pins the depth limit and the position. The brackets sit on one line, so column 128 is the
  // 128th of them, and parsing stops there rather than near the end of the input.
  EXPECT_EQ(readers()[0].second(brackets), "recursion limit exceeded at line 1 column 128");
}

// The readers share the string path, so three of them stand for all: each
// takes seconds on 50 MB under the sanitizers.
TEST(HostileInput, AFiftyMegabyteStringGetsAnAnswer) {
  const std::string huge = "\"" + std::string(50 * 1000 * 1000, 'a') + "\"";
  for (const auto& [name, read] : readers()) {
    if (name != "json" && name != "actions" && name != "answer") continue;
    // Either outcome is accepted, since the input is a well-formed JSON string; an empty verdict
    // is not.
    EXPECT_FALSE(read(huge).empty()) << name;
  }
}

TEST(HostileInput, InvalidUtf8AtEveryPosition) {
  const std::string answer =
      R"({"actions":[{"type":"create_task","project":"Inbox","title":"Buy milk"}],"summary":"Added"})";
  for (std::size_t at = 0; at < answer.size(); ++at) {
    std::string broken = answer;
    // The byte 0xFF occurs nowhere in valid UTF-8, so the text is broken wherever it lands: in a
    // brace, a key, a quote or a value. Starting from a fresh copy keeps it to one bad byte per
    // round.
    broken[at] = '\xff';
    for (const auto& [name, read] : readers()) {
      EXPECT_FALSE(read(broken).empty()) << name << " at " << at;
    }
  }
}

TEST(HostileInput, NumbersAtAndPastTheIntegerBounds) {
  // Pairs each 64-bit bound with its neighbour just outside: signed maximum, signed minimum,
  // unsigned maximum. Then come exponents too large for a double and a fraction where a whole
  // number is expected.
  const char* numbers[] = {"9223372036854775807",  "9223372036854775808", "-9223372036854775808",
                           "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                           "1e999",                "-1e999",               "0.5"};
  for (const char* n : numbers) {
    // The digits are spliced in as text, so they reach the parser exactly as written and are not
    // rounded by a C++ number type first.
    const std::string estimate = std::string(R"([{"type":"set_estimate","task_id":"t","minutes":)") + n + "}]";
    const std::string page = std::string(R"({"ops":[],"more":false,"next":)") + n + "}";
    for (const auto& [name, read] : readers()) {
      EXPECT_FALSE(read(estimate).empty()) << name << " " << n;
      EXPECT_FALSE(read(page).empty()) << name << " " << n;
    }
  }
}

}  // namespace
}  // namespace vantu::prompt
