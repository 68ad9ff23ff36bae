// Turns of the plan chat over the model-gateway fake and a temporary store.
#include "app/tasks/plan_send.h"

#include <gtest/gtest.h>

#include <future>

#include "app/base/logging.h"
#include "app/tasks/plan_chat.h"
#include "testing/capture_harness.h"

namespace vantu::lib {
namespace plan_send_test {

using testing::FakeModelGateway;

// Wraps content in a status 200 answer. The finish argument decides the path: with "length" the
// turn treats the answer as cut off and asks again, while the default "stop" lets it be read as
// complete.
FakeModelGateway::Answer chat(std::string_view content, std::optional<std::string_view> finish = "stop") {
  return {.status = 200, .body = FakeModelGateway::chat_answer(content, finish)};
}

// Fixture of the turn tests: a harness with one project and one open task. The helpers each take
// the store lock for their own statement only, so call them when the test holds no lock itself.
struct PlanSend : ::testing::Test {
  testing::CaptureHarness h;
  std::string task_id = "t1";

  void SetUp() override {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Work', 'a1')"));
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Email Anna')"));
  }
  // The fallback is -1 because a statement that fails must not pass for a count of 0, which
  // several tests expect.
  std::int64_t count(std::string_view sql) {
    return store::query_row(*h.state().store.lock(), sql, store::read_int64).value_or(-1);
  }
  // Requests are numbered from 0 over the whole test, retries included. A missing index or a body
  // that is not JSON throws, which gtest reports as a failure of the test.
  json::Value request_body(std::size_t i) { return json::parse(h.gateway.requests().at(i).body).value(); }
  // The stored messages of the current plan day, oldest first: the user's text comes before the
  // reply to it.
  std::vector<plan::StoredMessage> today() {
    return plan::day_messages(*h.state().store.lock(), plan_today(h.app())).value();
  }
};

// With consent cleared, both texts are bound to fail, so the differing errors show the order of
// the checks: blank text first, consent second.
TEST_F(PlanSend, ABlankTextIsRefusedBeforeConsentIsAskedFor) {
  h.state().settings.with([](settings::Settings& s) { s.ai_consent_at.reset(); });
  EXPECT_EQ(plan_send(h.app(), "  ", std::nullopt).error(), "Nothing to send");
  EXPECT_EQ(plan_send(h.app(), "plan", std::nullopt).error(), "AI_CONSENT_NEEDED");
  // No answer is scripted here; both refusals have to come before the model is asked.
  EXPECT_EQ(h.gateway.request_count(), 0u);
}

TEST_F(PlanSend, DeletionsAreLeftAloneAndTheRestIsApplied) {
  // In the format string doubled braces stand for single ones, and {0} puts the same task id into
  // both actions. The deletion comes first, so the completion after it also shows that passing
  // over one action does not end the turn.
  h.gateway.script(chat(fmt::format(R"({{"reply":"Done.","actions":[)"
                                    R"({{"type":"delete_task","task_id":"{0}","title":"Email Anna"}},)"
                                    R"({{"type":"complete_task","task_id":"{0}"}}],"summary":"Completed it"}})",
                                    task_id)));
  auto reply = plan_send(h.app(), "  finish and remove the email  ", std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  // The note about deletions is added to the model's own words after an empty line, with the
  // number left alone.
  EXPECT_EQ(reply->reply,
            "Done.\n\nI did not delete anything from here - 1 deletion left alone. Say it as a capture and Vantu will "
            "ask you to confirm.");
  // Two actions were answered and one was a deletion, so 1 is counted, and the model's summary
  // survives because it claims only the completion.
  EXPECT_EQ(reply->applied, 1u);
  EXPECT_EQ(reply->summary, "Completed it");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE status = 'done'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 1);
  auto messages = today();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].body, "finish and remove the email");
  // The stored message carries the deletion note too, so the chat reads the same when it is opened
  // again.
  EXPECT_EQ(messages[1].body, reply->reply);

  // The own-key body, and the earlier turn reaching the model on one line.
  json::Value body = request_body(0);
  EXPECT_EQ(body["temperature"], 0.4);
  EXPECT_EQ(body["max_tokens"], 3000);
  EXPECT_EQ(body["provider"]["order"], json::Value::array({"together", "deepinfra"}));
  // A first turn sends 2 messages. The next one adds the earlier user text and its reply, 2 + 2 =
  // 4, which puts the assistant's message at index 2.
  EXPECT_EQ(body["messages"].size(), 2u);
  // The empty reply with no summary is still a complete answer: it gets the stock sentence instead
  // of failing the turn.
  h.gateway.script(chat(R"({"reply":"","actions":[],"summary":null})"));
  auto second = plan_send(h.app(), "thanks", true);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->reply, "I did not have anything to say to that.");
  EXPECT_EQ(second->summary, std::nullopt);
  json::Value again = request_body(1);
  ASSERT_EQ(again["messages"].size(), 4u);
  EXPECT_EQ(again["messages"][2]["role"], "assistant");
  // The reply stored above contains an empty line, so finding no line break here shows that
  // earlier messages are flattened when sent, not when stored.
  EXPECT_EQ(again["messages"][2]["content"].get<std::string>().find('\n'), std::string::npos);
}

