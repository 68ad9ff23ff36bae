/*
 * Posts a committed answer's Slack messages one by one and records on each action whether it went
 * out. For each post, slack_step checks that the capture may still write, reads the token, gets
 * the channel list, matches the spoken name and sends the escaped text. A failure marks that
 * action as not posted, adds its note and moves on to the next. Only a superseded capture ends the
 * loop early.
 */
#include "app/capture/apply/slack_step.h"

#include <fmt/format.h>

#include "app/capture/records/log_target.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {
namespace {

// "##general" gives "general" and "###" gives an empty name; a "#" further inside stays.
std::string_view without_hashes(std::string_view name) {
  auto first = name.find_first_not_of('#');
  return first == std::string_view::npos ? std::string_view() : name.substr(first);
}

}  // namespace

std::optional<slack::Channel> find_slack_channel(std::span<const slack::Channel> channels, std::string_view spoken) {
  auto wanted = unicode::to_lower(without_hashes(unicode::trim(spoken)));
  for (const auto& channel : channels) {
    if (unicode::to_lower(channel.name) == wanted) return channel;
  }
  return std::nullopt;
}

// One pass over the input, so entities already written are not read again: "a<b & c" becomes
// "a&lt;b &amp; c".
std::string escape_slack_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool slack_step(const lib::AppHandle& app, std::span<store::Action> actions, store::Applied& applied,
                const FollowUpCheck& check, const slack::MonotonicNow& now) {
  auto& state = app.state();
  auto log = logging::logger(kPipelineTarget);
  auto& notes = applied.slack_notes;
  bool met = false;
  for (auto& action : actions) {
    auto* post = action.get_if<store::Action::PostToSlack>();
    if (!post) continue;
    // Set before the checks, so the result tells that a post was asked for, not that one was sent.
    met = true;
    // Asked before each post, because the capture may be superseded while an earlier one is being
    // sent.
    if (!follow_up_current(state, check)) {
      log->info("slack: capture superseded - not posting to {}", post->channel);
      break;
    }
    auto token = net::keychain_get(net::slack_bot_entry());
    if (!token) {
      post->posted = false;
      notes.emplace_back("Slack: not connected");
      continue;
    }
    auto channels = slack::list_channels(state, *token, now);
    if (!channels) {
      log->error("slack channels failed: {}", channels.error());
      post->posted = false;
      notes.push_back("Slack failed: " + channels.error());
      continue;
    }
    auto channel = find_slack_channel(*channels, post->channel);
    if (!channel) {
      post->posted = false;
      // The hashes are dropped since the format adds its own: "#ops" is reported as '#ops', not
      // '##ops'.
      notes.push_back(fmt::format("Slack: no channel named '#{}'", without_hashes(post->channel)));
      continue;
    }
    if (auto sent = slack::post_message(*state.http, *token, channel->id, escape_slack_text(post->text)); !sent) {
      log->error("slack post failed: {}", sent.error());
      post->posted = false;
      notes.push_back("Slack failed: " + sent.error());
      continue;
    }
    post->posted = true;
    // Names the channel as Slack lists it, which may differ in case from the spoken form.
    notes.push_back("Posted to #" + channel->name);
  }
  return met;
}

}  // namespace vantu::pipeline
