/*
 * Answers feedback requests from per-account lists in memory. The mutex is held for the whole of
 * serve, so a request never sees a switch or a submission half applied. A pending redirect goes
 * before everything else, then lookups and listings, and last the submissions, which alone depend
 * on the enabled flag.
 */
#include "testing/fake_feedback.h"

#include <httplib.h>

#include <fmt/format.h>

namespace vantu::testing {

namespace {

void answer(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::dump(body), "application/json");
}

json::Value refusal(std::string_view code) { return json::Value{{"error", {{"code", code}}}}; }

bool lower_hex_id(const json::Value& id) {
  if (!id.is_string()) return false;
  const auto& text = id.get_ref<const std::string&>();
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

void FakeFeedback::serve(const std::string& uid, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  if (redirect_) {
    res.status = 302;
    res.set_header("Location", *redirect_);
    // Cleared at once, so one request is redirected and the next is served normally; the
    // redirected one stores nothing.
    redirect_.reset();
    return;
  }
  auto& submissions = accounts_[uid];
  if (req.method == "GET" && req.has_param("request_id")) {
    std::string id = req.get_param_value("request_id");
    for (const auto& s : submissions) {
      if (s.receipt["request_id"] == id) return answer(res, 200, s.receipt);
    }
    return answer(res, 404, refusal("feedback_not_found"));
  }
  if (req.method == "GET") {
    json::Value list = json::Value::array();
    for (auto it = submissions.rbegin(); it != submissions.rend(); ++it) list.push_back(it->receipt);
    return answer(res, 200, json::Value{{"enabled", enabled_}, {"requests", std::move(list)}});
  }
  if (!enabled_) return answer(res, 503, refusal("feedback_not_configured"));
  auto body = json::parse(req.body);
  // The object test has to come before the fields are indexed. A missing field reads as null and
  // fails its string test, so it gets the same 400 as one of the wrong type.
  if (!body || !body->is_object() || !lower_hex_id((*body)["request_id"]) || !(*body)["title"].is_string() ||
      !(*body)["message"].is_string()) {
    return answer(res, 400, refusal("feedback_invalid"));
  }
  // Dumping the parsed body drops its whitespace, so a retry that differs only in spacing still
  // counts as the same submission.
  std::string compact = json::dump(*body);
  for (const auto& s : submissions) {
    if (s.receipt["request_id"] != (*body)["request_id"]) continue;
    if (s.body != compact) return answer(res, 409, refusal("feedback_request_conflict"));
    return answer(res, 200, s.receipt);
  }
  json::Value receipt = json::Value::object();
  receipt["request_id"] = (*body)["request_id"];
  // Numbered per account: the first submission of each uid is FB-1, the second FB-2.
  receipt["reference"] = fmt::format("FB-{}", submissions.size() + 1);
  receipt["status"] = "queued";
  receipt["issue_number"] = nullptr;
  receipt["created_at"] = "2026-03-01T10:00:00Z";
  receipt["title"] = (*body)["title"];
  submissions.push_back(Submission{std::move(compact), receipt});
  answer(res, 200, receipt);
}

void FakeFeedback::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

void FakeFeedback::redirect_next(std::string location) {
  std::lock_guard lock(mutex_);
  redirect_ = std::move(location);
}

std::vector<json::Value> FakeFeedback::receipts(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  std::vector<json::Value> out;
  // Uses find, since indexing would add an entry; an unknown account yields an empty list.
  if (auto it = accounts_.find(uid); it != accounts_.end()) {
    for (const auto& s : it->second) out.push_back(s.receipt);
  }
  return out;
}

}  // namespace vantu::testing
