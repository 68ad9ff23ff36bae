// The main road end to end: espeak-ng's words through the real recorder, WAV
// writer, speech-to-text and organizer call against the fake gateway, into
// one committed capture; and its questions, cancels, failures and refusals.
#include "app/capture/commands/organizer.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/capture/apply/commit_step.h"
#include "app/capture/apply/timings.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/accounts/coordinator.h"
#include "app/settings/keychain.h"
#include "app/rules/snapshot.h"
#include "core/store/projects.h"
#include "testing/capture_test_fixture.h"
#include "testing/fake_identity.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_builtin.h"

namespace vantu::pipeline {
namespace organizer_test {

using testing::FakeIdentity;
using testing::FakeModelGateway;

// The synthetic speech, the fake transcript and the stored row are all built from or compared with
// these words.
constexpr std::string_view kWords = "Add buy milk to my groceries list";
// The action refers to its project by name only, so the fixtures create "Groceries" before the
// model answers.
constexpr std::string_view kAnswer =
    R"({"actions":[{"type":"create_task","title":"Buy milk","project":"Groceries"}],"summary":"Added Buy milk to Groceries."})";
// The id "q1" must not reach the widget, where the run numbers its questions itself.
constexpr std::string_view kQuestion =
    R"({"actions":[],"clarifications":[{"id":"q1","question":"Which list should this go on?","options":["Groceries","Errands"]}]})";

// Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With held set, the gateway keeps the request open until release is called, which gives a test
// time to cancel in the middle of it.
FakeModelGateway::Answer transcript_answer(bool held = false) {
  return {.status = 200, .body = json::dump(json::Value{{"text", kWords}}), .held = held};
}
FakeModelGateway::Answer chat(std::string_view content, bool held = false) {
  return {.status = 200, .body = FakeModelGateway::chat_answer(content), .held = held};
}

// Speaks the words into a WAV file, creates the project and feeds the sound to the recorder, so a
// test body starts with a recording that only needs confirming.
struct Road : testing::CaptureTest {
  // The initializer can use the harness because the base class is constructed before this member.
  std::filesystem::path wav = h.test().dir.path() / "spoken.wav";

  void SetUp() override {
    auto spoken = testing::speak_to_wav(std::string(kWords), wav);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // sound.
    ASSERT_TRUE(spoken) << spoken.error();
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Groceries", created).value());
    auto recorded = h.record(wav);
    ASSERT_TRUE(recorded) << recorded.error();
  }

  // A missing file reads as no lines, which the callers' size checks then report.
  std::vector<std::string> timings_lines() {
    std::vector<std::string> lines;
    std::ifstream in(h.state().data_dir / "timings.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool busy() { return h.state().capture_busy.load(); }
};

TEST_F(Road, ASpokenSentenceBecomesOneCommittedTask) {
  // Scripted in the order of the requests: the transcription comes first, the chat second.
  h.gateway.script(transcript_answer());
  h.gateway.script(chat(kAnswer));
  h.confirm_and_wait();

  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title='Buy milk' AND origin='voice' AND project_id="
                  "(SELECT id FROM projects WHERE name='Groceries')"),
            1);
  // The query above finds the expected task; this total shows that no other task was made along
  // with it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 1);
  EXPECT_EQ(text("SELECT transcript FROM captures"), std::string(kWords));
  EXPECT_EQ(text("SELECT summary FROM captures"), "Added Buy milk to Groceries.");
  EXPECT_EQ(count("SELECT db_ms FROM captures"), 0);
  auto actions = json::Value::parse(*text("SELECT actions_json FROM captures"));
  ASSERT_EQ(actions.size(), 1u);
  // Ties the saved action to its result: the id it carries is that of the task row.
  EXPECT_EQ(actions[0]["created_id"].get<std::string>(), text("SELECT id FROM tasks").value_or(""));
  EXPECT_EQ(text("SELECT platform || '/' || input_kind FROM capture_local_meta"), "linux/voice");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_capture_links"), 1);
  // The row saved before the model call is gone once the capture has landed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 0);
  EXPECT_FALSE(busy());

