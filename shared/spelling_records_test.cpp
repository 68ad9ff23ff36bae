/*
 * Tests the id, the text rules, the layered checks and the JSON form of a hint. Most cases start
 * from the valid jon_hint and change one thing, so a failure points at one rule. check_message
 * gives the empty string for success, which lets accepted and refused cases be compared alike. The
 * expected messages also pin the order in which the checks run.
 */
#include "shared/spelling_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu::spellings {
namespace {

Hint jon_hint() {
  return Hint{"Jon", "John", "Call John about", "t1", "c1", "p1", "2026-03-01T10:00:00Z"};
}

std::string check_message(const Check& check) { return check ? std::string() : check.error().message; }

// With a body, the id is derived from its terms and passes the identity check. Without one, each
// record gets the same Ann/Anne id, which the page test uses to produce repeated ids.
Record record(std::uint64_t seq, std::optional<Hint> body) {
  std::string id = body ? spelling_id(body->heard, body->written) : spelling_id("Ann", "Anne");
  return Record{seq, std::move(id), std::move(body)};
}

Hint hint_for(std::string heard, std::string written) {
  Hint h = jon_hint();
  h.heard = std::move(heard);
  h.written = std::move(written);
  return h;
}

TEST(SpellingId, TrimsAndLowersAsciiOnly) {
  std::string id = spelling_id("Ada", "Adah");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_TRUE(is_spelling_id(id));
  EXPECT_EQ(spelling_id("ada", "Adah"), id);
  // The no-break space U+00A0 counts as white space for the trim, just like the plain leading
  // space.
  EXPECT_EQ(spelling_id(" Ada", "Adah\u00A0"), id);
  // É and é differ only in case but lie outside ASCII, so the ids must differ.
  EXPECT_NE(spelling_id("\u00C9mile", "Emil"), spelling_id("\u00E9mile", "Emil"));
}

// A fixed digest catches a changed prefix, separator or folding, which tests that only compare
// computed ids with each other could miss. "JOHN" is folded first, so this is also the id of Jon
// and John.
TEST(SpellingId, MatchesKnownDigest) {
  // The service derives the same id from the same text.
  EXPECT_EQ(spelling_id("Jon", "JOHN"), "ee4125681b966c26a8106656a3b69b2ac84ff4756051bc0149b241d3c1ceffa6");
  // Each refusal breaks one rule: one character short, upper case, and the first letter past "f".
  EXPECT_FALSE(is_spelling_id(std::string(63, 'a')));
  EXPECT_FALSE(is_spelling_id(std::string(64, 'A')));
  EXPECT_FALSE(is_spelling_id(std::string(64, 'g')));
  EXPECT_TRUE(is_spelling_id(std::string(64, 'f')));
}

TEST(SpellingTerms, Table) {
  struct Case {
    const char* text;
    bool valid;
  };
  // "Jo" sits on the two-character minimum. "New York" fails on its space, as a term is one word,
  // and the curly apostrophe in "d’Arc" is as good as the straight one.
  const Case cases[] = {
      {"O'Neil", true},  {"Jean-Luc", true}, {"d\u2019Arc", true}, {"\u00C9mile", true}, {"Jo", true},
      {"R2D2", false},   {"New York", false}, {"-Anna", false},    {"Anna'", false},     {"A", false},
      {" Anna", false},  {"", false},        {"Anna!", false},     {"Zo\u00EB", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_term(c.text), c.valid) << c.text;
  // 33 two-byte letters: 66 bytes, too long although only 33 characters.
  std::string long_term;
  for (int i = 0; i < 33; ++i) long_term += "\u00E9";
  EXPECT_FALSE(is_valid_term(long_term));
  // Cutting at 64 bytes leaves 32 whole two-byte letters, so the text stays valid UTF-8 and meets
  // the limit exactly.
  EXPECT_TRUE(is_valid_term(long_term.substr(0, 64)));
}

TEST(SpellingCleanText, LimitsAndInvisibleCharacters) {
  EXPECT_TRUE(is_clean_text(std::string(240, 'x'), 240));
  EXPECT_FALSE(is_clean_text(std::string(241, 'x'), 240));
  EXPECT_FALSE(is_clean_text("", 240));
  EXPECT_FALSE(is_clean_text(" x", 240));
  // The ideographic space is refused as white space at the end, not as an unclean character.
  EXPECT_FALSE(is_clean_text("x\u3000", 240));
  EXPECT_FALSE(is_clean_text("a\u200Bb", 240));
  EXPECT_FALSE(is_clean_text("a\tb", 240));
  EXPECT_FALSE(is_clean_text("a\u00ADb", 240));
  EXPECT_FALSE(is_clean_text("a\u202Eb", 240));
  // U+E0041 is a tag character from the last unclean range; it takes four bytes in UTF-8.
  EXPECT_FALSE(is_clean_text("a\U000E0041b", 240));
  // The byte 0xFF can never occur in UTF-8.
  EXPECT_FALSE(is_clean_text("a\xFF", 240));
  EXPECT_TRUE(is_clean_text("a b", 240));
}

TEST(SpellingHintCheck, EachRule) {
  EXPECT_TRUE(validate_hint(jon_hint()));
  // Applies one change to a fresh valid hint and returns the resulting message, so no case affects
  // the next.
  auto broken = [](auto change) {
    Hint h = jon_hint();
    change(h);
    return check_message(validate_hint(h));
  };
  const std::string invalid(kInvalidHintMessage);
  // "JON" is a valid term by itself; it fails because it equals "Jon" when ASCII case is ignored.
  EXPECT_EQ(broken([](Hint& h) { h.written = "JON"; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.heard = "J"; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.context = std::string(241, 'x'); }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.context = " Call John"; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.context = ""; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.source_task_id = std::string(129, 't'); }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.source_capture_id = ""; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.source_project_id = "p\n"; }), invalid);
  EXPECT_EQ(broken([](Hint& h) { h.created_at = "2026-03-01 10:00:00"; }), invalid);
  // The last two cases are accepted: a context of exactly 240 bytes, and a timestamp with six
  // fractional digits.
  EXPECT_EQ(broken([](Hint& h) { h.context = std::string(240, 'x'); }), "");
  EXPECT_EQ(broken([](Hint& h) { h.created_at = "2026-03-01T10:00:00.123456Z"; }), "");
  // Checked directly because `broken` returns the message alone and drops the code.
  auto failed = validate_hint(hint_for("Jon", "jon"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "invalid_request");
}

TEST(SpellingOperationCheck, IdentityAndTerms) {
  Hint h = jon_hint();
  std::string id = spelling_id(h.heard, h.written);
  EXPECT_TRUE(validate_operation({"op1", id, h}));
  EXPECT_EQ(check_message(validate_operation({"op1", id, std::nullopt})), "");
  // A forget does not have to prove which terms its id came from, and an op_id may hold an inner
  // space.
  EXPECT_EQ(check_message(validate_operation({"any op", std::string(64, '0'), std::nullopt})), "");

  // The same digest in upper case fails on form, before the id is compared with the terms.
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(check_message(validate_operation({"op1", upper, h})), kInvalidIdentityMessage);
  EXPECT_EQ(check_message(validate_operation({"", id, h})), kInvalidIdentityMessage);
  EXPECT_EQ(check_message(validate_operation({std::string(129, 'o'), id, h})), kInvalidIdentityMessage);
  // A well-formed id, but of another pair of terms, so only the comparison can refuse it.
  EXPECT_EQ(check_message(validate_operation({"op1", spelling_id("Ann", "Anne"), h})), kIdentityMismatchMessage);
  Hint bad = h;
  bad.heard = "R2D2";
  // The id is derived from the bad terms and would match them; the invalid hint is found first.
  EXPECT_EQ(check_message(validate_operation({"op1", spelling_id(bad.heard, bad.written), bad})),
            kInvalidHintMessage);
}

TEST(SpellingRecordCheck, Sequence) {
  // Sequence 0, the default of a new Record, is below the lowest accepted value.
  EXPECT_EQ(check_message(validate_record(record(0, jon_hint()))), kInvalidSequenceMessage);
  EXPECT_EQ(check_message(validate_record(record(kMaxSequence, jon_hint()))), "");
  // The sequence limits hold for forgotten records as well.
  EXPECT_EQ(check_message(validate_record(record(kMaxSequence + 1, std::nullopt))), kInvalidSequenceMessage);
  Record wrong_id = record(1, jon_hint());
  wrong_id.id = "nope";
  EXPECT_EQ(check_message(validate_record(wrong_id)), kInvalidIdentityMessage);
}

TEST(SpellingPageCheck, Rules) {
  Record a = record(5, jon_hint());
  Record b = record(7, hint_for("Shawn", "Sean"));
  auto page = [](std::vector<Record> records, std::uint64_t cursor, bool has_more = false) {
    return PullResult{"u1", std::move(records), has_more, cursor};
  };
  // Records 5 and 7 follow cursor 4 with a gap, which is allowed; the page cursor equals the last
  // sequence.
  EXPECT_EQ(check_message(validate_pull_page(page({a, b}, 7), "u1", 4)), "");
  EXPECT_EQ(check_message(validate_pull_page(page({a, b}, 7, true), "u1", 4)), "");
  EXPECT_EQ(check_message(validate_pull_page(page({}, 4), "u1", 4)), "");

  EXPECT_EQ(check_message(validate_pull_page(page({a}, 5), "u2", 4)), kForeignPageMessage);
  std::vector<Record> many;
  // One record over the page limit. All 201 share an id, yet the size is tested before any record
  // is looked at, so the foreign-page message is expected.
  for (std::uint64_t s = 1; s <= 201; ++s) many.push_back(record(s, std::nullopt));
  EXPECT_EQ(check_message(validate_pull_page(page(many, 201), "u1", 0)), kForeignPageMessage);
  // At exactly 200 the size passes, and the second record then fails for repeating the first one's
  // id.
  many.pop_back();
  EXPECT_EQ(check_message(validate_pull_page(page(many, 200), "u1", 0)), kPageStalledMessage);  // repeated id

  // A record at the requested cursor was already covered by it, so the page has not advanced.
  EXPECT_EQ(check_message(validate_pull_page(page({a}, 5), "u1", 5)), kPageStalledMessage);
  EXPECT_EQ(check_message(validate_pull_page(page({b, a}, 5), "u1", 0)), kPageStalledMessage);
  // The sequence rises from 5 to 9, leaving the repeated id as the only fault.
  Record a_again = a;
  a_again.seq = 9;
  EXPECT_EQ(check_message(validate_pull_page(page({a, a_again}, 9), "u1", 0)), kPageStalledMessage);
  // Sequence 0 also fails to pass cursor 0, but the record's own check runs first and decides the
  // message.
  EXPECT_EQ(check_message(validate_pull_page(page({record(0, std::nullopt)}, 0), "u1", 0)), kInvalidSequenceMessage);

  EXPECT_EQ(check_message(validate_pull_page(page({a, b}, 8), "u1", 4)), kInvalidCursorMessage);
  EXPECT_EQ(check_message(validate_pull_page(page({}, 4, true), "u1", 4)), kInvalidCursorMessage);
  EXPECT_EQ(check_message(validate_pull_page(page({}, 5), "u1", 4)), kInvalidCursorMessage);
  // Page cursor and requested cursor agree here, so only the upper limit can refuse the page.
  EXPECT_EQ(check_message(validate_pull_page(page({}, kMaxSequence + 1), "u1", kMaxSequence + 1)),
            kInvalidCursorMessage);
}

TEST(SpellingAckCheck, Rules) {
  Hint h = jon_hint();
  std::string id = spelling_id(h.heard, h.written);
  SpellingOperation learn{"op1", id, h};
  SpellingOperation forget{"op2", id, std::nullopt};
  Record live{3, id, h};
  Record gone{3, id, std::nullopt};
  auto ack = [](std::string op_id, std::vector<Record> records, std::uint64_t cursor) {
    return PushResult{"u1", std::move(op_id), std::move(records), cursor};
  };
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {live}, 3), "u1", learn)), "");
  // A learn answered by a forgotten record is accepted, as is a cursor of 9 ahead of sequence 3.
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {gone}, 9), "u1", learn)), "");
  EXPECT_EQ(check_message(validate_push_result(ack("op2", {gone}, 3), "u1", forget)), "");

  EXPECT_EQ(check_message(validate_push_result(ack("op1", {live}, 3), "u2", learn)), kAckOperationMessage);
  EXPECT_EQ(check_message(validate_push_result(ack("op9", {live}, 3), "u1", learn)), kAckOperationMessage);
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {}, 3), "u1", learn)), kAckOperationMessage);
  // Exactly one record must come back, even when the second is an identical copy.
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {live, live}, 3), "u1", learn)), kAckOperationMessage);
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {live}, kMaxSequence + 1), "u1", learn)),
            kAckOperationMessage);
  // User, op_id and count all match, so the fault is found only in the record's own check.
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {Record{0, id, h}}, 3), "u1", learn)),
            kInvalidSequenceMessage);

  // The service still shows a body after a forget.
  EXPECT_EQ(check_message(validate_push_result(ack("op2", {live}, 3), "u1", forget)), kAckChangeMessage);
  // Cursor 2 lies behind the record's sequence 3.
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {live}, 2), "u1", learn)), kAckChangeMessage);
  // A valid record of another spelling passes its own check and fails on the id alone.
  Record other = record(3, hint_for("Shawn", "Sean"));
  EXPECT_EQ(check_message(validate_push_result(ack("op1", {other}, 3), "u1", learn)), kAckChangeMessage);
}

