/*
 * Turns what the feedback service answered into the record the page shows. A code from the table
 * picks the sentence, else the status does; the status list settles whether the submission was
 * refused, and one code can override it. Failures of the channel itself come in through local()
 * with no status, and to_json writes both kinds alike.
 */
#include "app/feedback/failure.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantu::feedback {

namespace {

struct KnownCode {
  std::string_view code;
  std::string_view message;
};

constexpr std::array<KnownCode, 4> kKnownCodes{{
    {"feedback_rate_limited", kRateLimited},
    {"feedback_not_configured", kUnavailable},
    {"feedback_account_deleted", kAccountDeleted},
    {"feedback_request_conflict", kConflict},
}};

// 409 is not listed, so feedback_request_conflict leaves the outcome open.
constexpr std::array<std::uint16_t, 7> kRefusedStatuses{400, 401, 403, 410, 413, 422, 429};

// Each level is type-checked before the next is read: a null answer or a numeric code gives none.
std::optional<std::string> error_code(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto error = answer.find("error");
  if (error == answer.end() || !error->is_object()) return std::nullopt;
  auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return std::nullopt;
  return code->get<std::string>();
}

}  // namespace

Failure Failure::local(std::string_view message) { return Failure{std::string(message), std::nullopt, false}; }

Failure Failure::from_service(std::uint16_t status, const json::Value& answer) {
  bool refused = std::ranges::find(kRefusedStatuses, status) != kRefusedStatuses.end();
  auto code = error_code(answer);
  if (code) {
    for (const auto& known : kKnownCodes) {
      if (known.code != *code) continue;
      // Makes a 500 with feedback_not_configured a refusal, though 500 is not listed.
      if (known.message == kUnavailable) refused = true;
      return Failure{std::string(known.message), status, refused};
    }
  }
  std::string_view message = status == 401 ? kSignInAgain : refused ? kNotAccepted : kCouldNotConfirm;
  return Failure{std::string(message), status, refused};
}

json::Value to_json(const Failure& failure) {
  json::Value out = json::Value::object();
  out["message"] = failure.message;
  out["status"] = failure.status ? json::Value(*failure.status) : json::Value(nullptr);
  out["definitelyRejected"] = failure.definitely_rejected;
  return out;
}

}  // namespace vantu::feedback