// A model answering in the capture's shape: its question either reaches the
// chat as words or ends the turn, never as an empty message.
TEST_F(PlanSend, AnAnswerWithoutItsReplyIsShownOrRefusedWhole) {
  // This and the next string are bare members without outer braces; the cases below join them into
  // whole objects.
  const std::string question =
      R"("clarifications":[{"id":"q1","question":"Which day?","options":["Friday","Monday"]}])";
  // A valid completion rides along with the refused questions, so a turn that applied its actions
  // before refusing would show up in the final count of done tasks.
  const std::string done = fmt::format(R"("actions":[{{"type":"complete_task","task_id":"{}"}}])", task_id);
  struct Case {
    std::string answer;
    std::expected<std::string, std::string> reply;
  };
  // The cases in order: clarifications with no reply are refused; a summary does not rescue them;
  // a written reply does. Without clarifications the summary stands in for a blank reply, and when
  // both are blank the stock sentence is used.
  const Case cases[] = {
      {"{" + question + R"(,"summary":"",)" + done + "}", std::unexpected(std::string(kQuestionNotShown))},
      {"{" + question + R"(,"reply":" ","summary":"Asked which day",)" + done + "}",
       std::unexpected(std::string(kQuestionNotShown))},
      {"{" + question + R"(,"reply":"Which day, Friday or Monday?","actions":[]})", "Which day, Friday or Monday?"},
      {R"({"question":true,"summary":"Which day should the dentist be booked for?","actions":[]})",
       "Which day should the dentist be booked for?"},
      {R"({"reply":" ","summary":"  ","actions":[]})", std::string(kNothingToSay)},
  };
  for (const auto& c : cases) {
    h.gateway.script(chat(c.answer));
    // All cases share one store and day, so messages pile up and a refused turn is measured
    // against the size just before it, not against zero.
    const auto before = today().size();
    auto reply = plan_send(h.app(), "book the dentist", std::nullopt);
    if (!c.reply) {
      ASSERT_FALSE(reply) << c.answer;
      EXPECT_EQ(reply.error(), c.reply.error()) << c.answer;
      EXPECT_EQ(today().size(), before) << c.answer;
      continue;
    }
    ASSERT_TRUE(reply) << c.answer << ": " << reply.error();
    EXPECT_EQ(reply->reply, *c.reply) << c.answer;
    EXPECT_EQ(today().back().body, *c.reply) << c.answer;
  }
  // The refused turns changed nothing and kept no capture.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE status = 'done'"), 0);
  // Three of the five cases succeed, and each keeps a capture even though its action list is
  // empty; the two refused ones add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 3);
}

