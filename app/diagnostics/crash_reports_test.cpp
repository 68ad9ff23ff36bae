#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>
#include <map>
#include <optional>
#include <string>

#include "app/diagnostics/crash_record.h"
#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/monitoring.h"
#include "app/diagnostics/report_address.h"
#include "app/diagnostics/report_client.h"
#include "testing/fake_crash_receiver.h"
#include "testing/temp_dir.h"

namespace vantu::monitoring {
namespace crash_reports_test {
namespace {

TEST(ReportAddress, AcceptsOnlyTheExactForm) {
  auto address = parse_report_address(" https://abc123@crash.test/42\n");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->public_key, "abc123");
  EXPECT_EQ(address->host, "crash.test");
  EXPECT_EQ(envelope_url(*address), "https://crash.test/api/42/envelope/");
  EXPECT_EQ(auth_header(*address, "1.0.74"), "Sentry sentry_version=7, sentry_key=abc123, sentry_client=vantu-crash/1.0.74");
  for (const char* refused : {"https://abc123@crash.test:443/42", "http://abc123@crash.test/42",
                              "https://abc123@crash.test/api/42", "https://abc123@crash.test/4x",
                              "https://abc123@crash.test/42/", "https://abc123:secret@crash.test/42",
                              "https://crash.test/42", "https://abc123@crash.test/\u0664\u0662", "", "   "}) {
    EXPECT_FALSE(parse_report_address(refused)) << refused;
  }
}

TEST(CrashRecordReader, ReadsWhatTheHandlerWritesAndRefusesTheRest) {
  auto record = read_crash_record("vantu crash record 1\nsignal 11\nversion 1.0.74\nframe 0x10\nframe 0xff\nframe 0x1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->signal, 11);
  EXPECT_EQ(record->version, "1.0.74");
  EXPECT_EQ(record->frames, (std::vector<std::uint64_t>{0x10, 0xff}));  // the cut line is left out
  for (const char* refused : {"", "vantu crash record 2\nsignal 11\nversion 1\n", "vantu crash record 1\nsignal 0\nversion 1\n",
                              "vantu crash record 1\nsignal 11\n", "vantu crash record 1\nsignal 11\nversion a b\n",
                              "vantu crash record 1\nsignal 11\nversion 1\nframe 12\n",
                              "vantu crash record 1\nsignal 11\nversion 1\nname x\n"}) {
    EXPECT_FALSE(read_crash_record(refused)) << refused;
  }
  auto event = crash_record_event(*record);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "vantu-desktop@1.0.74");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_EQ(event["exception"]["values"][0]["stacktrace"]["frames"][0]["instruction_addr"], "0xff");
}

// The child programs' runs. Each is a fresh start of the program, so the
// set-once state of crash reporting begins empty, as it does for a user.
// A child is this test program started again (a fork of a process with
// server threads could inherit a lock held mid-way).
constexpr const char* kChildVar = "VANTU_TEST_CRASH_CHILD";

// What a start of the program does, towards the fake ingest named by the
// child's environment.
void start_child(const char* address) {
  set_transport_options({std::getenv("VANTU_TEST_CRASH_CA"), {std::getenv("VANTU_TEST_CRASH_ROUTE")}});
  set_store_path(std::filesystem::path(std::getenv("VANTU_TEST_CRASH_DATA")) / "vantu.db");
  set_report_address(std::string(address));
  (void)init_crash_reports();
}

int child_self_test() {
  start_child(" https://abc123@crash.test/42\n");
  if (!crash_reports_started()) return 1;
  flush_reports(std::chrono::seconds(10));
  stop_crash_reports();
  if (take_self_test_request()) return 2;  // switched off before the page asked
  (void)init_crash_reports();
  if (take_self_test_request()) return 3;  // no second self-test in a run
  flush_reports(std::chrono::seconds(10));
  return 0;
}

int child_request_and_problem() {
  start_child("https://abc123@crash.test/7");
  if (!take_self_test_request() || take_self_test_request()) return 1;
  report_problem("updates unavailable", "no endpoint");
  flush_reports(std::chrono::seconds(10));
  return 0;
}

int child_refused_address() {
  start_child("https://abc123@crash.test:443/42");
  if (crash_reports_started()) return 1;
  report_problem("x", "y");
  return 0;
}

int child_no_self_test() {
  start_child("https://abc123@crash.test/42");
  if (!crash_reports_started() || take_self_test_request()) return 1;
  flush_reports(std::chrono::seconds(10));
  return 0;
}

int child_off() {
  start_child("https://abc123@crash.test/42");
  remember_text("buy milk tomorrow");
  auto client = current_client();
  stop_crash_reports();
  if (!recent_texts().empty()) return 1;
  remember_text("not kept");
  if (!recent_texts().empty()) return 2;
  // The old client, still alive, drops what comes now.
  client->capture_message("late", "error");
  return client->flush(std::chrono::seconds(2)) ? 0 : 3;
}

int child_segfault() {
  start_child("https://abc123@crash.test/42");
  ::raise(SIGSEGV);
  return 0;
}

// A link planted at the record's name once the run is under way, then a crash.
int child_segfault_over_link() {
  start_child("https://abc123@crash.test/42");
  const std::filesystem::path data = std::getenv("VANTU_TEST_CRASH_DATA");
  std::filesystem::create_symlink(data / "notes.txt", data / kCrashRecordFile);
  ::raise(SIGSEGV);
  return 0;
}

int child_next_start() {
  start_child("https://abc123@crash.test/42");
  flush_reports(std::chrono::seconds(10));
  return 0;
}

const std::map<std::string, int (*)()>& child_runs() {
  static const std::map<std::string, int (*)()> runs = {
      {"self_test", child_self_test},   {"request_and_problem", child_request_and_problem},
      {"refused", child_refused_address}, {"no_self_test", child_no_self_test},
      {"off", child_off},               {"segfault", child_segfault},
      {"segfault_over_link", child_segfault_over_link}, {"next_start", child_next_start}};
  return runs;
}

// Only a child started by the tests below runs anything here.
TEST(CrashReportsChild, Run) {
  const char* run = std::getenv(kChildVar);
  if (run == nullptr) return;
  auto it = child_runs().find(run);
  _exit(it == child_runs().end() ? 97 : it->second());
}

struct CrashReports : ::testing::Test {
  testing::FakeCrashReceiver receiver;
  testing::TempDir data;

