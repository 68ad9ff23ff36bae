// The channel's refusal record: which sentence a status and a code give,
// and whether the submission certainly was not stored.
#include <gtest/gtest.h>

#include "app/feedback/failure.h"

namespace vantu::feedback {
namespace failure_test {

// Nests the code as error_code reads it: an object under "error" holding "code".
json::Value coded(const char* code) { return json::Value{{"error", {{"code", code}}}}; }

TEST(FeedbackFailure, TheCodeDecidesTheSentenceElseTheStatus) {
  struct Case {
    std::uint16_t status;
    json::Value answer;
    std::string_view message;
    bool rejected;
  };
  // The code and the status are set against each other: 401 with feedback_rate_limited takes the
  // code's sentence, while its refusal still comes from the 401. 500 counts as refused through
  // feedback_not_configured alone, and 422 with an unlisted code falls back to the status. The
  // last two rows hold a numeric code and an "error" that is plain text; both must read as no
  // code.
  const Case cases[] = {
      {400, nullptr, kNotAccepted, true},
      {401, nullptr, kSignInAgain, true},
      {401, coded("feedback_rate_limited"), kRateLimited, true},
      {429, coded("feedback_rate_limited"), kRateLimited, true},
      {409, coded("feedback_request_conflict"), kConflict, false},
      {500, coded("feedback_not_configured"), kUnavailable, true},
      {403, coded("feedback_account_deleted"), kAccountDeleted, true},
      {422, coded("something_new"), kNotAccepted, true},
      {404, nullptr, kCouldNotConfirm, false},
      {302, json::Value{{"error", {{"code", 7}}}}, kCouldNotConfirm, false},
      {500, json::Value{{"error", "feedback_rate_limited"}}, kCouldNotConfirm, false},
  };
  for (const auto& c : cases) {
    Failure failure = Failure::from_service(c.status, c.answer);
    EXPECT_EQ(failure.message, c.message) << c.status << " " << json::dump(c.answer);
    // The field is optional, so this also fails if from_service left it empty.
    EXPECT_EQ(failure.status, c.status);
    EXPECT_EQ(failure.definitely_rejected, c.rejected) << c.status << " " << json::dump(c.answer);
  }
}

// The dumps are compared as text, which pins the key order and shows a missing status as a written
// null, not a dropped key.
TEST(FeedbackFailure, ThePageReadsThreeKeysInOrder) {
  EXPECT_EQ(json::dump(to_json(Failure::from_service(413, nullptr))),
            R"({"message":"Vantu could not accept this feedback. Check the fields and try again.","status":413,)"
            R"("definitelyRejected":true})");
  EXPECT_EQ(json::dump(to_json(Failure::local(kTimedOut))),
            R"({"message":"Feedback timed out. Check its status or retry the same message.","status":null,)"
            R"("definitelyRejected":false})");
}

}  // namespace failure_test
}  // namespace vantu::feedback
