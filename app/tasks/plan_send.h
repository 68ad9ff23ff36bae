// One turn of the day's plan chat: the user's message, the day's earlier
// messages and a fresh view of the projects and tasks go to the model in
// one request (a second only after a cut-off or empty answer); the actions
// it answers with are applied at once as a capture of input kind "plan",
// except deletions, which the reply says were left alone; both messages are
// appended to the day. An answer with nothing the chat can show (a question
// asked as the capture's clarifications) ends the turn as a failure and
// nothing of it is kept. No lock is held while the model is asked; the commit
// and the two appends run under the store lock and the commit lock, so a
// turn cannot interleave with a capture commit or another turn.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kNothingToSend = "Nothing to send";
inline constexpr std::string_view kRulesNeedApproval =
    "Rules need your approval. Say or type this as a capture, then confirm the rule.";
inline constexpr std::string_view kNothingToSay = "I did not have anything to say to that.";
inline constexpr std::string_view kQuestionNotShown =
    "The AI answered with a question this chat cannot show, so nothing was changed; send it again.";

struct PlanReply {
  std::string reply;
  // The model's, or the plain sentence of what changed when the model's
  // claims more or an action was passed over.
  std::optional<std::string> summary;
  std::uint64_t applied = 0;
  std::uint64_t ms = 0;
  std::uint64_t agents_left_out = 0;
};

// {reply, summary, applied, ms, agents_left_out}.
json::Value to_json(const PlanReply& reply);

// One turn; the reply or the one sentence that ended it. Blocks on the
// model: run it on the worker pool.
std::expected<PlanReply, std::string> plan_send(const AppHandle& app, std::string_view text,
                                                std::optional<bool> include_agents);

}  // namespace vantu::lib
