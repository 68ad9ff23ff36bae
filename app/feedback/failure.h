// The feedback channel's error record: one sentence for the user, the HTTP
// status behind it, and whether the submission certainly was not stored, so
// the page can tell a refusal it may edit and resend from an unknown outcome
// it must retry unchanged or check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::feedback {

inline constexpr std::string_view kAccountChanged = "The signed-in account changed. Open Feedback again.";
inline constexpr std::string_view kCouldNotConnect = "Feedback could not connect. Please try again.";
inline constexpr std::string_view kNotConfirmed =
    "Feedback could not be confirmed. Check its status or retry the same message.";
inline constexpr std::string_view kInterrupted =
    "The feedback response was interrupted. Check its status before trying again.";
inline constexpr std::string_view kTooLarge =
    "The feedback response was too large. Check its status before trying again.";
inline constexpr std::string_view kUnreadable =
    "Vantu returned an unreadable feedback response. Check its status before trying again.";
inline constexpr std::string_view kTimedOut = "Feedback timed out. Check its status or retry the same message.";

inline constexpr std::string_view kRateLimited =
    "You have sent several messages recently. Please wait before sending another.";
inline constexpr std::string_view kUnavailable =
    "Feedback is temporarily unavailable. Your draft is kept here; please try again later.";
inline constexpr std::string_view kAccountDeleted =
    "This account is being deleted. Finish account deletion before sending feedback.";
inline constexpr std::string_view kConflict =
    "This reference already belongs to a different submission. Check its status before sending anything else.";
inline constexpr std::string_view kSignInAgain = "Sign in again to send feedback.";
inline constexpr std::string_view kNotAccepted = "Vantu could not accept this feedback. Check the fields and try again.";
inline constexpr std::string_view kCouldNotConfirm =
    "Vantu could not confirm the submission. Check its status or retry the same message.";

struct Failure {
  std::string message;
  std::optional<std::uint16_t> status;
  // True only when the service certainly did not store the submission.
  bool definitely_rejected = false;

  // A failure of the channel itself: no status, outcome unknown.
  static Failure local(std::string_view message);
  // The service's refusal: its code at "/error/code" decides the sentence
  // when it is one we know, else the status does; 400, 401, 403, 410, 413,
  // 422 and 429 (and the code "feedback_not_configured") certainly refused.
  static Failure from_service(std::uint16_t status, const json::Value& answer);

  bool operator==(const Failure&) const = default;
};

// {"message", "status", "definitelyRejected"} in this order; a missing
// status is null.
json::Value to_json(const Failure& failure);

}  // namespace vantu::feedback
