/*
 * Checks the payload's JSON text in both directions, its limits and its error messages. Most tests
 * start from `bare_payload` or `full_payload`, write it, and then either compare the text, read it
 * back or change one piece with `edited` and expect a given refusal. `expect_same_written`
 * compares a read payload with its source while leaving the in-memory members out of the
 * comparison. The array form is tested from a handwritten text, as the writer produces objects
 * only.
 */
#include "app/capture/records/pending.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/rules/test_support.h"

namespace vantu::capture_recovery {
namespace {

// Leaves the optional members unset and the lists empty, so its text shows each null and []. The
// quotes and line break in the transcript make the writer escape something.
Pending bare_payload() {
  Pending p;
  p.capture_id = "01HZY00000000000000000000A";
  p.created_at = "2026-03-01T10:00:00.5Z";
  p.account = AccountStamp{std::nullopt, 7};
  p.input_kind = "typed";
  p.transcript = "Buy \"milk\"\n";
  p.gen = 3;
  p.rules_snapshot.owner = "local";
  return p;
}

Pending full_payload() {
  // Starts from the bare payload, so `gen`, the account generation and the transcript keep their
  // values from there.
  Pending p = bare_payload();
  p.account.owner_uid = "u1";
  p.input_kind = "voice";
  p.recovery_retry = true;
  p.clip_text = "clip";
  p.clip_image_png_b64 = "iVBOR";
  p.screenshot_jpeg_b64 = "/9j/";
  p.code_context = "code";
  p.github_history = "gh";
  p.clarifications = {{"when", "When?", {"today", "tomorrow"}}};
  p.answers = {{"Which list?", "Shopping"}};
  p.stt_ms = 1234;
  // 0.1 has no exact binary form and 1e-7 is usually written with an exponent. Both must come back
  // as the identical double, because the payloads are compared with ==.
  p.stt_audio_seconds = 0.1;
  p.stt_cost_usd = 1e-7;
  p.rules_snapshot.rules = {rules::test::remote_rule("r1", "Be brief", rules::RuleState::Active, 2)};
  p.rules_snapshot.ready = true;
  p.notes = {"Noted."};
  p.held_research = prompt::ResearchRequest{"Flights", {"dates"}};
  p.include_agents = true;
  p.reask_without_agents = true;
  p.plan_only = true;
  // One guard with a `before` text and one without: the writer is expected to leave out unset
  // members here, giving {"guard":"g2"} and no null.
  p.guards = {{"dictionary_intent", "[]", std::nullopt}, {"g2", std::nullopt, std::nullopt}};
  p.language = "de";
  return p;
}

// Compares the written members only: a read starts the in-memory ones afresh.
void expect_same_written(Pending read, const Pending& expected) {
  // These checks must come before the assignments below, which would otherwise hide an in-memory
  // member that the reader had filled.
  EXPECT_FALSE(read.held_answer);
  EXPECT_FALSE(read.audio_wav);
  EXPECT_FALSE(read.confirmed);
  EXPECT_FALSE(read.daily_plan_day);
  // `read` is a copy taken by value, so the in-memory members can be overwritten here; the
  // generated == then differs only where a written member does.
  read.started = expected.started;
  read.held_answer = expected.held_answer;
  read.audio_wav = expected.audio_wav;
  read.confirmed = expected.confirmed;
  read.daily_plan_day = expected.daily_plan_day;
  EXPECT_EQ(read, expected);
}

TEST(PendingJson, WritesEveryMemberInOrderAndReadsItBack) {
  Pending bare = bare_payload();
  auto text = serialize_pending(bare);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"capture_id":"01HZY00000000000000000000A","created_at":"2026-03-01T10:00:00.5Z",)"
            R"("account":{"owner_id":null,"generation":7},"input_kind":"typed","recovery_retry":false,)"
            R"("transcript":"Buy \"milk\"\n","clip_text":null,"clip_image_png_b64":null,)"
            R"("screenshot_jpeg_b64":null,"code_context":null,"github_history":null,"clarifications":[],)"
            R"("answers":[],"stt_ms":0,"stt_audio_seconds":null,"stt_cost_usd":null,"gen":3,)"
            R"("rules_snapshot":{"owner":"local","rules":[],"effective":[],"operations":[],"ready":false},)"
            R"("notes":[],"held_research":null,"include_agents":false,"reask_without_agents":false,)"
            R"("plan_only":false,"guards":[],"language":null})");
  // Taken before the read, so that `started` can be shown to come from the read itself and not to
  // be left at its default.
  auto before = std::chrono::steady_clock::now();
  auto read = parse_pending(*text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_GE(read->started, before);
  expect_same_written(*read, bare);

  Pending full = full_payload();
  // The in-memory members are filled on purpose, so that a writer that let one through would be
  // noticed. The day is a text that occurs nowhere else in the payload, which makes the search
  // below conclusive.
  full.held_answer = prompt::LlmResponse{};
  full.audio_wav = std::vector<std::uint8_t>{1, 2};
  full.confirmed = true;
  full.daily_plan_day = "1999-12-31";
  auto full_text = serialize_pending(full);
  ASSERT_TRUE(full_text);
  EXPECT_EQ(full_text->find("1999-12-31"), std::string::npos);
  EXPECT_NE(full_text->find(R"("guards":[{"guard":"dictionary_intent","before":"[]"},{"guard":"g2"}])"),
            std::string::npos);
  EXPECT_NE(full_text->find(R"("answers":[["Which list?","Shopping"]])"), std::string::npos);
  auto full_read = parse_pending(*full_text);
  ASSERT_TRUE(full_read) << full_read.error();
  full.held_answer.reset();
  full.audio_wav.reset();
  full.confirmed = false;
  full.daily_plan_day.reset();
  expect_same_written(*full_read, full);
}

