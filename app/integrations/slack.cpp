/*
 * Builds Slack Web API requests, sends them and turns failures into text for the caller. An
 * address goes from web_api_base through method_url into a request; call_api sends it, parses the
 * body and lets check_response judge it before other fields are read. list_channels repeats this
 * page by page and keeps the complete result in AppState::slack_channels, the state shared between
 * calls, while post_message keeps nothing.
 */
#include "app/integrations/slack.h"

#include <memory>
#include <utility>

#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/state.h"
#include "app/accounts/service_client.h"
#include "shared/base/unicode.h"

namespace vantu::slack {

namespace {

// Takes a null or non-object node and answers null, so that lookups can be nested: the next_cursor
// lookup below stays null when "response_metadata" is absent.
const json::Node* member_of(const json::Node* node, std::string_view key) {
  return node && node->is_object() ? node->find(key) : nullptr;
}

std::expected<std::string, std::string> method_url(std::string_view method) {
  auto base = web_api_base();
  if (!base) return base;
  return *base + "/" + std::string(method);
}

}  // namespace

std::expected<std::string, std::string> web_api_base() {
  auto url = lib::configured_base_url(kApiUrlVariable, kApiUrlDefault);
  if (!url) {
    return std::unexpected(std::string(kApiUrlVariable) +
                           " must be an https address (plain http only to 127.0.0.1, localhost or [::1])");
  }
  return std::string(sync_loop::trim_base(*url));
}

std::expected<void, std::string> check_response(const json::Node& answer) {
  const json::Node* ok = member_of(&answer, "ok");
  // An "ok" that is missing or not a boolean, such as the string "true", counts as failure and
  // goes on to the error lookup.
  if (ok && ok->is_bool() && ok->as_bool()) return {};
  const json::Node* error = member_of(&answer, "error");
  if (!error || !error->is_string()) return std::unexpected(std::string(kMalformed));
  const std::string& code = error->as_string();
  if (code == "not_authed" || code == "invalid_auth" || code == "token_revoked" || code == "token_expired") {
    return std::unexpected(std::string(kTokenRejected));
  }
  if (code == "no_permission" || code == "not_in_channel") return std::unexpected(std::string(kNotInChannel));
  if (code == "channel_not_found") return std::unexpected(std::string(kChannelNotFound));
  // Codes without a sentence of their own are shown raw: "ratelimited" becomes "Slack:
  // ratelimited".
  return std::unexpected("Slack: " + code);
}

std::expected<json::Node, std::string> call_api(const net::HttpClient& http, net::HttpRequest request,
                                                std::string_view token) {
  // Timeout and size cap overwrite what the caller set; the credential is appended, so headers
  // such as Content-Type are kept.
  request.timeout = kCallTimeout;
  request.max_body_bytes = kAnswerCap;
  request.answer_broken_bodies = true;
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  auto answer = http.send(request);
  if (!answer) return std::unexpected("slack request: " + answer.error());
  // Judged before body_fault and the parser, because a 429 may come with an empty or non-JSON body
  // and must still give the rate-limit sentence.
  if (answer->status == 429) return std::unexpected(std::string(kRateLimited));
  if (answer->body_fault) return std::unexpected("slack body: " + *answer->body_fault);
  auto node = json::parse_node(answer->body);
  if (!node) return std::unexpected("slack body: " + node.error().text(answer->body));
  if (auto checked = check_response(*node); !checked) return std::unexpected(std::move(checked.error()));
  return std::move(*node);
}

ChannelPage read_channel_page(const json::Node& answer) {
  ChannelPage page;
  if (const json::Node* channels = member_of(&answer, "channels"); channels && channels->is_array()) {
    for (const json::Node& entry : channels->elements()) {
      const json::Node* id = member_of(&entry, "id");
      const json::Node* name = member_of(&entry, "name");
      if (id && id->is_string() && name && name->is_string()) {
        page.channels.push_back(Channel{id->as_string(), name->as_string()});
      }
    }
  }
  // A missing or non-string cursor leaves next_cursor empty, which list_channels takes as the last
  // page.
  const json::Node* cursor = member_of(member_of(&answer, "response_metadata"), "next_cursor");
  if (cursor && cursor->is_string()) page.next_cursor = cursor->as_string();
  return page;
}

std::expected<std::vector<Channel>, std::string> list_channels(lib::AppState& state, std::string_view token,
                                                               const MonotonicNow& now) {
  // The cache is asked first, so a fresh entry is answered even without an HTTP client. An entry
  // 299.9 s old counts as 299 and is served; at 300 s the listing is fetched anew.
  auto cached = state.slack_channels.copy();
  if (cached) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now() - cached->fetched_at);
    if (age < kCacheLifetime) return cached->channels;
  }
  if (!state.http) return std::unexpected(std::string("slack request: no HTTP client"));
  auto first = method_url("conversations.list");
  if (!first) return std::unexpected("slack request: " + first.error());
  const std::string page_url = *first + "?types=public_channel,private_channel&exclude_archived=true&limit=" +
                               std::to_string(kPageLimit);
  std::vector<Channel> channels;
  std::string cursor;
  // The bound ends a listing that never stops naming cursors: 50 pages of 200 are 10,000 channels,
  // and a 50th page that still names a next one fails as a whole.
  for (int pages = 0; pages < kMaxPages; ++pages) {
    net::HttpRequest request;
    request.method = "GET";
    // Slack's cursors are base64 ("+", "/", "="): sent raw they would read
    // as a blank or as further parameters.
    request.url = cursor.empty() ? page_url : page_url + "&cursor=" + net::url_encode(cursor);
    auto answer = call_api(*state.http, std::move(request), token);
    if (!answer) return std::unexpected(std::move(answer.error()));
    ChannelPage page = read_channel_page(*answer);
    for (auto& channel : page.channels) channels.push_back(std::move(channel));
    if (page.next_cursor.empty()) {
      // The cache gets a copy because the list is also returned. The clock is read after the last
      // page, so the lifetime runs from the end of the listing.
      state.slack_channels.set(std::make_shared<ChannelCache>(ChannelCache{now(), channels}));
      return channels;
    }
    // Compares with the cursor just sent; a longer cycle ends at the page bound. The first page
    // cannot match by accident, since an empty next cursor has already returned.
    if (page.next_cursor == cursor) return std::unexpected(std::string(kRepeatedCursor));
    cursor = std::move(page.next_cursor);
  }
  return std::unexpected(std::string(kTooManyPages));
}

std::expected<void, std::string> post_message(const net::HttpClient& http, std::string_view token,
                                              std::string_view channel_id, std::string_view text) {
  auto url = method_url("chat.postMessage");
  if (!url) return std::unexpected("slack request: " + url.error());
  json::Value body = json::Value::object();
  body["channel"] = channel_id;
  // Cuts between characters rather than bytes, so a multi-byte character is not split; the rest is
  // dropped without an error.
  body["text"] = unicode::truncate_chars(text, kMaxMessageChars);
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::dump(body);
  auto answer = call_api(http, std::move(request), token);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

}  // namespace vantu::slack