  // The kept audio is the 16 kHz copy of espeak-ng's 22050 Hz sound.
  std::string spoken = read_file(wav);
  // A 44-byte header is followed by two bytes for each sample, so a file of 44144 bytes holds
  // 22050 samples, one second of sound.
  std::size_t n = (spoken.size() - 44) / 2;
  // The lambda gives up the store's lock as soon as the blob has been read.
  auto kept = [&] {
    auto db = h.state().store.lock();
    return store::query_row(*db, "SELECT audio_wav FROM captures", [](const store::Row& r) { return r.blob(0); });
  }();
  ASSERT_TRUE(kept);
  // The divisor is 22050 / 16000. One second of 22050 samples becomes 16000, so the kept audio
  // would be 44 + 32000 = 32044 bytes; the cast drops any part of a sample.
  EXPECT_EQ(kept->size(), 44 + 2 * static_cast<std::size_t>(n / 1.378125));
  // These four header bytes hold the sample rate, lowest byte first: 0x3e80 is 16000. The explicit
  // length keeps the two zero bytes, at which a plain C string would end.
  EXPECT_EQ(std::string(kept->begin() + 24, kept->begin() + 28), std::string("\x80\x3e\x00\x00", 4));

  // The upload: the WAV's samples exactly espeak-ng's, the model, the hint.
  auto requests = h.gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/audio/transcriptions");
  std::vector<std::string> names;
  for (const auto& part : requests[0].parts) names.push_back(part.name);
  EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "prompt"}));
  // Headers are skipped on both sides, since only the samples have to match. The upload keeps the
  // recorded rate, unlike the stored copy checked above.
  EXPECT_EQ(requests[0].parts[0].bytes.substr(44), spoken.substr(44));
  EXPECT_EQ(requests[0].parts[1].bytes, "openai/whisper-1");
  EXPECT_EQ(requests[0].parts[2].bytes, "Names that may appear (use these exact spellings): Groceries.");
  EXPECT_EQ(requests[1].path, "/chat/completions");

  auto events = h.event_names();
  // Other events are filtered out, so the check fixes just the order of these: the store change is
  // announced before the done card appears.
  std::vector<std::string> main_road;
  for (const auto& e : events)
    if (e == "store-changed" || e.starts_with("widget-state:processing") || e == "widget-state:done")
      main_road.push_back(e);
  EXPECT_EQ(main_road, (std::vector<std::string>{"widget-state:processing", "widget-state:processing",
                                                  "store-changed", "widget-state:done"}));
  auto states = h.widget_states();
  std::vector<json::Value> processing;
  json::Value card;
  for (auto& [state, payload] : states) {
    if (state == "processing") processing.push_back(payload);
    if (state == "done") card = payload;
  }
  ASSERT_EQ(processing.size(), 2u);
  EXPECT_EQ(processing[0], (json::Value{{"stage", "transcribing"}}));
  EXPECT_EQ(processing[1], (json::Value{{"stage", "organizing"}, {"transcript", kWords}}));
  EXPECT_EQ(card["summary"], "Added Buy milk to Groceries.");
  EXPECT_EQ(card["applied"]["tasks_created"].size(), 1u);

  auto lines = timings_lines();
  ASSERT_EQ(lines.size(), 1u);
  auto line = json::Value::parse(lines[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  // The expected list is not alphabetical, so this also fixes the order in which the keys are
  // written.
  EXPECT_EQ(keys, (std::vector<std::string>{"ts", "stt_ms", "llm_ms", "db_ms", "total_ms", "stt_audio_s",
                                             "stt_cost_usd", "transcript_chars", "had_clip_text", "had_clip_image"}));
  // The line on disk and the timings on the card must be the same record.
  EXPECT_EQ(line, card["timings"]);
  EXPECT_EQ(line["transcript_chars"], kWords.size());
}

TEST_F(Road, AQuestionWaitsAndTheAnswerCommitsOnce) {
  h.gateway.script(transcript_answer());
  h.gateway.script(chat(kQuestion));
  h.confirm_and_wait();

  auto states = h.widget_states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().first, "clarify");
  EXPECT_EQ(states.back().second["clarifications"][0]["id"], "ask-0");
  auto waiting = h.state().awaiting.copy();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->payload.clarifications.size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  // Shows the second save in run_organizer: the row written before the run did not have the
  // question yet.
  EXPECT_NE(text("SELECT payload FROM capture_recovery")->find("Which list should this go on?"), std::string::npos);

  // Taking the payload empties the slot. run_organizer looks there for this capture's id after the
  // run, so an old entry left behind could pass for a new question.
  auto payload = capture_recovery::clone_pending(h.state().awaiting.take()->payload);
  // The reply travels as a pair of question and answer, and the question itself is removed from
  // the open ones.
  payload.answers.emplace_back("Which list should this go on?", "Groceries");
  payload.clarifications.clear();
  h.gateway.script(chat(kAnswer));
  auto outcome = run_organizer(std::move(payload), h.app());
  ASSERT_TRUE(outcome) << outcome.error();

  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 1);
  EXPECT_EQ(text("SELECT answers_json FROM captures"), R"([["Which list should this go on?","Groceries"]])");
  auto requests = h.gateway.requests();
  // One transcription, the chat that led to the question, and the chat that carries its answer.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].body.find("Groceries"), std::string::npos);
  // Neither the spoken words nor the project's name contain this text, so it shows that the
  // answered question was sent along.
  EXPECT_NE(requests[2].body.find("Which list should this go on?"), std::string::npos);
}

