/*
 * Drives both task edits through a test app and a fake HTTP gateway, then checks the returned
 * text, the request bodies, the rows in the store and the emitted events. Scripted answers are
 * queued before the call that consumes them. For races, a held answer parks the command in
 * mid-request on another thread while the test changes the store or the account, and releasing it
 * lets the command reach its final checks.
 */
#include "app/tasks/model_edits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/apply/research_findings.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "core/store/attachments.h"
#include "shared/base/json.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::tasks {
namespace model_edits_test {

using vantu::testing::FakeModelGateway;

// A task "t1" in project "p1" over an own key that reaches the fake gateway.
struct ModelEdits : ::testing::Test {
  // Declaration order matters: the gateway must exist before its address goes into the
  // environment, and the variable must be set before the app is built. Destruction runs in
  // reverse, so the app goes first.
  FakeModelGateway gateway;
  vantu::testing::ScopedEnv openrouter{"VANTU_OPENROUTER_URL", gateway.base_url().c_str()};
  lib::test_support::TestApp app{{}, std::make_shared<net::HttpClient>()};

  // The key gives the commands a route without a signed-in account. The project row goes in before
  // the task that refers to it.
  void SetUp() override {
    app.state().api_key.set(std::string("sk-own"));
    sql("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Home', 'a1')");
    sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('t1', 'p1', 'Fix the boiler', ?1)", details);
  }

  // Unset is stored as SQL NULL, so the first research block starts the details and the
  // enhancement text shows "(none)".
  std::optional<std::string> details{};

  // A failed assertion here returns from this helper and marks the test as failed, but the test
  // body carries on.
  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto r = app.state().store.with([&](store::Store& s) { return store::execute(s, text, args...); });
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }
  // Reads one value as text, so counts compare as "2" and SQL NULL as "NULL". A failed query comes
  // back as an "error: " string, which shows up in the mismatch.
  std::string value(std::string_view text) {
    const std::string wrapped = "SELECT CAST((" + std::string(text) + ") AS TEXT)";
    auto r = app.state().store.with([&](store::Store& s) {
      return store::query_row(s, wrapped, [](const store::Row& row) {
        return row.is_null(0) ? std::string("NULL") : row.text(0);
      });
    });
    return r ? *r : "error: " + r.error().message;
  }
  // Counts the emitted "store-changed" events; other events add nothing.
  int changes() {
    int n = 0;
    for (const auto& [event, payload] : app.desktop.windows->events()) n += event == "store-changed";
    return n;
  }
  // The user message of request `i`.
  json::Value user_message(std::size_t i) {
    // Message 0 is the system prompt and message 1 the user's. The content is a plain string for
    // research and an array of parts for an enhancement. An index past the recorded requests
    // throws.
    auto body = json::parse(gateway.requests().at(i).body);
    EXPECT_TRUE(body);
    return (*body)["messages"][1]["content"];
  }
  void answer(std::string content) { gateway.script({.body = FakeModelGateway::chat_answer(content)}); }
};

TEST_F(ModelEdits, ResearchAppendsABlockPerRunAsUndoableCaptures) {
  // The citation mark is there to be stripped: the stored sentence must read "valve." with neither
  // "[1]" nor the space before it.
  answer("The boiler needs a new valve [1].");
  ASSERT_EQ(research_task(app.app, "t1"), "Added research to the task.");
  const std::string first = value("SELECT details FROM tasks WHERE id = 't1'");
  EXPECT_TRUE(first.starts_with("**Research**\n")) << first;
  EXPECT_NE(first.find("The boiler needs a new valve."), std::string::npos) << first;
  EXPECT_EQ(value("SELECT c.transcript || '|' || c.summary || '|' || m.input_kind FROM captures c "
                  "JOIN capture_local_meta m ON m.capture_id = c.id"),
            "Researched this task.|Added research to the task.|typed");
  EXPECT_EQ(changes(), 1);

  // The second query leaves the first block out, and both blocks stay.
  answer("Valves cost about 40 euros.");
  ASSERT_EQ(research_task(app.app, "t1"), "Added research to the task.");
  // Request 1 is the second search. Its query is the title alone, although the details now hold
  // the first block.
  EXPECT_EQ(user_message(1).get<std::string>(), "Fix the boiler");
  const std::string both = value("SELECT details FROM tasks WHERE id = 't1'");
  // The earlier details must survive byte for byte, with a blank line between the two blocks.
  EXPECT_TRUE(both.starts_with(first + "\n\n**Research**\n")) << both;
  EXPECT_EQ(value("SELECT COUNT(*) FROM captures"), "2");
}