  // Starts the child run `name` with `self_test` as VANTU_SENTRY_TEST (none:
  // unset) and answers its exit code, or minus the signal that ended it.
  int run_child(const std::string& name, const char* self_test = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!entry.starts_with("VANTU_SENTRY_TEST=") && !entry.starts_with("VANTU_TEST_CRASH")) env.emplace_back(entry);
    }
    env.push_back(std::string(kChildVar) + "=" + name);
    env.push_back("VANTU_TEST_CRASH_CA=" + receiver.ca_file());
    env.push_back("VANTU_TEST_CRASH_ROUTE=" + receiver.connect_to());
    env.push_back("VANTU_TEST_CRASH_DATA=" + data.path().string());
    if (self_test != nullptr) env.push_back(std::string("VANTU_SENTRY_TEST=") + self_test);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CrashReportsChild.Run";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 96;
    // Bounded, so a child held on a file fails its test by name.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the child run " << name << " was still running after 60 s";
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return 95;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  }
};

TEST_F(CrashReports, TheSelfTestArrivesOnceScrubbed) {
  ASSERT_EQ(run_child("self_test", "1"), 0);
  ASSERT_TRUE(receiver.wait_for(1));
  auto envelopes = receiver.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  const auto& got = envelopes[0];
  EXPECT_EQ(got.path, "/api/42/envelope/");
  EXPECT_NE(got.auth.find("sentry_key=abc123"), std::string::npos) << got.auth;
  const json::Value& event = got.event;
  ASSERT_TRUE(event.is_object()) << got.body;
  EXPECT_EQ(event["tags"], (json::Value{{"sentry_test", "1"}}));
  EXPECT_EQ(event["user"], (json::Value{{"ip_address", "0.0.0.0"}}));
  EXPECT_EQ(event["release"], "vantu-desktop@1.0.74");
  EXPECT_EQ(event["environment"], "production");
  for (const char* absent : {"breadcrumbs", "server_name", "request", "extra", "modules"})
    EXPECT_FALSE(event.contains(absent)) << absent;
  const std::string value = event["exception"]["values"][0]["value"];
  for (const char* probe : {"Call the dentist", "3f9a1c7e5b2d4f6a8c0e1b", "dan.probe@example.com", "01J9ZX3K8Q", "a1b2c3"})
    EXPECT_EQ(value.find(probe), std::string::npos) << value;
  for (const char* mark : {"[redacted]", "Bearer [REDACTED:token]", "[email]", "/v1/tasks/:id"})
    EXPECT_NE(value.find(mark), std::string::npos) << value;
  EXPECT_TRUE(event["contexts"].contains("os"));
  EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
}