TEST_F(Road, CancelledWhileTranscribingLeavesNothing) {
  // The transcription stays open, so the cancel falls before there are any words to save for
  // recovery.
  h.gateway.script(transcript_answer(true));
  auto done = h.confirm();
  // Without this wait the cancel could come before the upload has started, which would test a
  // different moment.
  h.gateway.wait_for_requests(1);
  h.cancel();
  // Released after the cancel, so the answer arrives for a capture that is no longer current.
  h.gateway.release();
  done.wait();

  for (auto table : {"captures", "capture_recovery", "tasks", "capture_local_meta"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  auto states = h.widget_states();
  ASSERT_FALSE(states.empty());
  // Nothing is shown after the transcribing stage: no organizing stage, no card and no error.
  EXPECT_EQ(states.back().first, "processing");
  EXPECT_EQ(states.back().second, (json::Value{{"stage", "transcribing"}}));
}

TEST_F(Road, CancelledWhileOrganizingKeepsOnlyTheRecoveryRow) {
  h.gateway.script(transcript_answer());
  h.gateway.script(chat(kAnswer, true));
  auto done = h.confirm();
  // The second request is the chat, so by now the transcription has finished and run_organizer has
  // saved the payload.
  h.gateway.wait_for_requests(2);
  h.cancel();
  h.gateway.release();
  done.wait();

  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_local_meta"), 0);
  // The row was written before the model call and outlives the cancel, so the words are not lost.
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);
  // A superseded capture ends quietly, so the late answer must produce neither a card nor an
  // error.
  for (const auto& [state, payload] : h.widget_states()) {
    EXPECT_NE(state, "done");
    EXPECT_NE(state, "error");
  }
}

TEST_F(Road, AFailedModelCallStaysInRecovery) {
  h.gateway.script(transcript_answer());
  // Set as the default instead of scripted once, so a repeated request would get the same 500.
  h.gateway.set_default({.status = 500, .body = "upstream down"});
  h.confirm_and_wait();

  auto error = text("SELECT error FROM capture_recovery");
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
  EXPECT_NE(text("SELECT payload FROM capture_recovery")->find(kWords), std::string::npos);
  auto states = h.widget_states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().first, "error");
  // The widget has to show the very sentence that the recovery row records.
  EXPECT_EQ(states.back().second, (json::Value{{"message", *error}}));
  EXPECT_FALSE(busy());
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
}

// No own key, and right after start only the stored refresh token: the
// organizer's requests go to the service's AI gateway with an id token the
// capture refreshed itself, and again with a new one once it has expired.
struct ServiceRoute : testing::CaptureTest {
  testing::FakeIdentity identity;
  // The chosen sync service answers the account's rules; the AI gateway
  // follows the built-in address.
  testing::FakeSyncService service;
  // Members are built in the order they are declared, so the servers stand before the overrides
  // that read their addresses and are destroyed after them.
  testing::FakeSyncHttp sync{service};
  testing::ScopedEnv chosen{"VANTU_SYNC_URL", sync.base_url().c_str()};
  testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", h.gateway.base_url().c_str()};
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-web-key"};
  testing::ScopedEnv token_url{"VANTU_SECURE_TOKEN_URL", identity.base_url().c_str()};

