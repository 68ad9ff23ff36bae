#include "app/integrations/slack.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/integrations/slack_test_fixture.h"

namespace vantu::slack {
namespace slack_test {

using slack_test_support::SlackApp;
using Clock = std::chrono::steady_clock;

json::Node node(std::string_view text) { return json::parse_node(text).value(); }

TEST(SlackCheck, OkTrueWinsAndErrorCodesBecomeSentences) {
  struct Case {
    std::string_view answer;
    std::string_view error;  // empty: success
  };
  const Case cases[] = {
      {R"({"ok":true,"error":"invalid_auth"})", ""},
      {R"({"ok":false})", kMalformed},
      {R"({"ok":"true","error":7})", kMalformed},
      {R"([1])", kMalformed},
      {R"({"ok":false,"error":"invalid_auth"})", kTokenRejected},
      {R"({"error":"token_expired"})", kTokenRejected},
      {R"({"ok":false,"error":"no_permission"})", kNotInChannel},
      {R"({"ok":false,"error":"not_in_channel"})", kNotInChannel},
      {R"({"ok":false,"error":"channel_not_found"})", kChannelNotFound},
      {R"({"ok":false,"error":"Invalid_Auth"})", "Slack: Invalid_Auth"},
  };
  for (const auto& c : cases) {
    auto checked = check_response(node(c.answer));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.answer;
    } else {
      EXPECT_EQ(slack_test_support::error_of(checked), c.error) << c.answer;
    }
  }
}

class SlackCalls : public SlackApp {
 protected:
  std::string page(std::string_view channels, std::string_view cursor) {
    return R"({"ok":true,"channels":[)" + std::string(channels) + R"(],"response_metadata":{"next_cursor":")" +
           std::string(cursor) + "\"}}";
  }
  std::size_t listings() { return slack.requests(Method::ConversationsList).size(); }
};

TEST_F(SlackCalls, CallAnswersRateLimitBeforeTheBodyAndReadsAnyOtherStatus) {
  auto call = [&] {
    net::HttpRequest request;
    request.method = "POST";
    request.url = slack.api_url() + "/auth.test";
    return call_api(*state().http, request, "xoxb-9");
  };
  slack.script(Method::AuthTest, {429, R"({"ok":true})"});
  EXPECT_EQ(call().error(), kRateLimited);
  slack.script(Method::AuthTest, {502, "<html>bad gateway</html>", "text/html"});
  EXPECT_TRUE(call().error().starts_with("slack body: ")) << call().error();
  slack.script(Method::AuthTest, {500, R"({"ok":true,"team":"T"})"});
  EXPECT_TRUE(call());
  slack.script(Method::AuthTest, {200, std::string(kAnswerCap + 1, ' ') + "{}"});
  EXPECT_TRUE(call().error().starts_with("slack body: ")) << call().error();
  for (const auto& request : slack.requests()) EXPECT_EQ(request.authorization, "Bearer xoxb-9");

  testing::ScopedEnv refused{"VANTU_SLACK_API_URL", "http://slack.example/api"};
  EXPECT_EQ(post_message(*state().http, "t", "C1", "hi").error(),
            "slack request: VANTU_SLACK_API_URL must be an https address (plain http only to 127.0.0.1, localhost "
            "or [::1])");
}

TEST_F(SlackCalls, ListingPagesThroughEncodedCursorsAndIsCachedForFiveMinutes) {
  auto t0 = Clock::time_point(std::chrono::hours(1000));
  auto now = t0;
  MonotonicNow clock = [&] { return now; };
  slack.script(Method::ConversationsList,
               {200, page(R"({"id":"C1","name":"general"},{"id":2,"name":"bad"},{"name":"noid"})", "dXNl+cj0x/=")});
  slack.script(Method::ConversationsList, {200, R"({"ok":true,"channels":[{"id":"C2","name":"random"}]})"});
  auto listed = list_channels(state(), "xoxb-1", clock);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "C1");
  EXPECT_EQ((*listed)[1].name, "random");
  auto requests = slack.requests(Method::ConversationsList);
  ASSERT_EQ(requests.size(), 2u);
  const std::string first = "/api/conversations.list?types=public_channel,private_channel&exclude_archived=true&limit=200";
  EXPECT_EQ(requests[0].target, first);
  EXPECT_EQ(requests[1].target, first + "&cursor=dXNl%2Bcj0x%2F%3D");

  now = t0 + std::chrono::milliseconds(299'999);
  EXPECT_EQ(list_channels(state(), "xoxb-1", clock)->size(), 2u);
  EXPECT_EQ(listings(), 2u);
  now = t0 + std::chrono::seconds(300);
  auto again = list_channels(state(), "xoxb-1", clock);  // the default: an empty complete listing
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(listings(), 3u);
  EXPECT_TRUE(list_channels(state(), "xoxb-1", clock)->empty());  // cached, though empty
  EXPECT_EQ(listings(), 3u);
}

TEST_F(SlackCalls, AFailedListingLeavesTheStaleCacheAsItWas) {
  auto t0 = Clock::time_point(std::chrono::hours(1000));
  state().slack_channels.set(std::make_shared<ChannelCache>(ChannelCache{t0, {{"C9", "old"}}}));
  MonotonicNow later = [&] { return t0 + std::chrono::seconds(301); };

  slack.script(Method::ConversationsList, {200, page(R"({"id":"C1","name":"a"})", "c1")});
  slack.script(Method::ConversationsList, {200, page(R"({"id":"C2","name":"b"})", "c2")});
  slack.script(Method::ConversationsList, {429, ""});
  EXPECT_EQ(list_channels(state(), "t", later).error(), kRateLimited);

  slack.script(Method::ConversationsList, {200, page("", "same")});
  slack.script(Method::ConversationsList, {200, page("", "same")});
  EXPECT_EQ(list_channels(state(), "t", later).error(), kRepeatedCursor);

  const std::size_t before = listings();
  for (int i = 0; i < kMaxPages + 1; ++i) {
    slack.script(Method::ConversationsList, {200, page(R"({"id":"C","name":"n"})", fmt::format("p{}", i))});
  }
  EXPECT_EQ(list_channels(state(), "t", later).error(), kTooManyPages);
  EXPECT_EQ(listings() - before, static_cast<std::size_t>(kMaxPages));

  auto cache = state().slack_channels.copy();
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->fetched_at, t0);
  ASSERT_EQ(cache->channels.size(), 1u);
  EXPECT_EQ(cache->channels[0].name, "old");
}

TEST_F(SlackCalls, PostingCutsTheTextToItsFirst3500Characters) {
  ASSERT_TRUE(post_message(*state().http, "xoxb-1", "C1", std::string(3501, 'a')));
  std::string accents;
  for (int i = 0; i < 3500; ++i) accents += "é";
  ASSERT_TRUE(post_message(*state().http, "xoxb-1", "C1", accents));
  auto posts = slack.requests(Method::PostMessage);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body, R"({"channel":"C1","text":")" + std::string(3500, 'a') + "\"}");
  EXPECT_EQ(posts[1].body, R"({"channel":"C1","text":")" + accents + "\"}");
  EXPECT_EQ(posts[0].content_type, "application/json");
  EXPECT_EQ(posts[0].authorization, "Bearer xoxb-1");

  slack.script(Method::PostMessage, {200, R"({"ok":false,"error":"not_in_channel"})"});
  EXPECT_EQ(post_message(*state().http, "xoxb-1", "C1", "hi").error(), kNotInChannel);
}

}  // namespace slack_test
}  // namespace vantu::slack