TEST_F(ModelEdits, ResearchRefusalsWriteNothing) {
  EXPECT_EQ(research_task(app.app, "nope").error(), "Task not found");
  // An unknown task is refused before any request leaves.
  EXPECT_EQ(gateway.request_count(), 0u);

  answer(" [1] [2]\n ");
  EXPECT_EQ(research_task(app.app, "t1").error(), kNothingFound);

  // The task goes while the search runs.
  gateway.script({.body = FakeModelGateway::chat_answer("Found it."), .held = true});
  auto running = std::async(std::launch::async, [&] { return research_task(app.app, "t1"); });
  // The unusable answer above was request one, so this waits for the second. Once it has arrived
  // the task has been read, so the delete lands between the read and the write; an earlier delete
  // would give the plain "Task not found".
  gateway.wait_for_requests(2);
  sql("DELETE FROM tasks WHERE id = 't1'");
  gateway.release();
  EXPECT_EQ(running.get().error(), std::string(pipeline::kResearchChanged) + "t1");

  // The account changes while the search runs.
  sql("INSERT INTO tasks (id, project_id, title) VALUES ('t2', 'p1', 'Call the plumber')");
  gateway.script({.body = FakeModelGateway::chat_answer("Found it."), .held = true});
  auto switched = std::async(std::launch::async, [&] { return research_task(app.app, "t2"); });
  gateway.wait_for_requests(3);
  // Moving the generation on makes the stamp taken at the start stale, which stands for an account
  // change during the call.
  process_auth().generation.fetch_add(1);
  gateway.release();
  EXPECT_EQ(switched.get().error(), auth_coordinator::kAccountChanged);

  EXPECT_EQ(value("SELECT COUNT(*) FROM captures"), "0");
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 't2'"), "NULL");
  // None of the refusals may announce a change, since nothing was written.
  EXPECT_EQ(changes(), 0);

  app.state().api_key.set(std::nullopt);
  EXPECT_FALSE(research_task(app.app, "t2").has_value());
  // With no key the command fails before sending, so the count stays at three: the empty answer,
  // the deleted task and the changed account.
  EXPECT_EQ(gateway.request_count(), 3u);
}

// The note goes in after the first line break. Text without a break gets the note appended as a
// new second line.
TEST(ResearchFindings, TheRedoNoteIsTheSecondLine) {
  EXPECT_EQ(pipeline::with_redo_note("**Research**\nA\nB", "_redone_"), "**Research**\n_redone_\nA\nB");
  EXPECT_EQ(pipeline::with_redo_note("one line", "_redone_"), "one line\n_redone_");
}

std::string png_of(std::uint32_t side) {
  return images::encode_png(context_test_images::solid(side, side, 30, 60, 90)).value();
}

struct Enhance : ModelEdits {
  // Six images of sides 1..6, attached in that order.
  void attach_six() {
    // The side length doubles as the image's identity: it survives the JPEG step because such
    // small images are not resized, so a decoded width tells which attachment was sent.
    for (std::uint32_t side = 1; side <= 6; ++side) {
      std::string png = png_of(side);
      std::vector<std::uint8_t> bytes(png.begin(), png.end());
      auto added = app.state().store.with([&](store::Store& s) {
        return store::add_attachment(s, "t1", "shot" + std::to_string(side) + ".png", "image/png", bytes);
      });
      ASSERT_TRUE(added) << added.error();
      // Fixed times, 10:00:01 to 10:00:06, make the order independent of how fast the inserts run.
      // The format has room for one digit, so sides must stay below 10.
      sql("UPDATE attachments SET created_at = ?1 WHERE id = ?2", fmt::format("2025-01-01 10:00:0{}", side), *added);
    }
  }
};