  void SetUp() override {
    // Both id tokens belong to the same account, so swapping one for the other does not look like
    // a change of account.
    sync.add_account("fresh-1", "u1");
    sync.add_account("fresh-2", "u1");
    h.state().api_key.set(std::nullopt);
    // The coordinator is shared by the whole process, so a session left by another test is cleared
    // here, and this one's is cleared in TearDown.
    ASSERT_TRUE(firebase_auth::clear_session(process_auth()));
    ASSERT_TRUE(net::keychain_set(net::firebase_refresh_entry(), "refresh-u1"));
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Groceries", created).value());
  }
  void TearDown() override { (void)firebase_auth::clear_session(process_auth()); }

  // Calls run_capture directly with the generation read at that moment, so the capture counts as
  // current. It returns once the capture is over, which lets the test change the session between
  // two calls.
  void typed(std::string_view words, std::string_view answer) {
    h.gateway.script(chat(answer));
    auto done = run_capture(CaptureInput{}, std::chrono::steady_clock::now(), words, h.app(),
                            h.state().capture_generation.load());
    ASSERT_TRUE(done) << done.error();
  }
};

TEST_F(ServiceRoute, TheGatewayGetsAFreshIdTokenAndANewOneAfterExpiry) {
  // One token answer for each expected refresh: the first capture gets "fresh-1", the second
  // "fresh-2".
  identity.script({200, FakeIdentity::token_answer("fresh-1", "refresh-u1-2", "3600", "u1")});
  identity.script({200, FakeIdentity::token_answer("fresh-2", "refresh-u1-3", "3600", "u1")});
  typed(kWords, kAnswer);
  {
    AuthCoordinator& auth = process_auth();
    // The session is changed under its lock, and the block ends before the next capture, which
    // needs the session itself.
    SessionLock lock(auth);
    ASSERT_TRUE(auth.session);
    // One second in the past by the coordinator's own clock makes the token expired without
    // waiting out its 3600 seconds.
    auth.session->expires_at = auth.clock() - std::chrono::seconds(1);
  }
  typed("Add buy bread to my groceries list",
        R"({"actions":[{"type":"create_task","title":"Buy bread","project":"Groceries"}],"summary":"Added."})");

  std::vector<FakeModelGateway::Request> requests;
  // On this route the chat path starts with /ai, unlike the road with an own key; requests to
  // other paths are skipped.
  for (auto& request : h.gateway.requests())
    if (request.path == "/ai/chat/completions") requests.push_back(std::move(request));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer fresh-1");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer fresh-2");
  // Exactly one refresh per capture: the token is reused for as long as it is valid.
  EXPECT_EQ(identity.token_request_count(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 2);
}

// A payload as the chain leaves it: saved for recovery with a held answer.
struct Held : Road {
  capture_recovery::Pending payload() {
    // The recording made in Road's SetUp is taken out, as this payload is built by hand and not
    // from the sound.
    h.state().recorder.take();
    auto p = h.payload(kWords);
    auto answer = prompt::llm_response_from_json(kAnswer);
    // The function returns a value, and gtest's fatal ASSERT macros work only in functions
    // returning void.
    EXPECT_TRUE(answer) << answer.error();
    p.held_answer = *answer;
    h.store(p);
    return p;
  }
};

TEST_F(Held, AHeldAnswerSendsNoRequestAndRecordsNoModelTime) {
  auto outcome = run_organizer(payload(), h.app());
  ASSERT_TRUE(outcome) << outcome.error();
  // Shows that the held answer ends the answer step before a model request is made.
  EXPECT_EQ(h.gateway.request_count(), 0u);
  EXPECT_EQ(count("SELECT llm_ms FROM captures"), 0);
  auto lines = timings_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::Value::parse(lines[0])["llm_ms"], 0);
}

