/*
 * Checks the replay tool on two levels: its start-up functions are called directly, and the built
 * binary is run through run_tool and judged by exit code, standard output and standard error. Many
 * tests are tables of an input and the exact message expected, so rewording a message means
 * changing its row as well. The store tests share a fixture that opens a new database file and
 * fills it with SQL, and the end-to-end tests inherit it and pass that file to the tool in
 * VANTU_DB. Start-up reads its inputs in a set order and stops at the first failure, so a row must
 * be valid in all that is read before the failure it expects.
 */
#include "app/replay/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/replay/fixtures.h"
#include "app/replay/inputs.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "shared/base/regex.h"
#include "app/replay/test_support.h"
#include "testing/planted_store_files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::replay {
namespace {

namespace fs = std::filesystem;

using test_support::replay_binary;
using test_support::run_tool;
using test_support::slurp;
using test_support::ToolRun;

// VANTU_SOURCE_DIR must be defined when this file is compiled. Building on it keeps the fixtures
// apart from the temporary folders the tests create.
std::string fixture_file(const std::string& name) {
  return fmt::format("{}/app/replay/fixtures/{}", VANTU_SOURCE_DIR, name);
}

using testing::ScopedEnv;

// ---- Option check and values ------------------------------------------------

TEST(ReplayOptions, CheckTable) {
  struct Case {
    Args args;
    std::string error;  // empty: valid
  };
  // An option that takes a value consumes the next word: in {"--text", "--json"} the second word
  // is the text, not a flag. --repeat and --capability may recur, even with the same value, while
  // --json and --text may not. Beside --init-db the flag --json is accepted, but --text and
  // --repeat are refused.
  const std::vector<Case> cases = {
      {{"--text", "x"}, ""},
      {{"--text", "x", "--json", "--json"}, "Repeated option: --json"},
      {{"--text=hi"}, "Unknown option: --text=hi"},
      {{"--text"}, "Missing value for --text"},
      {{"--text", "x", "--previous-task"}, "Missing value for --previous-task"},
      // A value is never examined, whatever it looks like.
      {{"--text", "--json"}, ""},
      {{"--text", "x", "--text", "y"}, "Repeated option: --text"},
      {{"--text", "x", "--repeat", "a=daily", "--repeat", "b=weekly", "--capability", "repeats", "--capability",
        "repeats"},
       ""},
      {{"--capture", "c1", "--text", "x"}, "Choose exactly one of --capture, --at or --text"},
      {{"--json"}, "Choose exactly one of --capture, --at or --text"},
      {{"--at", "2026", "--guards", "--recent", "--window", "--now", "2026-09-08T10:00"}, ""},
      // Checked before the answered text is ever read.
      {{"--text", "x", "--answer", "y", "--answered", "not json"},
       "--answer and --answered are two ways into round two; choose one"},
      {{"--init-db", "a.db", "--json"}, ""},
      {{"--init-db", "a.db", "--text", "x"}, "--init-db cannot be combined with replay options"},
      {{"--init-db", "a.db", "--repeat", "t=daily"}, "--init-db cannot be combined with replay options"},
      {{"-x"}, "Unknown option: -x"},
      {{"words"}, "Unknown option: words"},
  };
  for (const Case& c : cases) {
    auto result = check_options(c.args);
    // Only labels a failure, so that the failing row can be told from the others.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    if (c.error.empty()) {
      EXPECT_TRUE(result) << joined << ": " << (result ? "" : result.error());
    } else {
      // ASSERT and not EXPECT, because calling error() on a result that holds a value is
      // undefined. The price is that the rows after a failing one are not run.
      ASSERT_FALSE(result) << joined;
      EXPECT_EQ(result.error(), c.error) << joined;
    }
  }
}

