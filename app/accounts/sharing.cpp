/*
 * Supplies the pieces of a sharing request: where to send it, how to send it and what to tell the
 * user when it fails. A caller first gets a SharingEndpoint, the service's base address with an id
 * token, from one of the two service_endpoint functions, then passes it to exchange. An HTTP error
 * status comes back from exchange as an ordinary answer, which service_error_message can put into
 * words; an error result means that no usable answer arrived.
 */
#include "app/accounts/sharing.h"

#include <future>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/accounts/service_client.h"
#include "shared/base/unicode.h"

namespace vantu::sharing {

namespace {

// Both endpoint functions go through here, so a missing address is logged the same way for either.
std::optional<std::string> resolve_base(const std::optional<std::string>& sync_url) {
  auto base = lib::sync_service_url(sync_url);
  if (!base) {
    logging::logger(kLogTarget)->warn("sharing: no sync service - VANTU_SYNC_URL is unset and so is the sync_url setting");
  }
  return base;
}

// The service's own words as the user reads them in a refusal: up to
// kRefusalChars characters as sent; past that the first kRefusalChars and
// the whole body's character count. Wider than the log's clip, since here
// the words are the explanation.
constexpr std::size_t kRefusalChars = 300;

// Counts characters, not bytes, so a multi-byte character is not split. A body of 300 characters
// stays whole; one of 301 keeps 300 and ends in "... [301 characters total]".
std::string clip_refusal(std::string_view body) {
  std::size_t total = unicode::char_count(body);
  if (total <= kRefusalChars) return std::string(body);
  return fmt::format("{}... [{} characters total]", unicode::truncate_chars(body, kRefusalChars), total);
}

// Returns -1 for a character that is no hex digit; 'f' gives 5 + 10 = 15.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view unavailable_text(SharingUnavailable reason) {
  switch (reason) {
    case SharingUnavailable::no_service:
      return "Sharing is off - this copy of Vantu has no sync service to share through";
    case SharingUnavailable::signed_out:
      return "Not signed in - sign in to share this project";
    case SharingUnavailable::sign_in_timed_out:
      return "Sign-in took too long. Check your connection and try again.";
  }
  // Reached for a value outside the named reasons, so the function returns a text in that case
  // too.
  return "Not signed in - sign in to share this project";
}

// Waits at most `wait` for the token, which is fetched on the blocking pool. The address is
// resolved first, so without a service no token is fetched.
std::expected<SharingEndpoint, SharingUnavailable> service_endpoint(const lib::AppHandle& app, AuthCoordinator& auth,
                                                                    const std::optional<std::string>& sync_url,
                                                                    std::chrono::milliseconds wait) {
  auto base = resolve_base(sync_url);
  if (!base) return std::unexpected(SharingUnavailable::no_service);
  // The coordinator is process-wide and outlives every job; an abandoned
  // fetch ends on its own and its refresh keeps the session it made.
  auto token = app.runtime().blocking.spawn([&auth] { return firebase_auth::id_token_blocking(auth); });
  if (token.wait_for(wait) != std::future_status::ready) return std::unexpected(SharingUnavailable::sign_in_timed_out);
  auto fetched = token.get();
  // Two layers are checked: the job's own result, then the token inside it. Either one empty
  // counts as signed out.
  if (!fetched || !*fetched) return std::unexpected(SharingUnavailable::signed_out);
  return SharingEndpoint{std::move(*base), std::move(**fetched)};
}

// Fetches the token on the calling thread and sets no time limit of its own, so sign_in_timed_out
// cannot come from here.
std::expected<SharingEndpoint, SharingUnavailable> service_endpoint_blocking(
    AuthCoordinator& auth, const std::optional<std::string>& sync_url) {
  auto base = resolve_base(sync_url);
  if (!base) return std::unexpected(SharingUnavailable::no_service);
  auto token = firebase_auth::id_token_blocking(auth);
  if (!token) return std::unexpected(SharingUnavailable::signed_out);
  return SharingEndpoint{std::move(*base), std::move(*token)};
}

std::optional<std::string> sync_url_setting(const lib::AppHandle& app) {
  // The lambda returns a copy, so nothing refers into the settings after the access ends.
  return app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
}

std::string project_url(std::string_view base, std::string_view path, std::string_view project_id,
                        std::string_view suffix) {
  return fmt::format("{}{}?project_id={}{}", sync_loop::trim_base(base), path, net::url_encode(project_id), suffix);
}

std::string invite_status_url(std::string_view base, std::string_view project_id, std::string_view token) {
  return project_url(base, "/invite/status", project_id, "") + "&token=" + net::url_encode(token);
}

// An invitation gets its own text because a lost answer does not show whether the service acted; a
// plain retry could create a second one.
std::string request_error_prefix(std::string_view path, std::string_view error) {
  if (path == "/invite") {
    return fmt::format(
        "Could not confirm the invitation: {}. It may have been created. Refresh pending invitations before sending "
        "another. Cancel the pending invitation if you need to replace its link.",
        error);
  }
  return fmt::format("Could not reach the sync service: {}", error);
}

// The path matters for 403 and 404, where the same status has another meaning on "/accept" or
// "/remove". The 401, 404 and 410 texts leave out the service's own words.
std::string service_error_message(std::string_view path, int status, std::string_view body) {
  auto clip = [&] { return clip_refusal(body); };
  switch (status) {
    case 400:
      return "The service refused that: " + clip();
    case 401:
      return "The sync service would not accept the sign-in";
    case 403:
      if (path == "/accept") {
        return "This invite was refused: " + clip() + ". An invite only works for the verified email it was sent to.";
      }
      return "The sync service refused: " + clip();
    case 404:
      if (path == "/accept") return "No such invite - it may have been used already";
      // Tells a missing member from a missing project by the body's wording, so this branch
      // depends on the service keeping the phrase "not a member".
      if (path == "/remove" && body.find("not a member") != std::string_view::npos) {
        return "The service has no such member in this project";
      }
      return "The service does not recognise you as this project's owner (it answers the same way for a project it "
             "has never heard of)";
    case 410:
      return "This invite has expired";
    case 426:
      return "This version of Vantu cannot talk to the sync service: " + clip();
    default:
      return fmt::format("The sync service returned {}: {}", status, clip());
  }
}

// Gives none for a cut or malformed escape instead of passing it through. "%41" becomes 4 * 16 + 1
// = 65, "A". A "+" outside an escape stays a plus and does not become a space.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs three characters counting the "%", so "%4" at the end fails here before the
    // reads below could pass the end of the text.
    if (text.size() - i < 3) return std::nullopt;
    char first = text[i + 1];
    int low = hex_digit(text[i + 2]);
    // A "+" in the first place counts as zero, so "%+5" decodes to the byte 5.
    int high = first == '+' ? 0 : hex_digit(first);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Checked on the whole result, because one character may span several escapes: "%C3%A9" is
  // valid, while "%C3" alone is not.
  if (!unicode::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Sends one request with the endpoint's token. A status such as 403 or 500 is returned as an
// answer with its body, so the caller must look at the status before using the text.
std::expected<ServiceAnswer, std::string> exchange(const net::HttpClient& http, const SharingEndpoint& endpoint,
                                                   const ServiceRequest& request) {
  net::HttpRequest out;
  out.method = request.method;
  // A ready-made address is used unchanged; `path` still chooses the error wording below.
  out.url = request.url ? *request.url : project_url(endpoint.base, request.path, request.project_id, request.suffix);
  out.headers = {{"Authorization", "Bearer " + endpoint.id_token},
                 {std::string(sync_loop::kSyncVersionHeader), std::string(sync_loop::kSyncVersion)}};
  if (request.body) {
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = json::dump(*request.body);
  }
  out.timeout = kRequestTimeout;
  out.max_body_bytes = kMaxAnswerBytes;
  out.answer_broken_bodies = true;
  auto answer = http.send(out);
  if (!answer) return std::unexpected(request_error_prefix(request.path, answer.error()));
  // Comes before the fault check, so a caller that needs nothing but the 404 gets it even when the
  // body was broken. The returned body is empty.
  if (answer->status == 404 && request.not_found_unread) return ServiceAnswer{404, {}};
  if (answer->body_fault) return std::unexpected(request_error_prefix(request.path, *answer->body_fault));
  return ServiceAnswer{static_cast<int>(answer->status), std::move(answer->body)};
}

// Accepts JSON of whatever kind and leaves its shape to the caller. The parse error is worded with
// the input text at hand.
std::expected<json::Value, std::string> read_any_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().text(text));
  return std::move(*value);
}

}  // namespace vantu::sharing