TEST_F(Held, TheCommitRefusesWhatMayNotLand) {
  auto p = payload();
  auto answer = *p.held_answer;
  store::CaptureInput input{.transcript = p.transcript, .summary = answer.summary};
  // With requires_recovery_row set, the commit depends on the row that payload() has stored.
  store::CaptureMeta meta{.capture_id = p.capture_id, .platform = "linux", .input_kind = "voice",
                          .owner_id = std::nullopt, .created_at = p.created_at, .requires_recovery_row = true};
  CaptureCancelCheck check{h.state(), p.account, p.gen};

  // Each attempt takes the store's lock and then the commit lock, and gives both up on return. The
  // captures are by reference, so a later change to meta reaches the next attempt.
  auto commit = [&](const store::CommitChecks& checks) {
    auto db = h.state().store.lock();
    auto lock = lock_commit();
    return store::commit_capture(*db, answer.actions, input, store::TaskOrigin::Voice, meta, checks);
  };
  // The generation moves once the first check has passed.
  auto checks = commit_checks(check);
  // A copy of the checks with after_begin wrapped: the real check runs and passes, then the
  // generation moves, as if the user had cancelled inside the transaction. A later check has to
  // notice it.
  auto moving = checks;
  moving.after_begin = [&]() {
    auto passed = checks.after_begin();
    h.state().capture_generation.fetch_add(1);
    return passed;
  };
  auto cancelled = commit(moving);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Capture cancelled.");
  // The refused commit leaves no capture and no task, while the recovery row stays for another
  // try.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_recovery"), 1);

  // Taking over the moved generation makes the capture current again, so the next attempt can
  // land.
  check.generation = h.state().capture_generation.load();
  ASSERT_TRUE(commit(commit_checks(check)));
  // The same id a second time is refused because its capture already exists.
  auto again = commit(commit_checks(check));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "This saved capture was already applied.");

  // This id has neither a capture nor a recovery row, which leads to a different refusal from the
  // repeat above.
  meta.capture_id = "01JTESTCAPTURE0000000000001";
  auto discarded = commit(commit_checks(check));
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error(), "This saved capture was discarded or already applied.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 1);
}

TEST(Timings, TheRecordCountsBytesAndNeverGoesBeforeTheEpoch) {
  capture_recovery::Pending p;
  // The accented letter takes two bytes in UTF-8, so four letters are counted as 5.
  p.transcript = "caf\xc3\xa9";
  // JSON has no form for NaN, so the seconds and the cost derived from them are written as null.
  p.stt_audio_seconds = std::nan("");
  // Present but empty still gives had_clip_text true: the field tells whether there was a text,
  // not whether it had content.
  p.clip_text = "";
  p.started = std::chrono::steady_clock::now();
  // The wall clock stands five seconds before the epoch and is raised to "unix:0". The total comes
  // from the steady clock instead: 1500 ms after the start gives 1500.
  TimingsFigures figures{.llm_ms = 7, .db_ms = 3,
                         .now = std::chrono::system_clock::time_point(std::chrono::seconds(-5)),
                         .mono_now = p.started + std::chrono::milliseconds(1500)};
  auto record = timings_record(p, figures);
  EXPECT_EQ(json::dump(record),
            R"({"ts":"unix:0","stt_ms":0,"llm_ms":7,"db_ms":3,"total_ms":1500,"stt_audio_s":null,)"
            R"("stt_cost_usd":null,"transcript_chars":5,"had_clip_text":true,"had_clip_image":false})");
}

TEST(Timings, LinesOfTwoCapturesNeverInterleave) {
  testing::TempDir dir;
  // A long line makes it more likely that a write done in pieces would show up as mixed text.
  json::Value long_line = json::Value{{"ts", std::string(6000, 'x')}};
  auto write = [&] {
    for (int i = 0; i < 200; ++i) append_timings(dir.path(), long_line);
  };
  std::thread a(write), b(write);
  a.join();
  b.join();
  std::ifstream in(dir.path() / "timings.jsonl");
  int lines = 0;
  // Two threads write 200 lines each. A line broken by the other thread would fail to parse or
  // differ, and a lost one would bring the count below 400.
  for (std::string line; std::getline(in, line); ++lines) ASSERT_EQ(json::Value::parse(line), long_line);
  EXPECT_EQ(lines, 400);

  append_timings(dir.path() / "missing" / "folder", long_line);  // only a warning
}

// Only the user may read the timings, whatever the umask; a file an older
// version left readable to others is tightened at the next line.
TEST(Timings, TheFileIsTheUsersAlone) {
  testing::TempDir dir;
  // A mask of 0022 would normally leave a new file at 0644, so finding 0600 shows that the mode is
  // set on purpose. The mask applies to the whole process and is therefore put back at the end.
  const mode_t old_mask = ::umask(0022);
  append_timings(dir.path(), json::Value{{"ts", "a"}});
  const auto path = dir.path() / "timings.jsonl";
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  append_timings(dir.path(), json::Value{{"ts", "b"}});
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  ::umask(old_mask);
}

}  // namespace organizer_test
}  // namespace vantu::pipeline