TEST(ReplayOptions, ValuesFollowTheirOptionAnywhere) {
  Args args = {
      "--text",    "--json",   "--previous-task", "t1=Buy milk", "--previous-task", "t2=a=b", "--previous-task",
      "no-equals", "--repeat", "t1=daily",        "--repeat",    "t1=weekly",       "--now"};
  // These lookups compare plain words and do not know which are values: "--json" is returned as
  // the text, and has_arg finds the same word on the next line.
  EXPECT_EQ(option_value(args, "--text"), "--json");
  EXPECT_TRUE(has_arg(args, "--json"));
  EXPECT_EQ(option_value(args, "--now"), std::nullopt);  // the last argument has no value
  EXPECT_EQ(option_value(args, "--at"), std::nullopt);
  EXPECT_EQ(option_values(args, "--previous-task"), (std::vector<std::string>{"t1=Buy milk", "t2=a=b", "no-equals"}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Three values give two pairs: "t2=a=b" is cut at its first "=" into "t2" and "a=b", and
  // "no-equals" is dropped.
  EXPECT_EQ(split_id_values(option_values(args, "--previous-task")), (Pairs{{"t1", "Buy milk"}, {"t2", "a=b"}}));
  // An "=" at either end gives an empty half and still makes a pair, so callers can meet an empty
  // id or an empty text.
  EXPECT_EQ(split_id_values({"=", "x="}), (Pairs{{"", ""}, {"x", ""}}));
}

TEST(ReplayOptions, Base64) {
  EXPECT_EQ(base64_encode(""), "");
  // Lengths one, two and three cover the padding cases: one byte left over gives two "=", two
  // bytes give one, and a full group of three gives none.
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // The length is given because the literal holds a zero byte, where a string built from the
  // pointer alone would end. The bits split into 63, 48, 3 and 62, which reach the last two
  // characters of the alphabet, "/" and "+", and bytes above 0x7f.
  EXPECT_EQ(base64_encode(std::string("\xff\x00\xfe", 3)), "/wD+");
  EXPECT_EQ(base64_encode(slurp(fixture_file("pixel.png"))),
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP438AAAAQBAYDFKhhdAAAAAElFTkSuQmCC");
}

TEST(ReplayOptions, ImageFixtures) {
  testing::TempDir dir;
  // A missing option is a success that holds no value. The empty file below is a success that
  // holds an empty string, so callers can tell "not given" from "given but empty".
  EXPECT_EQ(read_image_fixture({"--text", "x"}, "--screenshot").value(), std::nullopt);
  std::string empty = dir.file("empty.jpg");
  std::ofstream(empty).close();
  EXPECT_EQ(read_image_fixture({"--screenshot", empty}, "--screenshot").value(), "");
  std::string missing = dir.file("missing.png");
  auto failed = read_image_fixture({"--clipboard-image", missing}, "--clipboard-image");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Read --clipboard-image fixture " + missing + ": No such file or directory");
  // A folder has a reason of its own, "Is a directory", while the FIFO and the device in the tool
  // tests below get "not a regular file".
  auto folder = read_image_fixture({"--screenshot", dir.path().string()}, "--screenshot");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Read --screenshot fixture " + dir.path().string() + ": Is a directory");
}

TEST(ReplayOptions, ApiKey) {
  struct Case {
    const char* value;
    bool missing;
  };
  // A null value stands for an unset variable. The rows with spaces, with "{{" in the middle of
  // the text and with a byte that is not valid UTF-8 give the same message as an unset key.
  for (const Case& c : std::vector<Case>{{nullptr, true},
                                         {"", true},
                                         {"   ", true},
                                         {"sk-{{OPENROUTER}}", true},
                                         {"\xff", true},
                                         {" sk-or-1 ", false}}) {
    // Lives for one pass of the loop, so each row sets the variable anew.
    ScopedEnv key("OPENROUTER_API_KEY", c.value);
    auto read = read_api_key();
    // A std::string must not be built from a null pointer, so the unset row gets a label instead.
    std::string shown = c.value ? c.value : "(unset)";
    if (c.missing) {
      ASSERT_FALSE(read) << shown;
      EXPECT_EQ(read.error(), "OPENROUTER_API_KEY missing - export it, or source the project .env");
    } else {
      EXPECT_EQ(read.value(), c.value) << "passed on untrimmed";
    }
  }
}

// ---- Frozen clock --------------------------------------------------------------

TEST(ReplayFrozenNow, CivilDateTimes) {
  struct Case {
    std::string value;
    std::string today;
    std::string now;
  };
  // "today" cuts the seconds off without rounding: 23:59:59 shows as 23:59. "now" has seconds even
  // when the input has none, and prints a fraction in groups of three digits: .5 becomes .500,
  // .000 disappears, and .0000012345 is cut after nine digits to .000001234.
  for (const Case& c : std::vector<Case>{
           {"2026-09-08T10:00", "2026-09-08 (Tuesday) 10:00", "2026-09-08T10:00:00"},
           {"2026-09-08 10:00", "2026-09-08 (Tuesday) 10:00", "2026-09-08T10:00:00"},
           {"2026-09-08t23:59:59", "2026-09-08 (Tuesday) 23:59", "2026-09-08T23:59:59"},
           {"2028-02-29T07:05:09.5", "2028-02-29 (Tuesday) 07:05", "2028-02-29T07:05:09.500"},
           {"2026-09-13T00:00:00.000", "2026-09-13 (Sunday) 00:00", "2026-09-13T00:00:00"},
           {"2026-09-12T08:00:00.0000012345", "2026-09-12 (Saturday) 08:00", "2026-09-12T08:00:00.000001234"},
       }) {
    auto clock = fixtures::frozen_now(c.value);
    // The text streamed into an assertion is evaluated only when it fails, so error() is not
    // called on a clock that was read.
    ASSERT_TRUE(clock) << c.value << ": " << clock.error();
    EXPECT_EQ(clock->today, c.today) << c.value;
    EXPECT_EQ(clock->now, c.now) << c.value;
  }
}

TEST(ReplayFrozenNow, RefusalsAndParseErrors) {
  const std::string shape = "--now needs an ISO civil datetime without an offset, e.g. 2026-09-08T10:00:00";
  const std::string invalid = "Invalid --now civil datetime: ";
  struct Case {
    std::string value;
    std::string error;
  };
  // A date alone, a one-digit minute, an offset, a "Z" in either case or a bracketed zone gets the
  // shape message. Other bad text gets the parser's reason after the prefix. 2026-02-29 is out of
  // range because 2026 is no leap year, whereas 2028-02-29 is accepted in the table above.
  for (const Case& c : std::vector<Case>{
           {"2026-09-08", shape},
           {"2026-09-08T10:0", shape},
           {"2026-09-08T10:00Z", shape},
           {"2026-09-08T10:00:00z", shape},
           {"2026-09-08T10:00+02:00", shape},
           {"2026-09-08T10:00-05:00", shape},
           {"2026-09-08T10:00[Europe/Paris]", shape},
           {"2026-09-08T10:00\xc2\xa0", shape},
           {"2026-13-08T10:00", invalid + "input is out of range"},
           {"2026-02-29T10:00", invalid + "input is out of range"},
           {"2026-09-08T24:00", invalid + "input is out of range"},
           {"2026-09-08X10:00", invalid + "input contains invalid characters"},
           {"2026/09/08T10:00", invalid + "input contains invalid characters"},
           {"2026-09-08T10:00:", invalid + "premature end of input"},
           {"2026-09-08T10:00:00.", invalid + "premature end of input"},
           {"2026-09-08T10:00 extra", invalid + "trailing input"},
       }) {
    auto clock = fixtures::frozen_now(c.value);
    ASSERT_FALSE(clock) << c.value;
    EXPECT_EQ(clock.error(), c.error) << c.value;
  }
}

TEST(ReplayFrozenNow, WithoutAValueTheClockRuns) {
  auto clock = fixtures::frozen_now(std::nullopt);
  ASSERT_TRUE(clock);
  static const regex::Regex today(R"(^\d{4}-\d{2}-\d{2} \((Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day\) \d{2}:\d{2}$)");
  // The running clock ends in "Z", unlike the frozen values above, which carry no zone. A fraction
  // may be absent or have three, six or nine digits, so the pattern must allow all four forms.
  static const regex::Regex now(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?Z$)");
  EXPECT_TRUE(today.is_match(clock->today)) << clock->today;
  EXPECT_TRUE(now.is_match(clock->now)) << clock->now;
}

// ---- Answered pairs ------------------------------------------------------------

TEST(ReplayAnswered, PairsAndTheirRefusals) {
  // The raw literal keeps its backslashes, so the parser sees the JSON escape and has to return a
  // bare quote.
  auto pairs = parse_answered(R"([["Which project?", "Home"], ["When?", "tomorrow \"early\""]])");
  ASSERT_TRUE(pairs) << pairs.error();
  EXPECT_EQ(*pairs, (std::vector<AnswerPair>{{"Which project?", "Home"}, {"When?", "tomorrow \"early\""}}));

  // An empty array is well-formed JSON but gets its own message, so it is not reported as a wrong
  // shape.
  auto empty = parse_answered(" [] ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "--answered has no answers; omit it for round one");

  const std::string shape = "--answered is not [[question, answer], ...]: ";
  // Only the prefix is fixed for these rows, along with the fact that some reason follows it. This
  // leaves the parser's wording free except in the one message compared in full below.
  for (std::string_view text :
       {R"([["only one"]])", R"([["q", "a", "extra"]])", R"([["q", 1]])", R"([{"question": "q", "answer": "a"}])",
        R"(["q", "a"])", R"({"q": "a"})", "not json", R"([["q", "a"]] x)"}) {
    auto refused = parse_answered(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_TRUE(refused.error().starts_with(shape)) << refused.error();
    EXPECT_GT(refused.error().size(), shape.size()) << text;
  }
  // Column 13 is the inner closing bracket: two brackets and a quote, eight characters of text and
  // the closing quote take up the first twelve columns.
  EXPECT_EQ(parse_answered(R"([["only one"]])").error(),
            shape + "invalid length 1, expected a tuple of size 2 at line 1 column 13");
}

// ---- Store fixtures --------------------------------------------------------------

class ReplayStoreTest : public ::testing::Test {
 protected:
  // The order of these three members matters. They are initialised from top to bottom, path from
  // dir and db from path, and destroyed in reverse, so the store is closed before its folder
  // object goes away.
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
  store::Store db = fresh(path);

  // Static because it runs while the members are still being initialised. ASSERT needs a function
  // returning void, so a failed open is recorded with ADD_FAILURE and an empty store is returned
  // in its place.
  static store::Store fresh(const std::string& p) {
    auto s = store::open(p);
    if (!s) ADD_FAILURE() << s.error().message;
    return s ? std::move(*s) : store::Store();
  }

  // The arguments are bound to ?1, ?2 and so on, in order. A failed ASSERT leaves only this
  // helper: the test that called it goes on, with the failure recorded.
  template <class... A>
  void sql(std::string_view text, const A&... args) {
    auto r = store::execute(db, text, args...);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }

  void capture(std::string_view id, std::string_view transcript, std::string_view created_at) {
    sql("INSERT INTO captures (id, transcript, created_at) VALUES (?1, ?2, ?3)", id, transcript, created_at);
  }

  // Home and Garden, and three tasks listed newest first: t3, t2, t1.
  void tasks() {
    sql("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Home', 'a0'), ('p2', 'Garden', 'a1')");
    // The creation times rise by an hour from t1 to t3. The window tests expect t3, t2, t1 where
    // no words match, so changing a time here changes their lists.
    sql("INSERT INTO tasks (id, project_id, title, status, created_at) VALUES "
        "('t1', 'p1', 'Call plumber', 'open', '2026-09-01 10:00:00'), "
        "('t2', 'p2', 'Water the roses', 'open', '2026-09-01 11:00:00'), "
        "('t3', 'p1', 'Buy milk', 'open', '2026-09-01 12:00:00')");
  }
};

TEST_F(ReplayStoreTest, RulesSnapshotOwnersAndReadiness) {
  // The owner is compared exactly: another case, a leading space, another user and an empty name
  // are all refused.
  for (std::string_view owner : {"Local", " local", "user:someone", ""}) {
    auto refused = fixtures::rules_snapshot(db, owner);
    ASSERT_FALSE(refused) << owner;
    EXPECT_EQ(refused.error(), "--rules-owner must be local or user:eval; replay never discovers a signed-in account");
  }
  // The rules kept without an account are always pulled.
  auto local = fixtures::rules_snapshot(db, "local");
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(*local, (rules::RuleSnapshot{"local", {}, {}, {}, true}));

  // The same empty database that serves "local" refuses "user:eval", which becomes ready only
  // after the seed below has run.
  auto never_pulled = fixtures::rules_snapshot(db, "user:eval");
  ASSERT_FALSE(never_pulled);
  EXPECT_EQ(never_pulled.error(), "Your rule changes are still waiting to sync. Please try again.");

  auto seed = db.execute_batch(slurp(fixture_file("rules-user-eval.sql")));
  ASSERT_TRUE(seed) << seed.error().message;
  auto ready = fixtures::rules_snapshot(db, "user:eval");
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready->ready);
  ASSERT_EQ(ready->rules.size(), 1u);
  EXPECT_EQ(ready->rules[0].instruction, "File errands under Home.");
  // With no operation waiting in the outbox, the effective rules are the same as the stored ones.
  EXPECT_EQ(ready->effective, ready->rules);
  EXPECT_TRUE(ready->operations.empty());

  // Queues a delete of the seeded rule with its error column filled in. That alone turns an owner
  // who was ready a moment ago into a refusal asking for review.
  sql("INSERT INTO rule_outbox (owner_id, op_id, rule_id, mutation, affected_ids, error) VALUES ('user:eval', "
      "'op1', 'eval-errands', "
      "'{\"op_id\":\"op1\",\"rule_id\":\"eval-errands\",\"expected_revision\":1,\"kind\":\"delete\"}', "
      "'[\"eval-errands\"]', '{\"code\":\"conflict\",\"message\":\"Changed elsewhere.\",\"current_rule\":null}')");
  auto review = fixtures::rules_snapshot(db, "user:eval");
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error(), "A rule needs review in Settings before Vantu can organize this capture.");
}

TEST_F(ReplayStoreTest, CaptureLookups) {
  // c2 goes in before the earlier c1, so the order c1, c2 expected below cannot come from the
  // order of insertion.
  capture("c2", "second", "2026-09-08T10:00:00Z");
  capture("c1", "first", "2026-09-08T09:00:00Z");
  capture("c3", "", "2026-09-09T09:00:00Z");
  // A blob where text is expected makes reading the row fail. Its date is in 2027, so the patterns
  // for 2026 below do not touch it.
  sql("INSERT INTO captures (id, transcript, created_at) VALUES ('cb', X'00', '2027-01-01')");

  EXPECT_EQ(transcript_of_capture(db, "c1").value(), "first");
  auto none = build_items(db, std::nullopt, std::string("nope"), std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "capture nope: Query returned no rows");
  auto blob = build_items(db, std::nullopt, std::string("cb"), std::nullopt);
  ASSERT_FALSE(blob);
  // The column number belongs to the query: transcript is column 0 here and column 1 in the
  // message from captures_at below. Changing either list of selected columns changes the message.
  EXPECT_EQ(blob.error(), "capture cb: Invalid column type Blob at index: 0, name: transcript");

  EXPECT_EQ(captures_at(db, "2026-09-08").value(), (std::vector<ReplayItem>{{"c1", "first"}, {"c2", "second"}}));
  EXPECT_EQ(captures_at(db, "2026-09-0_").value().size(), 3u);  // "_" is a wildcard
  auto no_match = captures_at(db, "2025");
  ASSERT_FALSE(no_match);
  EXPECT_EQ(no_match.error(), "no captures matching 2025");
  // An empty pattern matches every capture and so reaches the blob row. One unreadable row fails
  // the whole call, and the readable captures are not returned.
  auto bad_row = captures_at(db, "");
  ASSERT_FALSE(bad_row);
  EXPECT_EQ(bad_row.error(), "Read capture row: Invalid column type Blob at index: 1, name: transcript");

  EXPECT_EQ(build_items(db, std::string("hi"), std::nullopt, std::nullopt).value(),
            (std::vector<ReplayItem>{{"(--text)", "hi"}}));
}

TEST_F(ReplayStoreTest, PromptListsAndWindows) {
  tasks();
  sql("INSERT INTO projects (id, name, order_key, archived_at) VALUES ('p3', 'Old', 'a2', '2026-01-01')");
  sql("INSERT INTO projects (id, name, order_key, ai_excluded) VALUES ('p4', 'Secret', 'a3', 1)");
  sql("INSERT INTO tasks (id, project_id, title) VALUES ('t4', 'p4', 'Hidden plan')");
  sql("INSERT INTO folders (id, name, order_key) VALUES ('f1', 'Work', 'a0')");
  sql("INSERT INTO folders (id, name, order_key, archived_at) VALUES ('f2', 'Past', 'a1', '2026-01-01')");
  auto lists = read_prompt_lists(db, "2026-09-08 (Tuesday) 10:00");
  ASSERT_TRUE(lists) << lists.error();
  ASSERT_EQ(lists->projects.size(), 2u);
  EXPECT_EQ(lists->projects[1].name, "Garden");
  ASSERT_EQ(lists->folders.size(), 1u);
  EXPECT_EQ(lists->folders[0].name, "Work");

  using Ids = std::vector<std::string>;
  // With no matching word the listing order stays. "plumber" lifts t1, but t2 stays behind t3
  // although its title shares the word "the". "garden" lifts t2 through its project's name, as the
  // title lacks the word. The exact lists also show that t4, in the excluded project, is left out.
  EXPECT_EQ(window_ids("hello", {}, *lists), (Ids{"t3", "t2", "t1"}));
  EXPECT_EQ(window_ids("ring the plumber", {}, *lists), (Ids{"t1", "t3", "t2"}));
  EXPECT_EQ(window_ids("put it in my garden", {}, *lists), (Ids{"t2", "t3", "t1"}));
  std::vector<AnswerPair> answered = {{"Which task?", "the plumber one"}};
  // The capture's own words match nothing here; the answer's word "plumber" is what lifts t1.
  EXPECT_EQ(window_ids("change that", answered, *lists), (Ids{"t1", "t3", "t2"}));
}

// What is not a regular file holds no database: it is refused before it is
// opened, so a FIFO cannot hold the open up waiting for a writer.
TEST(ReplayDatabase, NotARegularFileIsRefused) {
  testing::TempDir dir;
  const std::string fifo = dir.file("fifo.db");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.file("folder.db");
  fs::create_directory(folder);
  for (const std::string& path : {fifo, folder}) {
    ScopedEnv db("VANTU_DB", path.c_str());
    // Runs on a thread of its own so that a blocked open can be noticed. The future waits for that
    // thread when it is destroyed, so a blocked open must be released or the test would never end.
    // The variable is set before the thread starts and restored only after the future is gone.
    auto opening = std::async(std::launch::async, [] { return open_database(); });
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the open of " << path << " blocked";
      // A writer lets the blocked open go on, so the test ends.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    auto store = opening.get();
    ASSERT_FALSE(store) << path;
    // The path appears twice, first as given and then resolved. The two differ when the temporary
    // folder is reached through a link, so the second must come from canonical.
    EXPECT_EQ(store.error(), "open " + path + " read-only: " + fs::canonical(path).string() + ": not a regular file");
  }
}

// ---- The tool, end to end --------------------------------------------------------

class ReplayToolTest : public ReplayStoreTest {
 protected:
  // A fatal failure in SetUp skips the test body, so a missing binary is reported once by its path
  // and not as a row of confusing mismatches.
  void SetUp() override { ASSERT_TRUE(fs::exists(replay_binary())) << replay_binary(); }
  std::string with_db() const { return "VANTU_DB=" + path; }
};

TEST_F(ReplayToolTest, UsageAndOptionMessages) {
  ToolRun usage = run_tool(dir, {});
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.err, std::string(usage_text()));
  EXPECT_EQ(usage.out, "");

  struct Case {
    Args args;
    std::string err;
  };
  // No database is named for these runs, yet the --now rows get their own message, because the
  // clock is read before the database is opened.
  for (const Case& c : std::vector<Case>{
           {{"--text", "x", "--json", "--json"}, "Repeated option: --json\n"},
           {{"--text=hi"}, "Unknown option: --text=hi\n"},
           {{"--now", "2026-13-08T10:00", "--text", "x"}, "Invalid --now civil datetime: input is out of range\n"},
           {{"--text", "x", "--now", "2026-09-08T10:00Z"},
            "--now needs an ISO civil datetime without an offset, e.g. 2026-09-08T10:00:00\n"},
       }) {
    ToolRun r = run_tool(dir, c.args);
    EXPECT_EQ(r.code, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ReplayToolTest, DatabaseChoice) {
  // The desktop program's database in the application-data folder.
  std::string default_path = (dir.path() / "data" / "com.pelorinworks.vantu" / "vantu.db").string();
  ToolRun absent = run_tool(dir, {"--text", "hi", "--window"});
  EXPECT_EQ(absent.code, 1);
  EXPECT_EQ(absent.err, "no Vantu database at " + default_path + "\n");

  fs::create_directories(fs::path(default_path).parent_path());
  // The returned store is a temporary, destroyed at the end of this statement, so this process no
  // longer holds it when the tool runs. The new store has no tasks, which is why the listing below
  // succeeds with empty output.
  ASSERT_TRUE(store::open(default_path));
  ToolRun found = run_tool(dir, {"--text", "hi", "--window"});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.out, "");

  // VANTU_DB is taken as it is, without an existence check of its own.
  std::string missing = dir.file("missing.db");
  ToolRun named = run_tool(dir, {"--text", "hi", "--window"}, {"VANTU_DB=" + missing});
  EXPECT_EQ(named.code, 1);
  EXPECT_EQ(named.err, "open " + missing + " read-only: unable to open database file\n");
  EXPECT_FALSE(fs::exists(missing));

  // A name beginning "file:" is a file name, not a URI asking to create it.
  ToolRun uri = run_tool(dir, {"--text", "hi", "--window"}, {"VANTU_DB=file:made.db?mode=rwc"});
  EXPECT_EQ(uri.code, 1);
  EXPECT_EQ(uri.err, "open file:made.db?mode=rwc read-only: unable to open database file\n");
  EXPECT_FALSE(fs::exists(dir.path() / "made.db"));
}

// The table of files planted where SQLite opens the store's files: the
// tool says which file and why, ends with 1, never hangs, and leaves the
// file as it stands; a store moved to another disk and linked back opens.
TEST_F(ReplayToolTest, TheStoresFilesAreJudgedWhereSqliteOpensThem) {
  const Args window = {"--text", "hi", "--window"};
  {
    testing::TempDir scene;
    testing::move_store_and_link_back(scene.path() / "data" / "com.pelorinworks.vantu", scene.path() / "other-disk");
    ToolRun moved = run_tool(scene, window, {}, 60);
    EXPECT_EQ(moved.code, 0) << moved.err;
  }
  for (const testing::StoreFileCase& c : testing::store_file_cases()) {
    SCOPED_TRACE(testing::case_name(c));
    // Each case gets a new folder, so nothing planted for one case can affect the next.
    testing::TempDir scene;
    const testing::PlantedStoreFile planted = testing::plant_store_file(
        c, scene.path() / "data" / "com.pelorinworks.vantu", scene.path() / "other-disk");
    ToolRun r = run_tool(scene, window, {}, 60);
    EXPECT_FALSE(r.timed_out) << "the tool hung";
    EXPECT_EQ(r.code, 1);
    // The message names the database being opened and then the planted file that stopped it, which
    // need not be the same file.
    EXPECT_EQ(r.err, "open " + planted.db.string() + " read-only: " + planted.planted.string() + ": " + planted.why + "\n");
    EXPECT_EQ(testing::left_as_planted(planted), "");
  }
}

TEST_F(ReplayToolTest, WindowListingNeedsNoKeyAndWritesNothing) {
  tasks();
  capture("c1", "buy milk", "2026-09-08T09:00:00Z");
  capture("c2", "ring the plumber", "2026-09-08T10:00:00Z");
  capture("c3", "water the roses", "2026-09-09T10:00:00Z");
  db = store::Store();  // closed, so the file is complete on disk
  std::string before = slurp(path);

  ToolRun at = run_tool(dir, {"--at", "2026-09-08", "--window", "--now", "2026-09-08T10:00"}, {with_db()});
  EXPECT_EQ(at.code, 0) << at.err;
  // The date matches c1 and c2 but not c3, and their windows follow each other with no separator:
  // t3, t2, t1 for "buy milk", then t1, t3, t2 for "ring the plumber".
  EXPECT_EQ(at.out, "t3\nt2\nt1\nt1\nt3\nt2\n");
  EXPECT_EQ(at.err, "");

  ToolRun text = run_tool(dir, {"--window", "--text", "put it in my garden", "--rules-owner", "local"}, {with_db()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "t2\nt3\nt1\n");

  ToolRun answered =
      run_tool(dir, {"--capture", "c1", "--window", "--answered", R"([["Which?", "the plumber one"]])"}, {with_db()});
  EXPECT_EQ(answered.code, 0) << answered.err;
  EXPECT_EQ(answered.out, "t3\nt1\nt2\n");  // the answer lifts t1 above t2

  EXPECT_EQ(slurp(path), before);
  // An empty write-ahead log may remain beside the database; one with content would mean that
  // something was written.
  EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
}

TEST_F(ReplayToolTest, StartUpFailuresStopBeforeAnyOutput) {
  capture("c1", "buy milk", "2026-09-08T09:00:00Z");
  std::string missing = dir.file("missing.txt");
  std::string not_utf8 = dir.file("latin1.txt");
  // 0xe9 opens a three-byte sequence in UTF-8, and the file ends right after it, so the text is
  // invalid. The temporary stream closes at the end of the statement, so the byte is on disk
  // before the tool runs.
  std::ofstream(not_utf8) << "caf\xe9";
  struct Case {
    Args args;
    std::string err;
  };
  // The last row uses --window with a pattern that matches c1 and is still refused, because the
  // rules are read for a listing too, and before the items.
  for (const Case& c : std::vector<Case>{
           {{"--text", "x", "--clipboard-file", missing},
            "Read clipboard fixture " + missing + ": No such file or directory\n"},
           {{"--text", "x", "--code-context", not_utf8},
            "Read code context fixture " + not_utf8 + ": stream did not contain valid UTF-8\n"},
           {{"--text", "x", "--screenshot", missing},
            "Read --screenshot fixture " + missing + ": No such file or directory\n"},
           {{"--text", "x", "--answered", "[]"}, "--answered has no answers; omit it for round one\n"},
           {{"--text", "x", "--rules-owner", "user:eval"},
            "Your rule changes are still waiting to sync. Please try again.\n"},
           {{"--capture", "c9"}, "capture c9: Query returned no rows\n"},
           {{"--at", "1999"}, "no captures matching 1999\n"},
           {{"--at", "2026", "--window", "--rules-owner", "Local"},
            "--rules-owner must be local or user:eval; replay never discovers a signed-in account\n"},
       }) {
    ToolRun r = run_tool(dir, c.args, {with_db()});
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Fixture files are read whole, so each must be a regular file of a size a
// capture can carry: a FIFO would hold the replay for good, a device or a
// huge file would read until memory ran out. One line names the file.
TEST_F(ReplayToolTest, FixturesThatAreNoRegularFileOrTooLargeAreRefused) {
  const std::string fifo = dir.file("fixture.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: its size is all that is read of it.
  const std::string huge = dir.file("huge.png");
  std::ofstream(huge).close();
  // 64 shifted left by 20 is 67108864, so this is the smallest size that must be refused. The
  // limit is spelled out in the message below, and the two must change together.
  fs::resize_file(huge, (std::size_t{64} << 20) + 1);
  const std::string limit = "larger than 67108864 bytes";
  struct Case {
    std::string option, path, err;
  };
  for (const Case& c : std::vector<Case>{
           {"--clipboard-file", fifo, "Read clipboard fixture " + fifo + ": not a regular file"},
           {"--code-context", fifo, "Read code context fixture " + fifo + ": not a regular file"},
           {"--screenshot", fifo, "Read --screenshot fixture " + fifo + ": not a regular file"},
           {"--clipboard-image", fifo, "Read --clipboard-image fixture " + fifo + ": not a regular file"},
           {"--clipboard-image", "/dev/zero", "Read --clipboard-image fixture /dev/zero: not a regular file"},
           {"--clipboard-file", huge, "Read clipboard fixture " + huge + ": " + limit},
           {"--code-context", huge, "Read code context fixture " + huge + ": " + limit},
           {"--screenshot", huge, "Read --screenshot fixture " + huge + ": " + limit},
       }) {
    // A refusal is at once: a run still going after 20 s waits on the file.
    ToolRun r = run_tool(dir, {"--text", "x", "--window", c.option, c.path}, {with_db()}, 20);
    EXPECT_FALSE(r.timed_out) << c.option << " " << c.path << " was still being read after 20 s";
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // At the bound a fixture is still read.
  fs::resize_file(huge, std::size_t{64} << 20);
  // The file holds only zero bytes and is no image, yet the run ends with 0: a listing accepts a
  // screenshot without judging its content.
  ToolRun at_limit = run_tool(dir, {"--text", "x", "--window", "--screenshot", huge}, {with_db()});
  EXPECT_EQ(at_limit.code, 0) << at_limit.err;
}

TEST_F(ReplayToolTest, AModelRunNeedsAKey) {
  // Without this seed, start-up would stop at the message about rules waiting to sync and the key
  // would not be reached.
  auto seed = db.execute_batch(slurp(fixture_file("rules-user-eval.sql")));
  ASSERT_TRUE(seed) << seed.error().message;
  // Every file named here exists and --window is left out, so start-up succeeds and the key is the
  // one thing that can stop the run.
  Args args = {"--text",
               "buy milk",
               "--rules-owner",
               "user:eval",
               "--clipboard-file",
               fixture_file("clipboard.txt"),
               "--code-context",
               fixture_file("code-context.txt"),
               "--clipboard-image",
               fixture_file("pixel.png")};
  ToolRun no_key = run_tool(dir, args, {with_db(), "OPENROUTER_API_KEY={{ key }}"});
  EXPECT_EQ(no_key.code, 1);
  EXPECT_EQ(no_key.err, "OPENROUTER_API_KEY missing - export it, or source the project .env\n");
  EXPECT_EQ(no_key.out, "");
}

}  // namespace
}  // namespace vantu::replay
