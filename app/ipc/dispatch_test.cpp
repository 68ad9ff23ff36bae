#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ipc/dispatch.h"
#include "app/ipc/dispatcher_log.h"
#include "app/ipc/test_support.h"

namespace vantu::ipc {
namespace dispatch_test {

using testing::Answers;
using testing::HeldTasks;
using testing::outcome_text;

// Lets the slow route finish only once the fast one has answered.
std::promise<void>* g_fast_answered = nullptr;

Outcome slow_body(const CallContext&, std::string word) {
  // The test must set the pointer before this runs. A promise gives out its future only once, so
  // each promise serves a single slow call.
  g_fast_answered->get_future().wait();
  return json::Value("slow " + word);
}
Outcome fast_body(const CallContext&, std::string word) { return json::Value("fast " + word); }
Outcome throwing_body(const CallContext&) { throw std::runtime_error("disk on fire"); }
Outcome throwing_int_body(const CallContext&) { throw 42; }
Outcome needs_app_body(const CallContext&, std::string) { return json::Value(nullptr); }
Outcome refusing_body(const CallContext&) { return std::unexpected(std::string("Folder not found")); }

// The throwing routes cover both paths: Async goes through the executor, while Sync and Inline run
// on the calling thread. The trailing true marks `needs_app` as requiring an app handle.
constexpr auto kTestRoutes = sorted_routes(std::array{
    route<slow_body, Text<"word">>("slow_route", Mode::Async),
    route<fast_body, Text<"word">>("fast_route", Mode::Async),
    route<throwing_body>("throws_sync", Mode::Sync),
    route<throwing_body>("throws_async", Mode::Async),
    route<throwing_int_body>("throws_other", Mode::Inline),
    route<needs_app_body, Text<"key">>("needs_app", Mode::Sync, true),
    route<refusing_body>("refuses", Mode::Sync),
});
const RouteTable kTestTable{kTestRoutes};

// The dispatcher's error lines written while the test runs.
class LogLines {
 public:
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : capture_.lines()) {
      if (line.target == kLogTarget && line.level == spdlog::level::err) out.push_back(line.text);
    }
    return out;
  }

 private:
  // Capturing lasts as long as this object, so declare it before the calls whose lines are wanted.
  logging::LogCapture capture_;
};

TEST(Dispatch, AsyncRoutesReturnAtOnceAndAnswerAsTheyFinish) {
  std::promise<void> fast_answered;
  g_fast_answered = &fast_answered;
  std::vector<std::string> order;
  std::mutex order_mutex;
  // Replies arrive on two worker threads, hence the lock. The reply is recorded before the promise
  // is set, so "fast b" is already in the list when the slow body wakes.
  auto recorder = [&](std::string who) {
    return Responder([&, who](Reply reply) {
      std::lock_guard lock(order_mutex);
      order.push_back(reply.value.get<std::string>());
      if (who == "fast") fast_answered.set_value();
    });
  };

  HeldTasks held;
  // No blocking executor is given, so both async routes fall back to this one.
  Dispatcher dispatcher{kTestTable, held.executor()};
  EXPECT_TRUE(lib::dispatch_command(dispatcher, testing::invocation("slow_route", std::string(R"({"word":"a"})"),
                                                                    recorder("slow"))));
  EXPECT_TRUE(lib::dispatch_command(dispatcher, testing::invocation("fast_route", std::string(R"({"word":"b"})"),
                                                                    recorder("fast"))));
  EXPECT_EQ(held.size(), 2u);
  EXPECT_TRUE(order.empty());

  // Each task on a thread of its own, as a worker pool runs them.
  std::vector<std::jthread> workers;
  // Two threads are needed: on one, the slow task run first would wait forever for the fast one.
  workers.emplace_back([&] { held.run_one(); });
  workers.emplace_back([&] { held.run_one(); });
  // Destroying a jthread joins it, so the list can be read without the lock afterwards.
  workers.clear();
  EXPECT_EQ(order, (std::vector<std::string>{"fast b", "slow a"}));
  g_fast_answered = nullptr;
}

