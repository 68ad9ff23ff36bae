// The referent exchange and the outcome counts: the request's form, reading
// the answer, the deadline, the counts file and the hourly report, against
// the sync-service fake.
#include "app/capture/checks/referent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/capture/checks/referent_outcomes.h"
#include "app/capture/checks/referent_test_support.h"
#include "app/net/http_client.h"
#include "app/platform/fake/credential_store.h"
#include "app/settings/keychain.h"
#include "app/base/clock.h"
#include "app/base/logging.h"
#include "app/base/runtime.h"
#include "testing/temp_dir.h"

namespace vantu::referent {
namespace referent_test {

namespace ro = referent_outcomes;

// One task with a status and one without, so that both forms appear in the request.
const std::vector<ReferentCandidate> kOffered{{"t1", "Call the plumber", "todo"}, {"t2", "Pay rent", std::nullopt}};

TEST(ReferentRequest, KeysInOrderWithAndWithoutAPreviousTurn) {
  // Compared as text, not as parsed JSON, so the order of the members, the explicit nulls and the
  // lack of white space are all checked.
  EXPECT_EQ(json::dump(build_request("tick it off", std::nullopt, kOffered)),
            R"({"said":"tick it off","previous":{"they_said":null,"vantu_replied":null,"tasks_named":[]},)"
            R"("candidates":[{"id":"t1","title":"Call the plumber","status":"todo"},)"
            R"({"id":"t2","title":"Pay rent","status":null}]})");
  // The turn names its task by id and title, but the request's tasks_named carries the id alone.
  pipeline::PreviousTurn turn{"add the plumber", "Added it.", {{"t1", "Call the plumber"}}};
  EXPECT_EQ(json::dump(build_request("done", turn, {})),
            R"({"said":"done","previous":{"they_said":"add the plumber","vantu_replied":"Added it.",)"
            R"("tasks_named":["t1"]},"candidates":[]})");
}

// Each body is read against the same two offered tasks. A confidence that is not a number costs
// only the confidence, not the choice.
TEST(ReferentAnswer, OnlyAnOfferedIdIsAChoice) {
  logging::LogCapture logs;
  struct Case {
    std::string_view body;
    std::optional<ReferentChoice> choice;
  };
  const Case cases[] = {
      {R"({"choice":"t1","confidence":0.97})", ReferentChoice{"t1", 0.97}},
      {R"({"choice":"t2","confidence":1})", ReferentChoice{"t2", 1.0}},
      {R"({"choice":"t2","confidence":"high"})", ReferentChoice{"t2", std::nullopt}},
      {R"({"choice":"none","confidence":0.2})", std::nullopt},
      {R"({"choice":5})", std::nullopt},
      {R"(["t1"])", std::nullopt},
      {R"({"choice":"T1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_choice(*json::parse(c.body), kOffered), c.choice) << c.body;
  }
  // Just the "T1" body logs this: ids match byte for byte, so a different case is an id never
  // offered. "none", the number 5 and the array are turned down without a warning.
  EXPECT_EQ(logs.count("referent: answered with an id that was never offered - asking"), 1u);
  // The largest unsigned 64-bit integer must be read as a number too. A double cannot hold it
  // exactly, so both sides are rounded to the same value.
  EXPECT_EQ(read_confidence(*json::parse(R"({"confidence":18446744073709551615})")), 18446744073709551615.0);
}

TEST(ReferentOutcomes, BucketsClampAndNonNumbersGoWithoutConfidence) {
  testing::TempDir dir;
  ro::load_counts(dir.path());
  // By bucket: 0.19999 and -0.3 go to 0, 0.2 to 1, and 0.8, 1.0 and 7.0 to 4, which makes {2, 1,
  // 0, 0, 3}.
  for (double c : {0.2, 0.19999, 0.8, 1.0, -0.3, 7.0}) ro::record(ro::Outcome::Undecided, c);
  // NaN, infinity and no confidence at all make the three counted without confidence. The kind of
  // outcome is lost for them, so `acted` stays at zero.
  ro::record(ro::Outcome::Acted, std::nan(""));
  ro::record(ro::Outcome::Declined, std::numeric_limits<double>::infinity());
  ro::record(ro::Outcome::Declined, std::nullopt);
  ro::record_unavailable();
  auto saved = ro::current();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->counts.undecided, (ro::Buckets{2, 1, 0, 0, 3}));
  EXPECT_EQ(saved->counts.acted, ro::Buckets{});
  EXPECT_EQ(saved->counts.without_confidence, 3u);
  EXPECT_EQ(saved->counts.unavailable, 1u);

