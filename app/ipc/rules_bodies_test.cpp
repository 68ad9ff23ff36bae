// The settings page's rule commands through the dispatcher.
#include "app/ipc/rules_bodies.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/ipc/test_support.h"
#include "app/rules/test_support.h"
#include "core/rules/sync.h"

namespace vantu::ipc {
namespace {

using rules::app_test::changed_line;
using rules::app_test::RulesApp;
using testing::call_text;

// Only the mutation member, without outer braces: each test puts an owner in front and adds the
// closing brace.
constexpr const char* kProposeR1 =
    R"("mutation":{"op_id":"op1","rule_id":"r1","expected_revision":0,"kind":"propose","instruction":"Be brief","proposal_kind":"create"})";

// With nobody signed in the current owner is "local", so a change is stored and announced but no
// request leaves the app.
TEST(RuleCommands, SignedOutWorkOnTheLocalRules) {
  RulesApp f;
  EXPECT_EQ(call_text("rules_snapshot", "{}", &f.app),
            R"(ok: {"owner":"local","rules":[],"effective":[],"operations":[],"ready":true})");
  auto answer = call_text("rules_mutate", std::string(R"({"owner":"local",)") + kProposeR1 + "}", &f.app);
  // Compares just the start of the answer, leaving the rest of the rule's fields free.
  EXPECT_TRUE(answer.starts_with(R"(ok: [{"id":"r1","instruction":"Be brief","state":"pending")")) << answer;
  EXPECT_EQ(call_text("rules_sync", R"({"owner":"local"})", &f.app), "ok: null");
  // Exactly one line: the change announces itself, while neither the background sync nor the
  // explicit one adds an event for "local".
  EXPECT_EQ(f.rule_events(), std::vector<std::string>{changed_line("local")});
  EXPECT_TRUE(f.http.requests().empty());
}

// Signing in as u1 makes "user:u1" the current owner, so all three commands naming "local" must
// fail with the same text and leave neither an event nor a rule behind.
TEST(RuleCommands, ChangesForAStaleOwnerAreRefused) {
  RulesApp f;
  f.sign_in("u1");
  std::string arguments = std::string(R"({"owner":"local",)") + kProposeR1 + "}";
  EXPECT_EQ(call_text("rules_mutate", arguments, &f.app), "The account changed. Please try again.");
  EXPECT_EQ(call_text("rules_discard_conflict", R"({"owner":"local","opId":"op1"})", &f.app),
            "The account changed. Please try again.");
  EXPECT_EQ(call_text("rules_sync", R"({"owner":"local"})", &f.app), "The account changed. Please try again.");
  EXPECT_TRUE(f.rule_events().empty());
  auto store = f.test.state().store.lock();
  EXPECT_TRUE(rules::list_rules(*store, "local").value().empty());
}

// Follows one change from the command through the background sync that it starts.
TEST(RuleCommands, ASignedInChangeIsAnnouncedAndSyncedInTheBackground) {
  RulesApp f;
  f.sign_in("u1");
  auto answer = call_text("rules_mutate", std::string(R"({"owner":"user:u1",)") + kProposeR1 + "}", &f.app);
  EXPECT_TRUE(answer.starts_with(R"(ok: [{"id":"r1")")) << answer;
  // The sync runs on its own after the command has answered, so the test polls for the four
  // expected events and gives up after 20 seconds instead of hanging.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.rule_events().size() < 4 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(f.http.requests("POST /rules").size(), 1u);
  // Order matters: the change's own announcement comes first because it is emitted before the sync
  // is spawned. The sync then adds a status line with true, a second changed line and a status
  // line with false.
  EXPECT_EQ(f.rule_events(),
            (std::vector<std::string>{changed_line("user:u1"), rules::app_test::status_line("user:u1", true),
                                      changed_line("user:u1"), rules::app_test::status_line("user:u1", false)}));
}

// op2 declines the rule that op1 proposed, so op1 is still queued ahead of it when op2 is marked
// as a conflict. Discarding op2 must then be refused.
TEST(RuleCommands, DiscardingRefusesAChangeBehindAnother) {
  RulesApp f;
  f.sign_in("u1");
  auto a = f.change("user:u1", rules::test::propose("op1", "a", "Rule a"));
  f.change("user:u1", rules::test::change("op2", rules::RuleMutationKind::Decline, a[0]));
  {
    // The block releases the lock before the command runs; the command takes the same lock on
    // another thread while this one waits for it.
    auto store = f.test.state().store.lock();
    ASSERT_TRUE(rules::record_operation_error(*store, "user:u1", "op2",
                                              rules::new_rule_error(rules::RuleErrorCode::Conflict, "No.")));
  }
  EXPECT_EQ(call_text("rules_discard_conflict", R"({"owner":"user:u1","opId":"op2"})", &f.app),
            "Resolve the earlier rule change before discarding this conflict.");
  // The refusal comes from inside the write, so the shared write path returns before its
  // announcement.
  EXPECT_TRUE(f.rule_events().empty());
}

}  // namespace
}  // namespace vantu::ipc