TEST(Dispatch, ThrowingBodyIsAnsweredOnceAndLogged) {
  LogLines log;
  for (const char* name : {"throws_sync", "throws_async", "throws_other"}) {
    Answers answers;
    HeldTasks held;
    Dispatcher dispatcher{kTestTable, held.executor()};
    EXPECT_TRUE(lib::dispatch_command(dispatcher, testing::invocation(name, std::string("{}"), answers.responder())));
    // Does work only for `throws_async`; the other two were answered during dispatch.
    held.run_all();
    ASSERT_EQ(answers.size(), 1u) << name;
    EXPECT_EQ(outcome_text(answers.replies()[0]), std::string(name) + " failed unexpectedly");
    EXPECT_FALSE(answers.replies()[0].ok);
  }
  auto lines = log.lines();
  // Three calls, three lines: a call answered after a throw must not also be logged as ended
  // without answering.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ipc: throws_sync failed: disk on fire");
  EXPECT_EQ(lines[2], "ipc: throws_other failed with an unknown exception");
}

TEST(Dispatch, DroppedTaskIsAnsweredOnce) {
  LogLines log;
  Answers answers;
  // The task dies when this executor returns, taking the call's responder with it; the guard then
  // sends the answer before dispatch_command returns.
  Dispatcher dropping{kTestTable, [](Task) {}};
  EXPECT_TRUE(lib::dispatch_command(dropping, testing::invocation("fast_route", std::string(R"({"word":"x"})"),
                                                                  answers.responder())));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(outcome_text(answers.replies()[0]), "fast_route failed unexpectedly");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ipc: fast_route ended without answering"});

  Answers throwing;
  // The dispatcher catches the executor's exception and still returns true, since the dying task
  // answers the call.
  Dispatcher refusing{kTestTable, [](Task) { throw std::runtime_error("pool stopped"); }};
  EXPECT_TRUE(lib::dispatch_command(refusing, testing::invocation("fast_route", std::string(R"({"word":"x"})"),
                                                                  throwing.responder())));
  ASSERT_EQ(throwing.size(), 1u);
  EXPECT_EQ(outcome_text(throwing.replies()[0]), "fast_route failed unexpectedly");
}

// The guard is set only once a route is found, so the released invocation sends nothing. The null
// executor is never reached.
TEST(Dispatch, UnknownNameIsLeftToTheShell) {
  Answers answers;
  Dispatcher dispatcher{kTestTable, nullptr};
  EXPECT_FALSE(lib::dispatch_command(dispatcher, testing::invocation("no_such_route", std::string("{}"),
                                                                     answers.responder())));
  EXPECT_EQ(answers.size(), 0u);
}

TEST(Dispatch, BodyFailuresAndMissingHandle) {
  EXPECT_EQ(outcome_text(testing::call(kTestTable, "refuses", std::string("{}"))), "Folder not found");
  // The argument is good, so only the absent handle can fail the call; that check comes before the
  // arguments are read.
  EXPECT_EQ(outcome_text(testing::call(kTestTable, "needs_app", std::string(R"({"key":"k"})"))),
            "invalid args `app` for command `needs_app`: the calling window has no application handle");
}

TEST(Responder, AnswersOnceWhoeverHoldsIt) {
  Answers answers;
  Responder first = answers.responder();
  Responder copy = first;
  // Copies share one answered state: the first answer returns true, and a later one through either
  // copy returns false and sends nothing.
  EXPECT_TRUE(first.resolve(json::Value(1)));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_TRUE(copy.answered());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.replies()[0].value, 1);

  // Unguarded, a responder dropped unanswered sends nothing.
  { Responder unguarded = answers.responder(); }
  EXPECT_EQ(answers.size(), 1u);

  // A send that throws still counts as the answer.
  Responder throwing([](Reply) { throw std::runtime_error("page gone"); });
  EXPECT_TRUE(throwing.resolve(json::Value(nullptr)));
  EXPECT_FALSE(throwing.resolve(json::Value(nullptr)));
}

}  // namespace dispatch_test
}  // namespace vantu::ipc
