// Posting the Slack messages a committed answer asks for, one action after
// another, with the workspace's bot token and the cached channel list. Runs
// after the calendar steps; no problem fails the capture, each becomes the
// action's one note.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/capture/apply/after_commit.h"
#include "app/integrations/slack.h"
#include "core/store/actions.h"
#include "core/store/applied.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// The first channel whose lower-cased name equals the spoken one trimmed,
// its leading "#"s dropped and lower-cased; none when nothing matches.
std::optional<slack::Channel> find_slack_channel(std::span<const slack::Channel> channels, std::string_view spoken);

// The message with "&", "<" and ">" written as Slack's entities (the
// ampersand first, so no entity is escaped twice). Pure.
std::string escape_slack_text(std::string_view text);

// Posts each post_to_slack of `actions` in order, sets its `posted` and adds
// one line per action to `applied.slack_notes`; stops, leaving the rest
// untouched, at the first action the capture may no longer write for. The
// channel list comes from the cache while it is younger than 300 s on `now`.
// True when the list held a post_to_slack.
bool slack_step(const lib::AppHandle& app, std::span<store::Action> actions, store::Applied& applied,
                const FollowUpCheck& check, const slack::MonotonicNow& now = &std::chrono::steady_clock::now);

}  // namespace vantu::pipeline