  // Every change is on disk, and comes back after a restart.
  std::ifstream in(dir.path() / "referent-outcomes.json");
  std::stringstream text;
  text << in.rdbuf();
  // Pins the file's exact text: a renamed or moved member would show here.
  EXPECT_EQ(text.str(),
            R"({"counts":{"acted":[0,0,0,0,0],"declined":[0,0,0,0,0],"undecided":[2,1,0,0,3],)"
            R"("unavailable":1,"without_confidence":3},"last_attempt_unix":null})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "referent-outcomes.json.tmp"));
  ro::forget_counts();
  ro::record_unavailable();  // nothing installed: nothing happens
  ro::load_counts(dir.path());
  // Equality with the copy taken earlier shows two things: the file gave everything back, and the
  // outcome recorded while nothing was installed reached neither memory nor disk.
  EXPECT_EQ(ro::current(), saved);
  ro::forget_counts();
}

TEST(ReferentOutcomes, AFileThatDoesNotReadIsZeroCounts) {
  // Complete but for `unavailable`, so the error has to name that member.
  EXPECT_EQ(ro::read_saved(R"({"counts":{"acted":[0,0,0,0,1],"declined":[0,0,0,0,0],"undecided":[0,0,0,0,0],)"
                           R"("without_confidence":0},"last_attempt_unix":5})")
                .error(),
            "missing field `unavailable`");
  EXPECT_FALSE(ro::read_saved(R"({"counts":{"acted":[0,0,0,0,0],"acted":[0,0,0,0,0]}})"));
  // An unknown member is no error, and both known ones may be absent at the top level.
  EXPECT_EQ(ro::read_saved(R"({"other":1})"), ro::Saved{});

  testing::TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // load_counts reads it. The 9 and the attempt time 5 are well formed, yet both must be gone
  // after the load.
  std::ofstream(dir.path() / "referent-outcomes.json")
      << R"({"counts":{"acted":[9,0,0,0,0],"declined":[0,0,0,0,0],"undecided":[0,0,0,0,0],"without_confidence":0},)"
         R"("last_attempt_unix":5})";
  ro::load_counts(dir.path());
  EXPECT_EQ(ro::current(), ro::Saved{});
  ro::forget_counts();
}

// Ends the whole process, because a future from std::async waits for its thread when destroyed: a
// test that merely failed would hang there for good.
[[noreturn]] void stop_reading_without_end(const char* what) {
  std::fprintf(stderr, "still reading %s after 20 s\n", what);
  std::abort();
}

// What stands at referent-outcomes.json or its former fixed temporary and is
// no file of ours: the counts start from zero with a line that says why, no
// FIFO is waited on, no device read, and the saves that follow leave it and
// what a link names as they were.
TEST(ReferentOutcomes, AFileThatIsNoFileOfOursIsNeitherReadNorWrittenThrough) {
  // Valid counts that differ from a fresh record, so reading them through a link or from another
  // user's file would show in current().
  const std::string counted =
      R"({"counts":{"acted":[9,0,0,0,0],"declined":[0,0,0,0,0],"undecided":[0,0,0,0,0],"unavailable":0,)"
      R"("without_confidence":0},"last_attempt_unix":5})";
  struct Case {
    const char* planted;
    const char* name;  // where it is planted
    // Returns whether the planting worked; a case that could not be set up fails at once and
    // proves nothing.
    std::function<bool(const std::filesystem::path& at, const std::filesystem::path& notes)> plant;
    const char* why;  // the line's reason, or none when the file is not read at all
  };
  // The cases keep pointers into this string, so it has to outlive them.
  const std::string link = "a symbolic link is in its place, which is neither followed nor changed";
  std::vector<Case> cases = {
      {"a FIFO", "referent-outcomes.json", [](auto& at, auto&) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "not a regular file"},
      {"a link to /dev/zero", "referent-outcomes.json", [](auto& at, auto&) { return ::symlink("/dev/zero", at.c_str()) == 0; },
       link.c_str()},
      {"a link to the user's notes", "referent-outcomes.json",
       [](auto& at, auto& notes) { return ::symlink(notes.c_str(), at.c_str()) == 0; }, link.c_str()},
      {"a link where the fixed temporary was", "referent-outcomes.json.tmp",
       [](auto& at, auto& notes) { return ::symlink(notes.c_str(), at.c_str()) == 0; }, nullptr},
  };
  // Giving a file to another user takes root, so this case is added only when the tests run as
  // root.
  if (::geteuid() == 0) {
    cases.push_back({"another user's counts", "referent-outcomes.json",
                     [&counted](auto& at, auto&) {
                       std::ofstream(at) << counted;
                       return ::chown(at.c_str(), 54321, 54321) == 0;
                     },
                     "it belongs to another user, so it is neither used nor changed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    testing::TempDir dir;
    logging::LogCapture log;
    const std::filesystem::path notes = dir.path() / "notes.txt", at = dir.path() / c.name;
    std::ofstream(notes) << counted;
    ASSERT_TRUE(c.plant(at, notes));
    // symlink_status looks at the link itself; status would follow it and report the type of its
    // target.
    const auto kind = std::filesystem::symlink_status(at).type();
    // Read only when regular: opening the FIFO would block here, and /dev/zero has no end.
    const std::string before = kind == std::filesystem::file_type::regular ? testing::slurp(at) : "";

    // Loaded on a thread of its own, so a reader that blocks shows up as a time-out and does not
    // stall the test.
    auto loading = std::async(std::launch::async, [&] { ro::load_counts(dir.path()); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Does not return from the test, as an ASSERT would: the stuck reader must first be
      // released, or the process ended. Opening the FIFO for writing and closing it again gives
      // its reader an end of file.
      ADD_FAILURE() << "the counts were still loading after 20 s";
      // A reader held on the FIFO is let go; one reading without end cannot be.
      if (kind != std::filesystem::file_type::fifo) stop_reading_without_end(c.planted);
      ::close(::open(at.c_str(), O_WRONLY | O_NONBLOCK));
    }
    loading.wait();
    EXPECT_EQ(ro::current(), ro::Saved{});
    const std::string line = fmt::format("referent: {} is not read ({}); the counts start from zero",
                                         (dir.path() / "referent-outcomes.json").string(), c.why ? c.why : "");
    // In the case of the temporary's name the counts file is simply missing, which load_counts
    // does not log, so no line is expected.
    EXPECT_EQ(log.count(line), c.why ? 1u : 0u) << line;
    ro::record_unavailable();  // saves
    // The save just tried must not have replaced what was planted: a link is still a link, a FIFO
    // still a FIFO.
    EXPECT_EQ(std::filesystem::symlink_status(at).type(), kind);
    // A write that followed the link would have changed the notes.
    EXPECT_EQ(testing::slurp(notes), counted);
    if (kind == std::filesystem::file_type::regular) {
      EXPECT_EQ(testing::slurp(at), before);
    }
    // Only the case without a reason leaves the counts file's own path free, so only there can the
    // save succeed; the others must log one failed save.
    const bool saved = c.why == nullptr;
    EXPECT_EQ(log.count("referent: the outcome counts could not be saved"), saved ? 0u : 1u);
    if (saved) {
      EXPECT_NE(testing::slurp(dir.path() / "referent-outcomes.json").find(R"("unavailable":1)"), std::string::npos);
    }
    ro::forget_counts();
  }
}

// Signs in against the fake service and installs an empty record for each test. Members are
// destroyed in reverse order, so the pool goes before the client, the directory and the service.
struct Service : ::testing::Test {
  std::shared_ptr<platform::fake::CredentialStore> credentials = std::make_shared<platform::fake::CredentialStore>();
  referent_test_support::ReferentService s;
  testing::TempDir dir;
  std::shared_ptr<net::HttpClient> http = std::make_shared<net::HttpClient>();
  lib::BlockingPool pool;
  logging::LogCapture logs;

  void SetUp() override {
    // The fake store is put in before signing in and taken out after the session is cleared, so it
    // covers the whole signed-in span.
    net::use_credential_store(credentials);
    s.sign_in();
    // Needed by the tests below: without an installed record current() is none, and they
    // dereference it.
    ro::load_counts(dir.path());
  }
  void TearDown() override {
    (void)firebase_auth::clear_session(process_auth());
    net::use_credential_store(nullptr);
  }

  std::optional<ReferentChoice> ask(std::chrono::milliseconds allowed = kDeadline) {
    return resolve(pool, http, "tick it off", std::nullopt, kOffered, allowed);
  }
  // Cuts each line before its closing counters. Those are process-wide, so their values depend on
  // the tests that ran earlier.
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (auto& line : logs.texts(kTarget))
      if (line.find(" - acted ") != std::string::npos) out.push_back(line.substr(0, line.find(" - acted ")));
    return out;
  }
};

TEST_F(Service, TheChoiceCarriesTheTokenAndTheBody) {
  s.answer(R"({"choice":"t2","confidence":0.5})");
  // 0.5 is far below kActFloor and still comes back: resolve does not apply the floor, it hands
  // the confidence on.
  EXPECT_EQ(ask(), (ReferentChoice{"t2", 0.5}));
  auto sent = s.fake.requests("POST /ai/referent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(*json::parse(sent[0].body), build_request("tick it off", std::nullopt, kOffered));
  EXPECT_TRUE(notes().empty());  // the organizer notes what it does with a choice
  EXPECT_EQ(ro::current()->counts, ro::Counts{});
}

TEST_F(Service, EveryFailureEndsInAskingAndIsCounted) {
  s.answer(R"({"choice":"none","confidence":0.2})");
  EXPECT_FALSE(ask());
  // A high confidence does not help an id that was not offered: it counts as undecided.
  s.answer(R"({"choice":"t9","confidence":0.99})");
  EXPECT_FALSE(ask());
  s.answer("oops", 500);
  EXPECT_FALSE(ask());
  s.answer("not json");
  EXPECT_FALSE(ask());
  auto n = notes();
  ASSERT_EQ(n.size(), 4u);
  // Only the start is compared, since the elapsed time that follows differs from run to run.
  EXPECT_TRUE(n[0].starts_with("referent: could not decide at 0.20 in ")) << n[0];
  EXPECT_TRUE(n[1].starts_with("referent: could not decide at 0.99 in ")) << n[1];
  EXPECT_TRUE(n[2].starts_with("referent: answered 500 Internal Server Error in ")) << n[2];
  EXPECT_TRUE(n[3].starts_with("referent: replied in a shape this does not know in ")) << n[3];
  auto counts = ro::current()->counts;
  // 0.2 falls in bucket 1 and 0.99 in bucket 4, as floor(4.95) is 4. The 500 and the unreadable
  // body carry no confidence and make the two unavailable.
  EXPECT_EQ(counts.undecided, (ro::Buckets{0, 1, 0, 0, 1}));
  EXPECT_EQ(counts.unavailable, 2u);
}

TEST_F(Service, ALateAnswerIsDroppedAtTheDeadline) {
  s.hold();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask(std::chrono::milliseconds(100)));
  // The bound is below the default kDeadline of 1.5 s, so passing it shows that the 100 ms given
  // here were what counted.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_TRUE(n[0].starts_with("referent: no answer before the deadline in ")) << n[0];
  EXPECT_EQ(ro::current()->counts.unavailable, 1u);
  // Releases the held answer before the fixture is torn down.
  s.let_go();
}

TEST_F(Service, SignedOutAsksNothingAndCountsNothing) {
  ASSERT_TRUE(firebase_auth::clear_session(process_auth()));
  EXPECT_FALSE(ask());
  EXPECT_EQ(s.asked(), 0u);
  EXPECT_TRUE(notes().empty());
  // Being signed out is told apart from a service that failed, which would have raised
  // `unavailable`.
  EXPECT_EQ(ro::current()->counts, ro::Counts{});
}

TEST_F(Service, TheReportSendsAtMostHourlyAndKeepsWhatItWasNotToldOf) {
  lib::FakeClock clock;
  auto reports = [&] { return s.fake.requests("POST /ai/referent-outcomes").size(); };
  ro::send_report(http, clock);
  EXPECT_EQ(reports(), 0u);  // nothing to report
  // With all counts at zero the claim is turned down before it stamps a time, so the first real
  // report is not held back for an hour.
  EXPECT_EQ(ro::current()->last_attempt_unix, std::nullopt);

  ro::record(ro::Outcome::Acted, 0.99);
  // 200 is a success in HTTP but not the 204 that send_report requires, so the counts must survive
  // it.
  s.fake.fail("POST /ai/referent-outcomes", 200, "{}");
  ro::send_report(http, clock);
  ASSERT_EQ(reports(), 1u);
  EXPECT_EQ(logs.count("referent: the outcome report was not accepted (200); keeping the counts"), 1u);
  EXPECT_EQ(ro::current()->counts.acted, (ro::Buckets{0, 0, 0, 0, 1}));

  // The refused report started the hour as well: 3599 s later is too soon, and the one second
  // added below makes exactly 3600, which is enough.
  clock.advance(std::chrono::seconds(3599));
  ro::send_report(http, clock);
  EXPECT_EQ(reports(), 1u);

  clock.advance(std::chrono::seconds(1));
  // Records three outcomes while the report is under way. Each takes the record's mutex, so this
  // also relies on send_report not holding it during the exchange.
  s.fake.before_answer("POST /ai/referent-outcomes", [] {
    for (int i = 0; i < 3; ++i) ro::record_unavailable();
  });
  ro::send_report(http, clock);
  auto sent = s.fake.requests("POST /ai/referent-outcomes");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("authorization"), "Bearer token-u1");
  // The body is the snapshot taken before sending, so it says 0 unavailable although three were
  // recorded before the answer.
  EXPECT_EQ(sent[1].body, R"({"acted":[0,0,0,0,1],"declined":[0,0,0,0,0],"undecided":[0,0,0,0,0],)"
                          R"("unavailable":0,"without_confidence":0})");
  ro::Counts left;
  left.unavailable = 3;
  // The acknowledged `acted` goes from 1 to 0, while the three late ones stay, since the snapshot
  // had none to take away.
  EXPECT_EQ(ro::current()->counts, left);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  // The stamp is that of the second attempt; the clock has not moved since.
  EXPECT_EQ(ro::current()->last_attempt_unix, static_cast<std::uint64_t>(now));
}

}  // namespace referent_test
}  // namespace vantu::referent