TEST(PendingJson, TranscriptionFiguresKeepTheirValues) {
  Pending p = bare_payload();
  // One more than the largest 64-bit value, 18446744073709551616, is the first that must be read
  // from its digits instead of from a parsed integer.
  p.stt_ms = static_cast<SttMillis>(std::numeric_limits<std::uint64_t>::max()) + 1;
  // NaN never equals itself, so the test looks for null in the text and an empty member after
  // reading, and does not compare payloads.
  p.stt_audio_seconds = std::numeric_limits<double>::quiet_NaN();
  p.stt_cost_usd = -std::numeric_limits<double>::infinity();
  auto text = serialize_pending(p);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("stt_ms":18446744073709551616,"stt_audio_seconds":null,"stt_cost_usd":null)"),
            std::string::npos);
  auto read = parse_pending(*text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(stt_millis_text(read->stt_ms), "18446744073709551616");
  EXPECT_FALSE(read->stt_audio_seconds);
  EXPECT_FALSE(read->stt_cost_usd);

  // All 128 bits set is the largest time that fits, and it must survive the round trip.
  p.stt_ms = ~SttMillis{0};
  read = parse_pending(*serialize_pending(p));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(stt_millis_text(read->stt_ms), "340282366920938463463374607431768211455");
  std::string past = *serialize_pending(p);
  // Only the last of the 39 digits changes, from 5 to 6, so the number is exactly one too large
  // and the overflow test has to refuse it.
  past.replace(past.find("340282366920938463463374607431768211455"), 39, "340282366920938463463374607431768211456");
  EXPECT_FALSE(parse_pending(past));
}

// The bare payload's text with one edit.
std::string edited(std::string_view from, std::string_view to) {
  // `from` must occur in the bare payload's text, and only its first occurrence is replaced. If it
  // is absent the check names it, and string::replace then throws.
  std::string text = *serialize_pending(bare_payload());
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  return text;
}

TEST(PendingJson, ReaderGroupsAndRefusals) {
  // Optional and defaulted members may be missing; unknown keys are skipped.
  auto lean = parse_pending(
      R"({"capture_id":"c","created_at":"t","account":{"generation":1},"input_kind":"typed",)"
      R"("recovery_retry":false,"transcript":"x","clarifications":[],"answers":[],"stt_ms":5,"gen":2,)"
      R"("rules_snapshot":{"owner":"local","rules":[],"effective":[],"operations":[],"ready":true},)"
      R"("notes":[],"unknown":{"a":[1,2]}}  )"
      "\n\t");
  // The blanks and line breaks after the closing brace belong to the case: they must not count as
  // trailing characters.
  ASSERT_TRUE(lean) << lean.error();
  EXPECT_FALSE(lean->account.owner_uid);
  EXPECT_FALSE(lean->clip_text || lean->held_research || lean->language);
  EXPECT_TRUE(lean->guards.empty());
  EXPECT_FALSE(lean->include_agents || lean->reask_without_agents || lean->plan_only);
  // A nested record may also come in array form inside an object payload.
  EXPECT_TRUE(parse_pending(edited(R"("account":{"owner_id":null,"generation":7})", R"("account":["u9",7])")));

  struct Case {
    std::string text;
    const char* error_start;
  };
  // Each text has one defect, so the expected start identifies the rule that refused it. In the
  // guards case two good elements come before the bad one, which shows that later elements are
  // checked too.
  const Case cases[] = {
      {edited(R"("notes":[],)", ""), "missing field `notes`"},
      {edited(R"("rules_snapshot":{"owner":"local","rules":[],"effective":[],"operations":[],"ready":false},)", ""),
       "missing field `rules_snapshot`"},
      {edited(R"("transcript":"Buy \"milk\"\n",)", R"("transcript":"a","transcript":"a",)"),
       "duplicate field `transcript`"},
      {edited(R"("gen":3)", R"("gen":-1)"), "invalid value: integer `-1`, expected u64"},
      {edited(R"("stt_ms":0)", R"("stt_ms":1.5)"), "invalid type: floating point `1.5`, expected u128"},
      {edited(R"("answers":[])", R"("answers":[["q"]])"), "invalid length 1"},
      {edited(R"("answers":[])", R"("answers":[["q",1]])"), "invalid type: integer `1`, expected a string"},
      {edited(R"("guards":[])", R"("guards":[{"guard":"a"},{"guard":"b"},{"after":"c"}])"),
       "missing field `guard`"},
      {edited(R"("language":null})", R"("language":null}x)"), "trailing characters"},
      {edited(R"("account":{"owner_id":null,"generation":7})", R"("account":["u9"])"), "invalid length 1"},
      {"\"text\"", "invalid type: string \"text\", expected struct Pending"},
      {"{\"capture_id\":", ""},
  };
  for (const auto& c : cases) {
    auto read = parse_pending(c.text);
    // ASSERT leaves the test here if the text was accepted, because asking a successful result for
    // its error is not allowed.
    ASSERT_FALSE(read) << c.text;
    // Only the start is compared, as the position follows it. The cut-off object has an empty
    // start, which matches any message, so that case checks only that reading fails and a position
    // is given.
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
  }
}