TEST(SpellingHintJson, RoundTripAndRefusals) {
  Hint h = jon_hint();
  std::string text = serialize_hint(h);
  // Compared as whole text, so key order and the absence of spaces are fixed too.
  EXPECT_EQ(text,
            R"({"heard":"Jon","written":"John","context":"Call John about","source_task_id":"t1",)"
            R"("source_capture_id":"c1","source_project_id":"p1","created_at":"2026-03-01T10:00:00Z"})");
  auto back = deserialize_hint(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, h);

  // Cuts from the comma before the last key and closes the object again, leaving valid JSON with
  // six keys.
  std::string without_created = text.substr(0, text.find(R"(,"created_at")")) + "}";
  auto missing = deserialize_hint(without_created);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("missing field `created_at`")) << missing.error();

  // Five keys are missing as well, but the repeated one is reported first.
  auto repeated = deserialize_hint(R"({"heard":"Jon","heard":"Jon"})");
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().starts_with("duplicate field `heard`")) << repeated.error();

  // All seven known keys come before `extra`, so reading them succeeds and the unknown key is the
  // only fault.
  std::string extra = text.substr(0, text.size() - 1) + R"(,"extra":1})";
  auto unknown = deserialize_hint(extra);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("unknown field `extra`, expected one of `heard`, `written`")) << unknown.error();
  // The JSON is a single line; the column is left open.
  EXPECT_NE(unknown.error().find(" at line 1 column"), std::string::npos);

  auto not_text = deserialize_hint(R"({"heard":1})");
  ASSERT_FALSE(not_text);
  EXPECT_TRUE(not_text.error().starts_with("invalid type: integer `1`")) << not_text.error();
  // Text that is not JSON fails in the parser, before any field is read.
  EXPECT_FALSE(deserialize_hint("{not json"));
}

}  // namespace
}  // namespace vantu::spellings
