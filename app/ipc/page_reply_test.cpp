/*
 * Checks each kind of reply with and without a context, then that the web side words a lost answer
 * the same way.
 */
#include "app/ipc/page_reply.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/feedback/failure.h"
#include "testing/temp_dir.h"

namespace vantu::ipc {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in PageReply's namespace;
// without it a failed comparison would print raw bytes.
void PrintTo(const PageReply& reply, std::ostream* out) {
  *out << (reply.value ? "value " : "error ") << reply.text;
}

namespace page_reply_test {

TEST(PageReply, AReplyWithoutAContextIsAlwaysAFailure) {
  // Built by the feedback code itself, so a change to where its records keep their message fails
  // here.
  const json::Value record = feedback::to_json(feedback::Failure::local(feedback::kCouldNotConnect));
  const std::string lost(kAnswerLost);
  struct Case {
    const char* what;
    Reply reply;
    PageReply without_context;
  };
  const Case cases[] = {
      {"a success", {true, json::Value{{"tasks", json::Value::array()}}}, {false, lost}},
      {"a success of null", {true, nullptr}, {false, lost}},
      {"a failure's sentence", {false, "Folder not found"}, {false, "Folder not found"}},
      {"a failure record", {false, record}, {false, std::string(feedback::kCouldNotConnect)}},
      {"a record without a message", {false, json::Value{{"status", 503}}}, {false, lost}},
      {"a record whose message is no text", {false, json::Value{{"message", 7}}}, {false, lost}},
      {"a blank sentence", {false, "  "}, {false, lost}},
      {"a failure of null", {false, nullptr}, {false, lost}},
  };
  // `what` is printed on failure, since the loop's line number is the same for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(page_reply(c.reply, false), c.without_context) << c.what;
    // In a context every reply goes whole, as itself.
    json::Value envelope = json::Value::object();
    envelope[c.reply.ok ? "ok" : "err"] = c.reply.value;
    EXPECT_EQ(page_reply(c.reply, true), (PageReply{true, json::dump(envelope)})) << c.what;
  }
}

// The page tells a lost answer in the same words, whichever side found it lost.
TEST(PageReply, TheBridgeSaysALostAnswerInTheSameWords) {
  const std::string bridge = vantu::testing::slurp(VANTU_SOURCE_DIR "/web/src/lib/bridge.js");
  // Looks for the whole export statement, so a change of quotes or spacing in bridge.js fails as
  // well as a change of words.
  EXPECT_NE(bridge.find(fmt::format("export const NO_ANSWER = \"{}\";", kAnswerLost)), std::string::npos);
}

}  // namespace page_reply_test
}  // namespace vantu::ipc