TEST_F(Enhance, SendsTheFourNewestImagesAndCommitsTheOneUpdate) {
  attach_six();
  // The answer is fenced and leaves out details, priority and due date, so this covers both the
  // fence handling and the rule that a missing field keeps its value.
  answer("```json\n{\"title\": \"Replace the boiler valve\", \"summary\": \"Named the part.\"}\n```");
  ASSERT_EQ(enhance_task(app.app, "t1"), "Named the part.");

  const json::Value content = user_message(0);
  // One text part plus four images, although six are attached.
  ASSERT_EQ(content.size(), 5u);
  const std::string text = content[0]["text"].get<std::string>();
  EXPECT_NE(text.find("\n\nTASK:\n- title: Fix the boiler\n- details: (none)\n- priority: normal\n- status: open\n"
                      "- due_date: (none)\n\nThe user attached 4 image(s) to this task. Enrich the task from them."),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with("TODAY: ")) << text;
  std::vector<std::uint32_t> sides;
  for (std::size_t i = 1; i < content.size(); ++i) {
    const std::string url = content[i]["image_url"]["url"].get<std::string>();
    ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
    // 23 is the length of the "data:image/jpeg;base64," prefix, so what remains is the base64
    // alone.
    auto jpeg = context_test_images::from_base64(std::string_view(url).substr(23));
    ASSERT_TRUE(jpeg);
    sides.push_back(images::decode_image(*jpeg).value().width);
  }
  // Newest first; sides 2 and 1 are the oldest and are left out.
  EXPECT_EQ(sides, (std::vector<std::uint32_t>{6, 5, 4, 3}));
  auto body = json::parse(gateway.requests()[0].body).value();
  // Pins the length of the system prompt, so an edit that changes its size has to update this
  // number too.
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>().size(), 1329u);
  EXPECT_EQ(body["temperature"], 0.2);
  EXPECT_EQ(body["max_tokens"], 2000);

  EXPECT_EQ(value("SELECT title || '|' || priority FROM tasks WHERE id = 't1'"), "Replace the boiler valve|normal");
  EXPECT_EQ(value("SELECT c.transcript || '|' || m.input_kind FROM captures c "
                  "JOIN capture_local_meta m ON m.capture_id = c.id"), "Enhanced this task from its images.|image");
  EXPECT_EQ(changes(), 1);

  // An answer that keeps everything still records the capture.
  answer(R"({"title": null, "details": null, "priority": null, "due_date": null, "summary": null})");
  // With a null summary the fixed text is returned, and the title set by the first run stays.
  EXPECT_EQ(enhance_task(app.app, "t1"), kTaskEnriched);
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 't1'"), "Replace the boiler valve");
  EXPECT_EQ(value("SELECT COUNT(*) FROM captures"), "2");
}

TEST_F(Enhance, RefusalsBeforeAndAfterTheModel) {
  EXPECT_EQ(enhance_task(app.app, "nope").error(), "Task not found");
  EXPECT_EQ(enhance_task(app.app, "t1").error(), kNoImages);
  attach_six();
  // The newest image loses its bytes, so the command fails on the first one it loads, although
  // five others are readable.
  sql("UPDATE attachments SET bytes = NULL WHERE filename = 'shot6.png'");
  EXPECT_EQ(enhance_task(app.app, "t1").error(), "that file has not been downloaded to this device yet");
  EXPECT_EQ(gateway.request_count(), 0u);

  // With that row gone the remaining five images load, and the command gets as far as the model.
  sql("DELETE FROM attachments WHERE filename = 'shot6.png'");
  gateway.script({.body = FakeModelGateway::chat_answer(R"({"title": "Other"})"), .held = true});
  auto running = std::async(std::launch::async, [&] { return enhance_task(app.app, "t1"); });
  gateway.wait_for_requests(1);
  process_auth().generation.fetch_add(1);
  gateway.release();
  EXPECT_EQ(running.get().error(), auth_coordinator::kAccountChanged);

  // This run has a matching account, so the unparsable answer is what stops it.
  answer("not json");
  EXPECT_FALSE(enhance_task(app.app, "t1").has_value());
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 't1'"), "Fix the boiler");
  // Neither the stale account nor the unparsable answer may leave a capture behind.
  EXPECT_EQ(value("SELECT COUNT(*) FROM captures"), "0");
  EXPECT_EQ(changes(), 0);
}

}  // namespace model_edits_test
}  // namespace vantu::tasks
