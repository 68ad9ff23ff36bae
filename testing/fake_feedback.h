// The sync service's feedback resource, in memory, as GET and POST /feedback
// of the HTTP fake serve it: per account, submissions keyed by their
// request_id (a repeat of the same body answers the first receipt, another
// body under the same id is refused with "feedback_request_conflict"), the
// list newest first, a lookup by ?request_id= answered 404 when unknown, and
// "feedback_not_configured" while feedback is switched off.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/base/json.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vantu::testing {

class FakeFeedback {
 public:
  // Answers one /feedback request of `uid`.
  void serve(const std::string& uid, const httplib::Request& req, httplib::Response& res);

  // Whether the service accepts feedback (the list's `enabled`); on by default.
  void set_enabled(bool enabled);
  // The next request is answered 302 to `location` (which is never asked).
  void redirect_next(std::string location);
  // The account's receipts in the order they were made.
  std::vector<json::Value> receipts(const std::string& uid) const;

 private:
  struct Submission {
    std::string body;  // compact, as it was first stored
    json::Value receipt;
  };
  mutable std::mutex mutex_;
  bool enabled_ = true;
  std::optional<std::string> redirect_;
  std::map<std::string, std::vector<Submission>> accounts_;
};

}  // namespace vantu::testing