// The model claims "Saved.", but a rule proposal fails the whole turn, so neither that claim nor
// the user's own message is stored.
TEST_F(PlanSend, ARuleProposalChangesNothing) {
  h.gateway.script(chat(R"({"reply":"Saved.","actions":[],)"
                        R"("rule_proposals":[{"instruction":"Always plan gym","intent":"create"}]})"));
  EXPECT_EQ(plan_send(h.app(), "always plan gym", std::nullopt).error(),
            "Rules need your approval. Say or type this as a capture, then confirm the rule.");
  EXPECT_TRUE(today().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
}

TEST_F(PlanSend, ACutOffAnswerIsAskedOnceMoreWithAWiderCeiling) {
  logging::LogCapture log;
  // Both scripted answers end with "length": the first causes the second request, and the second
  // ends the turn, since there is no third try.
  h.gateway.script(chat("{\"reply\":", "length"));
  h.gateway.script(chat("{\"reply\":", "length"));
  EXPECT_EQ(plan_send(h.app(), "plan my day", std::nullopt).error(),
            "The AI answer was cut off before it finished. Retry, or ask for a smaller piece.");
  ASSERT_EQ(h.gateway.request_count(), 2u);
  // The ceiling doubles from the first request's 3000 to 6000; repeating the old one could cut the
  // answer off at the same place.
  EXPECT_EQ(request_body(1)["max_tokens"], 6000);
  EXPECT_EQ(log.count("llm: the retry failed too: The AI answer was cut off before it finished. Retry, or ask for "
                      "a smaller piece."),
            1u);

  h.gateway.script(chat("{\"reply\":", "length"));
  // This time the retry succeeds. Of the two plan lines the blank one is dropped, and the other
  // becomes a bullet below the reply.
  h.gateway.script(chat(R"({"reply":"Here you go","actions":[{"type":"propose_plan","lines":["09:00-09:30 · Email Anna"," "]}],"summary":"Planned 1 task."})"));
  auto planned = plan_send(h.app(), "plan my day", std::nullopt);
  ASSERT_TRUE(planned) << planned.error();
  EXPECT_EQ(planned->reply, "Here you go\n\n- 09:00-09:30 \u00b7 Email Anna\n");
  EXPECT_EQ(today().back().body, planned->reply);
}

// Another program deletes a task while the model answers about it: the turn
// counts only what changed, names what it had to pass over, and neither the
// note's summary nor the stored one claims the passed-over action done.
struct PlanSendBesideADelete : PlanSend {
  // The base setup has to run first: it creates project p1, which the second task belongs to, and
  // has released the store lock by the time it returns.
  void SetUp() override {
    PlanSend::SetUp();
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES ('t2', 'p1', 'Pay rent')"));
  }
  // One turn whose answer is held until 'Pay rent' is deleted.
  std::expected<PlanReply, std::string> turn_deleting_rent(std::string_view answer_text) {
    auto answer = chat(answer_text);
    // The gateway keeps a held answer back until release(), which opens a gap between the request
    // and the commit for the deletion to fall into.
    answer.held = true;
    h.gateway.script(answer);
    // plan_send blocks until the answer arrives, so it runs on its own thread. The captured
    // references stay valid because turn.get() below waits for that thread.
    auto turn =
        std::async(std::launch::async, [&] { return plan_send(h.app(), "mark rent and the email done", std::nullopt); });
    // Once the request has arrived, the model has been shown both tasks. Deleting sooner could let
    // the turn start without 'Pay rent' and test something else.
    h.gateway.wait_for_requests(1);
    {
      // The scope returns the store lock before the answer is released; held any longer, the
      // commit would wait for it while turn.get() waited for the commit.
      auto db = h.state().store.lock();
      EXPECT_TRUE(store::execute(*db, "DELETE FROM tasks WHERE id = 't2'"));
    }
    h.gateway.release();
    return turn.get();
  }
  // No WHERE is needed, as each of these tests makes a single turn and so keeps one capture.
  std::string stored_summary() {
    return store::query_row(*h.state().store.lock(), "SELECT summary FROM captures", store::read_text).value_or("");
  }
};

// Two of the three actions name the deleted task and one applies, so "Marked 2 tasks done" gives
// way to "Changed 1 task." The reply mentions the deleted task once, although two actions met it.
TEST_F(PlanSendBesideADelete, TheSummaryClaimingACountIsThePlainSentence) {
  auto reply = turn_deleting_rent(R"({"reply":"Marked Pay rent done and Email Anna too.","actions":[)"
                                  R"({"type":"complete_task","task_id":"t2"},{"type":"complete_task","task_id":"t1"},)"
                                  R"({"type":"set_estimate","task_id":"t2","minutes":15}],"summary":"Marked 2 tasks done"})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->applied, 1u);
  EXPECT_EQ(reply->summary, "Changed 1 task.");
  EXPECT_EQ(reply->reply,
            "Marked Pay rent done and Email Anna too.\n\nNothing was done to \"Pay rent\": it was deleted meanwhile.");
  EXPECT_EQ(today().back().body, reply->reply);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE status = 'done'"), 1);
  // The apply's own note of the estimate comes first.
  EXPECT_EQ(stored_summary(),
            "Changed 1 task. (Couldn't set an estimate: no task 't2' to put it on; Nothing was done to \"Pay rent\": it "
            "was deleted meanwhile.)");
}

// Here the summary holds no number and claims the passed-over task by name instead; it has to be
// replaced all the same.
TEST_F(PlanSendBesideADelete, TheSummaryNamingBothIsThePlainSentence) {
  auto reply = turn_deleting_rent(R"({"reply":"Marked Pay rent and Email Anna done.","actions":[)"
                                  R"({"type":"complete_task","task_id":"t2"},{"type":"complete_task","task_id":"t1"}],)"
                                  R"("summary":"Marked Pay rent and Email Anna done."})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->applied, 1u);
  EXPECT_EQ(reply->summary, "Changed 1 task.");
  EXPECT_EQ(reply->reply,
            "Marked Pay rent and Email Anna done.\n\nNothing was done to \"Pay rent\": it was deleted meanwhile.");
  EXPECT_EQ(stored_summary(), "Changed 1 task. (Nothing was done to \"Pay rent\": it was deleted meanwhile.)");
  // The history's action lines still read the stored log: both completions, as decided.
  auto actions = store::query_row(*h.state().store.lock(), "SELECT actions_json FROM captures", store::read_text);
  ASSERT_TRUE(actions);
  EXPECT_NE(actions->find("\"t2\""), std::string::npos) << *actions;
  EXPECT_NE(actions->find("\"t1\""), std::string::npos) << *actions;
}

}  // namespace plan_send_test
}  // namespace vantu::lib