TEST(PendingJson, ArrayFormHoldsAtLeastTheFirstNineteen) {
  // The closing bracket is left off so that each case can add its own tail. The five nulls in a
  // row hold the places of fields 6 to 10, which an object could simply omit.
  const std::string first19 =
      R"(["c","t",{"owner_id":"u1","generation":4},"voice",false,"x",null,null,null,null,null,[],)"
      R"([["q","a"]],12,null,0.25,3,{"owner":"user:u1","rules":[],"effective":[],"operations":[],"ready":true},["n"])";
  auto read = parse_pending(first19 + "]");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->account.owner_uid, "u1");
  EXPECT_EQ(read->stt_cost_usd, 0.25);
  EXPECT_EQ(read->gen, 3u);
  EXPECT_FALSE(read->include_agents || read->reask_without_agents || read->plan_only);
  EXPECT_TRUE(read->guards.empty());
  EXPECT_FALSE(read->held_research || read->language);

  // Six more elements fill fields 19 to 24 and complete the 25.
  auto all = parse_pending(first19 + R"(,{"question":"q","needs":[]},true,true,true,[{"guard":"g"}],"en"])");
  ASSERT_TRUE(all) << all.error();
  EXPECT_TRUE(all->plan_only);
  EXPECT_EQ(all->language, "en");

  // Seven more elements make 26, one above the table, and the whole payload is refused; the
  // surplus is not ignored.
  auto too_many = parse_pending(first19 + R"(,null,false,false,false,[],null,1])");
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(too_many.error().starts_with("invalid length 26")) << too_many.error();
  // Cuts off the last element, `notes`, and closes the array again, leaving 18 places, one below
  // the minimum.
  std::string first18 = first19.substr(0, first19.rfind(",[\"n\"]")) + "]";
  auto short_read = parse_pending(first18);
  ASSERT_FALSE(short_read);
  EXPECT_TRUE(short_read.error().starts_with("invalid length 18")) << short_read.error();
}

TEST(PendingJson, FieldIndexAndCopies) {
  EXPECT_EQ(pending_field_index("capture_id"), 0u);
  EXPECT_EQ(pending_field_index("stt_ms"), 13u);
  EXPECT_EQ(pending_field_index("language"), 24u);
  // Keys are matched with their case, and in-memory members such as `started` have no number.
  EXPECT_FALSE(pending_field_index("Language"));
  EXPECT_FALSE(pending_field_index("started"));

  Pending original = full_payload();
  original.audio_wav = std::vector<std::uint8_t>{1, 2, 3};
  original.held_answer = prompt::LlmResponse{};
  original.held_answer->summary = "s";
  Pending copy = clone_pending(original);
  EXPECT_EQ(copy, original);
  // The edits reach into an optional vector, an optional record, a list element and a rule inside
  // the snapshot, so storage shared at any of these depths would show up in the original.
  copy.audio_wav->push_back(4);
  copy.held_answer->summary = "changed";
  copy.guards[0].before = "other";
  copy.rules_snapshot.rules[0].instruction = "other";
  EXPECT_EQ(original.audio_wav->size(), 3u);
  EXPECT_EQ(original.held_answer->summary, "s");
  EXPECT_EQ(original.guards[0].before, "[]");
  EXPECT_EQ(original.rules_snapshot.rules[0].instruction, "Be brief");
}

TEST(PendingJson, CreatedAtWritesOnlyTheFractionItNeeds) {
  using namespace std::chrono;
  // A fixed instant on a full second, so that the added duration alone decides the fraction.
  const system_clock::time_point second = sys_days(year(2026) / December / 16) + 10h + 31min + 43s;
  struct Case {
    // 70 ms must give ".07": the leading zero stays and the trailing one goes. Zero milliseconds
    // leave out the point as well.
    system_clock::duration after;
    const char* text;
  } cases[] = {
      {0ms, "2026-12-16T10:31:43Z"},
      {70ms, "2026-12-16T10:31:43.07Z"},
      {123ms, "2026-12-16T10:31:43.123Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(pipeline::utc_now_rfc3339(second + c.after), c.text);
}

}  // namespace
}  // namespace vantu::capture_recovery
