/*
 * Exercises the rules for history records, from single ids and timestamps up to pulled pages, push
 * answers and deletions. The body and record tests start from valid_body(), usually break one
 * thing, and compare the text that message() makes of the result, so a refusal has to come from
 * the expected rule and not just from some rule. body_of_size() supplies bodies of an exact wire
 * size for the size limits. The tests share no state: the helpers return fresh values, and each
 * table row runs by itself and prints its name or text when it fails.
 */
#include "shared/capture_checks.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vantu::captures {
namespace {

// The starting point of the tests, so its values must stay acceptable to validate_body().
// created_at, platform and input_kind are refused when they hold a wrong form or word; the
// optional fields are left without a value.
Body valid_body() {
  Body body;
  body.transcript = "buy milk";
  body.created_at = "2024-05-01T09:30:00Z";
  body.platform = "linux";
  body.input_kind = "voice";
  return body;
}

// Gives success and failure one text form, so a table row needs a single expected string for
// either outcome.
std::string message(const Check& check) { return check ? "ok" : check.error().message; }

// A body whose JSON text is exactly `size` bytes.
Body body_of_size(std::size_t size) {
  Body body = valid_body();
  // The transcript is emptied before the body is measured, so that body_json() gives the cost of
  // everything else: keys, quotes and the other fields.
  body.transcript.clear();
  // An x needs no escaping in JSON and adds exactly one byte. size must not be below the size of
  // the body with an empty transcript: the subtraction is unsigned and would wrap round to a huge
  // count.
  body.transcript.assign(size - body_json(body).size(), 'x');
  return body;
}

// The default argument builds a new valid body for each call. revision and seq have the same type,
// so exchanging them compiles without a word; revision comes first.
Record record(std::string id, std::uint64_t revision, std::uint64_t seq, Body body = valid_body()) {
  return Record{std::move(id), revision, seq, std::move(body)};
}

TEST(CaptureIds, RecordIdRule) {
  EXPECT_TRUE(is_valid_record_id("a.b:c_d-1"));
  EXPECT_TRUE(is_valid_record_id("01HZXK3Q8VJ2M4N6P8R0T2V4W6"));
  // The length limit is 128 bytes, tried here from both sides.
  EXPECT_TRUE(is_valid_record_id(std::string(128, 'a')));
  EXPECT_FALSE(is_valid_record_id(std::string(129, 'a')));
  EXPECT_FALSE(is_valid_record_id(""));
  EXPECT_FALSE(is_valid_record_id("a b"));
  EXPECT_FALSE(is_valid_record_id("a/b"));
  EXPECT_FALSE(is_valid_record_id("é"));
  // The explicit length keeps the zero byte inside the view. Built from the literal alone, the
  // view would stop before it and hold just "a", which is a valid id.
  EXPECT_FALSE(is_valid_record_id(std::string_view("a\0b", 3)));
}

TEST(CaptureTimestamps, CanonicalForm) {
  // February 29 exists in 2024 and in 2000, which 400 divides, but not in 2023 or in 1900, which
  // only 100 divides. A decimal point must be followed by one to nine digits. Second 60 is
  // refused, so a leap second cannot be written. An offset of +00:00 and a lower-case z are
  // refused although they name the same zone as Z.
  const std::pair<std::string_view, bool> cases[] = {
      {"2024-05-01T09:30:00Z", true},
      {"2024-02-29T10:00:00Z", true},
      {"2000-02-29T10:00:00Z", true},
      {"2023-02-29T10:00:00Z", false},
      {"1900-02-29T10:00:00Z", false},
      {"2024-04-31T10:00:00Z", false},
      {"2024-12-31T23:59:59Z", true},
      {"2024-13-01T10:00:00Z", false},
      {"2024-00-01T10:00:00Z", false},
      {"2024-01-00T10:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T10:60:00Z", false},
      {"2024-01-01T10:00:60Z", false},
      {"2024-01-01 10:00:00Z", false},
      {"2024-01-01T10:00:00", false},
      {"2024-01-01T10:00:00.Z", false},
      {"2024-01-01T10:00:00.1Z", true},
      {"2024-01-01T10:00:00.123Z", true},
      {"2024-01-01T10:00:00.123456789Z", true},
      {"2024-01-01T10:00:00.1234567890Z", false},
      {"2024-01-01T10:00:00.12a4Z", false},
      {"2024-01-01T10:00:00+00:00", false},
      {"2024-1-01T10:00:00Z", false},
      {"+024-01-01T10:00:00Z", false},
      {"2024-01-01T10:00:00z", false},
      {"", false},
  };
  // All rows run through this one line, so the streamed text is what tells which of them failed.
  for (const auto& [text, canonical] : cases) EXPECT_EQ(is_canonical_timestamp(text), canonical) << text;
}

TEST(CaptureBodyCheck, FirstFailureInOrder) {
  struct Case {
    std::string_view name;
    // Receives a valid body and spoils it, so a row states only its difference from valid_body().
    std::function<void(Body&)> change;
    std::string_view message;
  };
  // A text holding JSON must first parse, with nothing but white space after the value, and then
  // have the right outer type: an array for actions and answers, an object for rule usage. Times
  // are accepted up to and including kMaxSafeInteger.
  const Case cases[] = {
      {"valid", [](Body&) {}, "ok"},
      {"every platform word", [](Body& b) { b.platform = "web"; }, "ok"},
      {"platform", [](Body& b) { b.platform = "Windows"; }, kInvalidProvenanceMessage},
      {"input kind", [](Body& b) { b.input_kind = "text"; }, kInvalidProvenanceMessage},
      {"created_at", [](Body& b) { b.created_at = "2024-05-01 09:30:00"; }, kInvalidProvenanceMessage},
      {"undone_at", [](Body& b) { b.undone_at = "Z"; }, kInvalidProvenanceMessage},
      {"undone_at canonical", [](Body& b) { b.undone_at = "2024-05-01T09:31:00.5Z"; }, "ok"},
      {"actions parse", [](Body& b) { b.actions_json = "[{]"; }, kInvalidJsonMessage},
      {"actions trailing", [](Body& b) { b.actions_json = "[] []"; }, kInvalidJsonMessage},
      {"actions object", [](Body& b) { b.actions_json = "{}"; }, kInvalidJsonShapeMessage},
      {"actions array", [](Body& b) { b.actions_json = " [] "; }, "ok"},
      {"answers parse", [](Body& b) { b.answers_json = ""; }, kInvalidJsonMessage},
      {"answers string", [](Body& b) { b.answers_json = R"("a")"; }, kInvalidJsonShapeMessage},
      {"rules parse", [](Body& b) { b.rule_usage_json = "{"; }, kInvalidJsonMessage},
      {"rules array", [](Body& b) { b.rule_usage_json = "[]"; }, kInvalidJsonShapeMessage},
      {"rules object", [](Body& b) { b.rule_usage_json = R"({"a":[1]})"; }, "ok"},
      {"answers pair", [](Body& b) { b.answers_json = R"([["q","a"],["q2",""]])"; }, "ok"},
      {"answers single", [](Body& b) { b.answers_json = R"([["q"]])"; }, kInvalidAnswersMessage},
      {"answers numbers", [](Body& b) { b.answers_json = "[[1,2]]"; }, kInvalidAnswersMessage},
      {"answers triple", [](Body& b) { b.answers_json = R"([["q","a","b"]])"; }, kInvalidAnswersMessage},
      {"answers shape before pairs",
       [](Body& b) {
         // [[1]] is an array, so its outer type is right and only its pairs are wrong, while the
         // rule usage has the wrong outer type. The shape message shows that the outer type of
         // rule_usage_json is settled before the pairs of answers_json are looked into.
         b.answers_json = "[[1]]";
         b.rule_usage_json = "[]";
       },
       kInvalidJsonShapeMessage},
      {"stt largest", [](Body& b) { b.stt_ms = kMaxSafeInteger; }, "ok"},
      {"stt", [](Body& b) { b.stt_ms = kMaxSafeInteger + 1; }, kInvalidResultMessage},
      {"total", [](Body& b) { b.total_ms = UINT64_MAX; }, kInvalidResultMessage},
      {"tone", [](Body& b) { b.result_lines = {{"ok", ""}, {"warn", "x"}}; }, kInvalidResultMessage},
      {"tones", [](Body& b) { b.result_lines = {{"ok", ""}, {"dim", ""}, {"signal", ""}}; }, "ok"},
      {"provenance before size",
       [](Body& b) {
         b = body_of_size(kMaxBodyBytes + 1);
         b.platform = "";
       },
       kInvalidProvenanceMessage},
      {"size limit", [](Body& b) { b = body_of_size(kMaxBodyBytes); }, "ok"},
      {"size over", [](Body& b) { b = body_of_size(kMaxBodyBytes + 1); }, kTooLargeMessage},
  };
  for (const auto& c : cases) {
    // A new body for each row keeps the damage done by one row out of the next.
    Body body = valid_body();
    c.change(body);
    EXPECT_EQ(message(validate_body(body)), c.message) << c.name;
  }
  // Compares the whole error and not just its message: the code is "invalid" and no id is given.
  EXPECT_EQ(validate_body(Body{}).error(), (CaptureError{"invalid", std::string(kInvalidProvenanceMessage), {}}));
}

TEST(CaptureRecordCheck, IdentityThenBodyThenSize) {
  EXPECT_EQ(message(validate_record(record("a", 1, 1))), "ok");
  // Both numbers are accepted at 1 and at kMaxSafeInteger. Zero is refused for either of them, and
  // so is a revision one past the top.
  EXPECT_EQ(message(validate_record(record("a", kMaxSafeInteger, kMaxSafeInteger))), "ok");
  EXPECT_EQ(message(validate_record(record("a", 0, 1))), kInvalidIdentityMessage);
  EXPECT_EQ(message(validate_record(record("a", 1, 0))), kInvalidIdentityMessage);
  EXPECT_EQ(message(validate_record(record("a", kMaxSafeInteger + 1, 1))), kInvalidIdentityMessage);
  EXPECT_EQ(message(validate_record(record("a b", 1, 1))), kInvalidIdentityMessage);
  Body bad = valid_body();
  bad.input_kind = "";
  // With a good identity the message of the body check comes through unchanged, so the caller
  // still learns which rule failed.
  EXPECT_EQ(message(validate_record(record("a", 1, 1, bad))), kInvalidProvenanceMessage);
  // A body at its own limit no longer fits once wrapped in its record.
  EXPECT_EQ(message(validate_record(record("a", 1, 1, body_of_size(kMaxBodyBytes)))), kTooLargeMessage);
  EXPECT_TRUE(record_fits("a", 1, 1, valid_body()));
}

TEST(CaptureMutationCheck, CountsIdsRevisionsAndSizes) {
  // Builds n changes with the distinct ids c0, c1 and so on, each expecting revision 0.
  auto mutation_of = [](std::size_t n) {
    Mutation m{"op-1", {}};
    for (std::size_t i = 0; i < n; ++i) m.changes.push_back(Change{fmt::format("c{}", i), 0, valid_body()});
    return m;
  };
  EXPECT_EQ(message(validate_mutation(mutation_of(1))), "ok");
  // A mutation holds 1 to 50 changes: 50 pass, while 51 and none at all are refused with the
  // message for the operation, not for a change.
  EXPECT_EQ(message(validate_mutation(mutation_of(50))), "ok");
  EXPECT_EQ(message(validate_mutation(mutation_of(51))), kInvalidOperationMessage);
  EXPECT_EQ(message(validate_mutation(mutation_of(0))), kInvalidOperationMessage);
  Mutation bad_op = mutation_of(1);
  bad_op.op_id = "";
  EXPECT_EQ(message(validate_mutation(bad_op)), kInvalidOperationMessage);

  Mutation repeated = mutation_of(2);
  // Each id is valid by itself, so the repetition is the only fault here.
  repeated.changes[1].id = repeated.changes[0].id;
  EXPECT_EQ(message(validate_mutation(repeated)), kInvalidChangeMessage);
  Mutation bad_id = mutation_of(2);
  // The fault sits in the second change, so a check that stopped after the first would miss it.
  bad_id.changes[1].id = std::string(129, 'a');
  EXPECT_EQ(message(validate_mutation(bad_id)), kInvalidChangeMessage);
  Mutation revision = mutation_of(1);
  // The upper limit is that of a record's revision, but the lower one differs: expected_revision
  // may be 0, as in mutation_of().
  revision.changes[0].expected_revision = kMaxSafeInteger;
  EXPECT_EQ(message(validate_mutation(revision)), "ok");
  revision.changes[0].expected_revision = kMaxSafeInteger + 1;
  EXPECT_EQ(message(validate_mutation(revision)), kInvalidChangeMessage);
  Mutation bad_body = mutation_of(2);
  // A fault inside a body keeps the message of the body check and is not reported as
  // kInvalidChangeMessage.
  bad_body.changes[1].body.result_lines = {{"loud", ""}};
  EXPECT_EQ(message(validate_mutation(bad_body)), kInvalidResultMessage);

  // Just under the body limit, but not as a record at the largest revision and seq.
  Mutation near = mutation_of(1);
  // Around a body, the record with id c0 adds 40 bytes when revision and seq have one digit each,
  // so 60 spare bytes are enough at 1 and 1. Each further digit takes one more byte, and the
  // largest numbers need more than the 20 that are left.
  near.changes[0].body = body_of_size(kMaxBodyBytes - 60);
  EXPECT_EQ(message(validate_body(near.changes[0].body)), "ok");
  EXPECT_TRUE(record_fits(near.changes[0].id, 1, 1, near.changes[0].body));
  EXPECT_EQ(message(validate_mutation(near)), kTooLargeMessage);

  Mutation big = mutation_of(5);
  // Five bodies of 250000 bytes make 1250000 bytes, too much for one mutation although each body
  // is within its own limit. Four make 1000000 bytes and pass, wrappers included.
  for (auto& change : big.changes) change.body = body_of_size(250000);
  EXPECT_EQ(message(validate_mutation(big)), kMutationTooLargeMessage);
  big.changes.pop_back();
  EXPECT_EQ(message(validate_mutation(big)), "ok");
}

TEST(CapturePageCheck, PageRules) {
  auto page = [](std::vector<Record> records, std::uint64_t cursor, bool more = false) {
    return PullResult{"u1", std::move(records), cursor, more};
  };
  // The cursor held before the page arrives. A record must have a seq above it: 11 is accepted, 10
  // counts as no progress.
  const std::uint64_t current = 10;
  struct Case {
    std::string_view name;
    PullResult page;
    std::string_view message;
  };
  // The cursor of a page equals the seq of its last record, or stays at 10 when it has none: seqs
  // 11 and 15 need cursor 15. Gaps between seqs are fine, but they must rise, and an id may appear
  // once. An empty page may not announce more, since the next pull would start from the same
  // cursor.
  const Case cases[] = {
      {"two records", page({record("a", 1, 11), record("b", 4, 15)}, 15, true), "ok"},
      {"empty at cursor", page({}, 10), "ok"},
      {"empty with more", page({}, 10, true), kUnverifiedPageMessage},
      {"other user", PullResult{"u2", {}, 10, false}, kUnverifiedPageMessage},
      {"cursor back", page({}, 9), kUnverifiedPageMessage},
      {"cursor unsafe", page({record("a", 1, 11)}, kMaxSafeInteger + 1), kUnverifiedPageMessage},
      {"empty skipping", page({}, 11), kCursorSkipsMessage},
      {"cursor past last", page({record("a", 1, 11)}, 12), kCursorSkipsMessage},
      {"cursor before last", page({record("a", 1, 11), record("b", 1, 12)}, 11), kCursorSkipsMessage},
      {"seq repeated", page({record("a", 1, 11), record("b", 1, 11)}, 11), kNoProgressMessage},
      {"seq at cursor", page({record("a", 1, 10)}, 10), kNoProgressMessage},
      {"id repeated", page({record("a", 1, 11), record("a", 2, 12)}, 12), kNoProgressMessage},
      {"bad record", page({record("a", 0, 11)}, 11), kInvalidIdentityMessage},
      {"too big",
       page({record("a", 1, 11, body_of_size(200000)), record("b", 1, 12, body_of_size(200000)),
             record("c", 1, 13, body_of_size(200000))},
            13),
       kUnverifiedPageMessage},
  };
  for (const auto& c : cases) EXPECT_EQ(message(validate_pull_page(c.page, "u1", current)), c.message) << c.name;
}

TEST(CaptureAcknowledgmentCheck, MatchesThePendingSnapshot) {
  Body second = valid_body();
  // Makes the two pending bodies unequal. Without it, the row that answers b with a plain valid
  // body would match.
  second.summary = "Added";
  // a expects revision 0 and b expects 4, so the matching answer carries revisions 1 and 5; b
  // coming back still at 4 is refused.
  const Mutation pending{"op-1", {{"a", 0, valid_body()}, {"b", 4, second}}};
  // A seq may equal the cursor but not pass it: with the default cursor of 20, seq 20 is accepted
  // and 21 refused.
  auto answer = [&](std::vector<Record> records, std::uint64_t cursor = 20) {
    return PushResult{"u1", "op-1", std::move(records), cursor};
  };
  struct Case {
    std::string_view name;
    PushResult answer;
    std::string_view message;
  };
  // A wrong user, operation, number of records or cursor gives kAckMismatchMessage; records that
  // do not fit the pending changes give kAckDiffersMessage. Records are paired by id and not by
  // place, which is why b before a passes. Two records for a reach the right count and are still
  // refused.
  const Case cases[] = {
      {"matching, any order", answer({record("b", 5, 19, second), record("a", 1, 20)}), "ok"},
      {"other user", PushResult{"u2", "op-1", {record("a", 1, 19), record("b", 5, 20, second)}, 20},
       kAckMismatchMessage},
      {"other op", PushResult{"u1", "op-2", {record("a", 1, 19), record("b", 5, 20, second)}, 20},
       kAckMismatchMessage},
      {"one record short", answer({record("a", 1, 20)}), kAckMismatchMessage},
      {"cursor unsafe", answer({record("a", 1, 19), record("b", 5, 20, second)}, kMaxSafeInteger + 1),
       kAckMismatchMessage},
      {"revision not advanced", answer({record("a", 1, 19), record("b", 4, 20, second)}), kAckDiffersMessage},
      {"body differs", answer({record("a", 1, 19), record("b", 5, 20)}), kAckDiffersMessage},
      {"unknown id", answer({record("a", 1, 19), record("c", 5, 20, second)}), kAckDiffersMessage},
      {"id repeated", answer({record("a", 1, 19), record("a", 1, 20)}), kAckDiffersMessage},
      {"seq past cursor", answer({record("a", 1, 19), record("b", 5, 21, second)}), kAckDiffersMessage},
      {"invalid record", answer({record("a", 1, 19), record("b", 5, 0, second)}), kInvalidIdentityMessage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(validate_acknowledgment(c.answer, "u1", pending)), c.message) << c.name;
  }
}

TEST(CaptureDeletionCheck, RequestAndAnswer) {
  const DeleteRequest request{"01HZOP", "01HZA"};
  EXPECT_EQ(message(validate_delete(request)), "ok");
  EXPECT_EQ(message(validate_delete(DeleteRequest{"", "01HZA"})), kInvalidDeletionMessage);
  EXPECT_EQ(message(validate_delete(DeleteRequest{"01HZOP", "a b"})), kInvalidDeletionMessage);
  EXPECT_EQ(message(check_delete_result(DeleteResult{"u1", "01HZOP", "01HZA"}, "u1", request)), "ok");
  EXPECT_EQ(message(check_delete_result(DeleteResult{"u2", "01HZOP", "01HZA"}, "u1", request)),
            kDeletionMismatchMessage);
  // Ids are compared with case: the same letters in lower case name another operation.
  EXPECT_EQ(message(check_delete_result(DeleteResult{"u1", "01hzop", "01HZA"}, "u1", request)),
            kDeletionMismatchMessage);
  EXPECT_EQ(message(check_delete_result(DeleteResult{"u1", "01HZOP", "01HZB"}, "u1", request)),
            kDeletionMismatchMessage);
}

TEST(CaptureDeletionMarker, KeepsProvenanceOnly) {
  Body body = valid_body();
  // These fields are filled so that their absence from the marker is the work of deleted_body().
  body.summary = "Added";
  body.stt_ms = 5;
  body.had_image = true;
  body.result_lines = {{"ok", "x"}};
  body.undone_at = "2024-05-01T09:31:00Z";
  Body marker = deleted_body(body);
  EXPECT_EQ(marker.transcript, "");
  EXPECT_EQ(marker.created_at, body.created_at);
  EXPECT_EQ(marker.platform, body.platform);
  EXPECT_EQ(marker.input_kind, body.input_kind);
  EXPECT_EQ(marker.error_message, "This transcript was deleted.");
  // Asks whether the optionals hold a value, not which one: an stt_ms of 0 would fail here too.
  EXPECT_FALSE(marker.summary || marker.undone_at || marker.stt_ms || marker.had_image);
  EXPECT_TRUE(marker.result_lines.empty());
  // Deleting a marker again gives the same marker, so a repeated deletion changes nothing.
  EXPECT_EQ(deleted_body(marker), marker);
  EXPECT_TRUE(is_deleted(marker));
  EXPECT_FALSE(is_deleted(body));
  // A summary that holds a value ends the marker state; the optional has to be without one.
  marker.summary = "";
  EXPECT_FALSE(is_deleted(marker));
  // Keeping created_at, platform and input_kind is what lets a marker pass the ordinary body
  // check.
  EXPECT_EQ(message(validate_body(deleted_body(body))), "ok");
}

}  // namespace
}  // namespace vantu::captures
