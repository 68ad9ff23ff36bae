// Invitation links and codes: what a pasted text names, the lookup of a
// short code at the web site, the link an inviter copies, and the ready-made
// mail. The web site's addresses are configuration with built-in https
// defaults: the build's VANTU_WEB_URL for the accept and account pages, the
// variable VANTU_INVITE_CODES_URL for the short codes, so tests point the
// lookup at a fake on 127.0.0.1.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantu::net {
class HttpClient;
}

namespace vantu::sharing {

inline constexpr std::string_view kInviteCodesVariable = "VANTU_INVITE_CODES_URL";
inline constexpr std::string_view kWebSiteDefault = "https://vantu.app";
inline constexpr std::string_view kInviteCodesDefault = "https://join.vantu.app";
inline constexpr std::string_view kCustomLinkPrefix = "vantu://accept?";
inline constexpr std::string_view kNotAnInvitation =
    "That does not look like an invitation. Paste the code from your invitation email.";
inline constexpr std::string_view kCodeUnknown = "That invitation has expired, or the code is wrong.";
inline constexpr std::string_view kCodeIncomplete = "That invitation is incomplete. Ask for a new one.";

// The web site's addresses one call works with.
struct InviteSite {
  std::string accept_page;      // https://.../accept: no trailing "/", no query
  std::string short_link_base;  // https://<host>: a code's record is <base>/<CODE>.json
  std::string account_page;     // https://.../account
};

// The configured addresses; a value the https-or-loopback rule refuses
// falls back to the built-in default.
InviteSite invite_site();

// An invitation link's two parts.
struct InviteLink {
  std::string project;
  std::string token;
  bool operator==(const InviteLink&) const = default;
};
// A short code: 26 characters of Crockford's base 32, upper case.
struct InviteCode {
  std::string code;
  bool operator==(const InviteCode&) const = default;
};
using InviteTarget = std::variant<InviteLink, InviteCode>;

// What a pasted text names: an accept-page or "vantu://accept?" link with a
// project and a token, else a code (behind the short-link host, with ".json"
// or a query around it), else the sentence for nothing pasted or for a text
// that is neither.
std::expected<InviteTarget, std::string> parse_invite_link(std::string_view text, const InviteSite& site);
std::expected<InviteTarget, std::string> parse_invite_link(std::string_view text);

// A code's record as the web site serves it: an object whose "project" and
// "token" are texts that are not empty; kCodeUnknown when it is not JSON,
// kCodeIncomplete for anything else.
std::expected<InviteLink, std::string> read_code_record(std::string_view text);

// GETs the code's record (10 s, no credentials, the answer read up to the
// sharing cap); any failure to get a 2xx JSON answer is kCodeUnknown.
std::expected<InviteLink, std::string> resolve_invite_code(const net::HttpClient& http, std::string_view code,
                                                           const InviteSite& site);

// accept page + "?project=" + encoded id + "&token=" + encoded token; it
// reads back through parse_invite_link to the same pair.
std::string invite_link_url(std::string_view project_id, std::string_view token, const InviteSite& site);

// The "mailto:" address with its subject and body, every part encoded (the
// at sign as "%40", line breaks as "%0D%0A").
std::string invite_mail_text(std::string_view email, std::string_view project_name, std::string_view link);

}  // namespace vantu::sharing