TEST_F(CrashReports, TheRequestIsAnsweredOnceAndProblemsGoOutAsMessages) {
  ASSERT_EQ(run_child("request_and_problem", "1"), 0);
  ASSERT_TRUE(receiver.wait_for(2));
  EXPECT_EQ(receiver.envelopes()[1].event["message"], "updates unavailable: no endpoint");
}

TEST_F(CrashReports, NoClientForARefusedAddressOrAnOtherSelfTestValue) {
  EXPECT_EQ(run_child("refused", "1"), 0);
  for (const char* other : {" 1", "true", "yes"}) EXPECT_EQ(run_child("no_self_test", other), 0) << other;
  EXPECT_TRUE(receiver.envelopes().empty());
}

TEST_F(CrashReports, OffDropsTheNextEventAndForgetsTranscripts) {
  EXPECT_EQ(run_child("off"), 0);
  EXPECT_TRUE(receiver.envelopes().empty());
}

TEST_F(CrashReports, ASegfaultIsReportedAtTheNextStart) {
  ASSERT_EQ(run_child("segfault"), -SIGSEGV);
  ASSERT_TRUE(std::filesystem::exists(data.path() / kCrashRecordFile));
  EXPECT_TRUE(receiver.envelopes().empty());
  ASSERT_EQ(run_child("next_start"), 0);
  ASSERT_TRUE(receiver.wait_for(1));
  const json::Value event = receiver.envelopes()[0].event;
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["handled"], false);
  EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
  EXPECT_FALSE(std::filesystem::exists(data.path() / kCrashRecordFile));
}

// The record of a crash takes its own name without following what stands
// there: a link planted at it is replaced, and the file it named is left.
TEST_F(CrashReports, ACrashRecordIsNeverWrittenThroughALink) {
  const std::filesystem::path notes = data.path() / "notes.txt";
  std::ofstream(notes) << "my notes";
  ASSERT_EQ(run_child("segfault_over_link"), -SIGSEGV);
  EXPECT_EQ(testing::slurp(notes), "my notes");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data.path() / kCrashRecordFile)));
  ASSERT_EQ(run_child("next_start"), 0);
  EXPECT_TRUE(receiver.wait_for(1));
  for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
    EXPECT_FALSE(entry.path().filename().string().find("vantu-tmp") != std::string::npos) << entry.path();
  }
}

// What stands at the record's name and is no file of ours is neither waited
// on, nor read without end, nor reported: the next start goes on and leaves
// it as it stands.
TEST_F(CrashReports, ACrashRecordThatIsNoFileOfOursIsLeftAsItStands) {
  const std::filesystem::path record = data.path() / kCrashRecordFile, elsewhere = data.path() / "elsewhere";
  std::ofstream(elsewhere) << "vantu crash record 1\nsignal 11\nversion 1.0.74\nframe 0x10\n";
  struct Case {
    const char* planted;
    std::function<bool()> plant;
  };
  std::vector<Case> cases = {
      {"a FIFO", [&] { return ::mkfifo(record.c_str(), 0600) == 0; }},
      {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", record.c_str()) == 0; }},
      {"a link to a record elsewhere", [&] { return ::symlink(elsewhere.c_str(), record.c_str()) == 0; }},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user's record", [&] {
                       std::filesystem::copy_file(elsewhere, record);
                       return ::chown(record.c_str(), 54321, 54321) == 0;
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    ASSERT_TRUE(c.plant());
    const auto kind = std::filesystem::symlink_status(record).type();
    EXPECT_EQ(run_child("next_start"), 0);
    EXPECT_EQ(std::filesystem::symlink_status(record).type(), kind);
    EXPECT_TRUE(receiver.envelopes().empty());
    std::filesystem::remove(record);
  }
}

}  // namespace
}  // namespace crash_reports_test
}  // namespace vantu::monitoring
