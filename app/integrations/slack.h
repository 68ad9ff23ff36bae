// The Slack Web API as the program uses it: the one call path every request
// takes (10-second limit, the bot token as Bearer credential, the rate-limit
// answer, the check of Slack's "ok"), the listing of the workspace's
// channels with a five-minute cache, and the posting of a message.
//
// The bot token is passed in on every call and never logged; nothing here
// reads or writes the credential store. Slack's answers are outside input:
// each is read with a byte cap and parsed by the strict JSON reader. No
// failure is retried and none changes the channel cache.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct HttpRequest;
}  // namespace vantu::net
namespace vantu::lib {
struct AppState;
}

namespace vantu::slack {

inline constexpr std::string_view kApiUrlVariable = "VANTU_SLACK_API_URL";
inline constexpr std::string_view kApiUrlDefault = "https://slack.com/api";
inline constexpr std::string_view kBotTokenPrefix = "xoxb-";

inline constexpr std::chrono::seconds kCallTimeout{10};
inline constexpr std::chrono::seconds kCacheLifetime{300};
inline constexpr std::size_t kPageLimit = 200;
inline constexpr int kMaxPages = 50;
inline constexpr std::size_t kMaxMessageChars = 3500;
// A page of 200 conversations is well under a megabyte; more is not Slack.
inline constexpr std::size_t kAnswerCap = std::size_t{4} << 20;

inline constexpr std::string_view kTokenRejected = "Slack token rejected - reconnect in Settings > Integrations";
inline constexpr std::string_view kRateLimited = "Slack is rate-limiting - try again in a minute";
inline constexpr std::string_view kMalformed = "Slack: malformed response";
inline constexpr std::string_view kNotInChannel =
    "The bot isn't in that channel - invite it with /invite, or grant chat:write.public";
inline constexpr std::string_view kChannelNotFound = "Slack couldn't find that channel";
inline constexpr std::string_view kRepeatedCursor = "Slack channel listing repeated a page cursor";
inline constexpr std::string_view kTooManyPages =
    "Slack workspace has more channels than this app will page through (10k)";

// One conversation as the listing keeps it: the id chat.postMessage takes.
struct Channel {
  std::string id;
  std::string name;
};

// The last complete listing (AppState::slack_channels), on the monotonic clock.
struct ChannelCache {
  std::chrono::steady_clock::time_point fetched_at;
  std::vector<Channel> channels;
};

// One page of conversations.list: the well-formed entries in order and the
// next cursor (empty when the listing is complete).
struct ChannelPage {
  std::vector<Channel> channels;
  std::string next_cursor;
};

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// The Web API's base address (VANTU_SLACK_API_URL, else Slack's), through
// the shell's transport check, its trailing "/" removed; a refused address
// fails with a sentence naming the variable.
std::expected<std::string, std::string> web_api_base();

// Success when "ok" is true, else the user's sentence for Slack's error
// code ("Slack: malformed response" without a string "error"). Pure.
std::expected<void, std::string> check_response(const json::Node& answer);

// Sends the prepared request with a 10-second limit and the Bearer token. A
// 429 answers the rate-limit sentence without reading the body; otherwise
// the body must be JSON ("slack body: ...") and pass check_response, whatever
// the status. "slack request: ..." when Slack was not reached.
std::expected<json::Node, std::string> call_api(const net::HttpClient& http, net::HttpRequest request,
                                                std::string_view token);

// Reads one listing page; entries without string "id" and "name" are
// skipped, anything that is not the expected shape adds nothing.
ChannelPage read_channel_page(const json::Node& answer);

// The workspace's channels: the cache while younger than 300 whole seconds
// on `now`, else every page (200 each, at most 50) through call_api. Only a
// complete listing, an empty one included, replaces the cache; a failure
// leaves it as it was.
std::expected<std::vector<Channel>, std::string> list_channels(lib::AppState& state, std::string_view token,
                                                               const MonotonicNow& now = &std::chrono::steady_clock::now);

// Posts the first 3,500 Unicode scalar values of `text` to the channel as
// {"channel","text"}; Slack's answer beyond its check is not read.
std::expected<void, std::string> post_message(const net::HttpClient& http, std::string_view token,
                                              std::string_view channel_id, std::string_view text);

}  // namespace vantu::slack
