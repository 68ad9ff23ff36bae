/*
 * Reads pasted invitations and writes outgoing ones. Pasted text is trimmed and tried as a link
 * first, then as a short code; a link gives project and token at once, while a code has to go
 * through the web lookup, whose record gives the same pair. In the other direction, the pair
 * becomes a link and the link becomes part of a mail address. The functions share no state and
 * work on the addresses they are handed, which must not end in a slash because paths are appended
 * directly.
 */
#include "app/accounts/sharing_links.h"

#include "app/accounts/sharing.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "shared/base/unicode.h"

namespace vantu::sharing {

namespace {

std::string site_address(const std::optional<std::string>& configured, std::string_view builtin) {
  auto base = lib::secure_transport_url(configured ? std::string_view(*configured) : builtin);
  std::string out = base ? *base : std::string(builtin);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// The short-link host as a pasted code may carry it in front: the base
// without its scheme.
std::string_view short_link_host(std::string_view base) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (base.starts_with(scheme)) return base.substr(scheme.size());
  }
  return base;
}

void strip_repeated_prefix(std::string_view& text, std::string_view prefix) {
  // Every text starts with an empty prefix and removing it shortens nothing, so the loop below
  // would never end.
  if (prefix.empty()) return;
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

bool in_code_alphabet(char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return false;
  // The four letters the alphabet leaves out are refused, not mapped to the digits they resemble.
  return c != 'I' && c != 'L' && c != 'O' && c != 'U';
}

// A link's query read into its two parts; none when it is no usable link.
std::optional<InviteLink> read_link_query(std::string_view query) {
  // A fragment makes the link unusable as a whole; it is not cut off.
  if (query.find('#') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> project;
  std::optional<std::string> token;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    // Pieces without `=` and unknown keys are skipped, so extra parameters do no harm.
    if (std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq);
      std::optional<std::string>* slot = key == "project" ? &project : key == "token" ? &token : nullptr;
      if (slot) {
        // A value that cannot be decoded is skipped and leaves its slot free for a later piece. A
        // second value that does decode refuses the whole link, so no choice between two tokens is
        // ever made.
        if (auto value = percent_decode(piece.substr(eq + 1))) {
          if (*slot) return std::nullopt;  // the key decoded twice
          *slot = std::move(*value);
        }
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!project || !token || project->empty() || token->empty()) return std::nullopt;
  return InviteLink{std::move(*project), std::move(*token)};
}

std::optional<InviteCode> read_code(std::string_view text, const InviteSite& site) {
  strip_repeated_prefix(text, "https://");
  strip_repeated_prefix(text, "http://");
  std::string host_slash = std::string(short_link_host(site.short_link_base)) + "/";
  strip_repeated_prefix(text, host_slash);
  text = text.substr(0, text.find_first_of("#/?"));
  while (text.ends_with(".json")) text.remove_suffix(5);
  if (text.size() != 26) return std::nullopt;
  std::string code;
  for (char c : text) {
    if (!in_code_alphabet(c)) return std::nullopt;
    code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return InviteCode{std::move(code)};
}

}  // namespace

InviteSite invite_site() {
  std::string web = site_address(lib::web_site_url(), kWebSiteDefault);
  return InviteSite{web + "/accept", site_address(lib::read_config_var(kInviteCodesVariable), kInviteCodesDefault),
                    web + "/account"};
}

std::expected<InviteTarget, std::string> parse_invite_link(std::string_view text, const InviteSite& site) {
  text = unicode::trim(text);
  if (text.empty()) return std::unexpected(std::string("Paste the code from your invitation email"));
  std::string page_prefix = site.accept_page + "?";
  std::optional<std::string_view> query;
  if (text.starts_with(kCustomLinkPrefix)) {
    query = text.substr(kCustomLinkPrefix.size());
  } else if (text.starts_with(page_prefix)) {
    query = text.substr(page_prefix.size());
  }
  if (query) {
    if (auto link = read_link_query(*query)) return InviteTarget{std::move(*link)};
  }
  if (auto code = read_code(text, site)) return InviteTarget{std::move(*code)};
  return std::unexpected(std::string(kNotAnInvitation));
}

std::expected<InviteTarget, std::string> parse_invite_link(std::string_view text) {
  return parse_invite_link(text, invite_site());
}

std::expected<InviteLink, std::string> read_code_record(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(std::string(kCodeUnknown));
  auto text_member = [&](std::string_view key) -> std::optional<std::string> {
    // Valid JSON that is not an object, such as `[]`, counts as incomplete; only text that does
    // not parse is reported as an unknown code.
    if (!node->is_object()) return std::nullopt;
    const json::Node* value = node->find(key);
    if (!value || !value->is_string() || value->as_string().empty()) return std::nullopt;
    return value->as_string();
  };
  auto project = text_member("project");
  auto token = text_member("token");
  if (!project || !token) return std::unexpected(std::string(kCodeIncomplete));
  return InviteLink{std::move(*project), std::move(*token)};
}

std::expected<InviteLink, std::string> resolve_invite_code(const net::HttpClient& http, std::string_view code,
                                                           const InviteSite& site) {
  net::HttpRequest request;
  request.url = site.short_link_base + "/" + net::url_encode(code) + ".json";
  request.timeout = kRequestTimeout;
  request.max_body_bytes = kMaxAnswerBytes;
  auto answer = http.send(request);
  // No connection, a refused answer and a missing record all give the same sentence.
  if (!answer || answer->status < 200 || answer->status > 299) return std::unexpected(std::string(kCodeUnknown));
  return read_code_record(answer->body);
}

std::string invite_link_url(std::string_view project_id, std::string_view token, const InviteSite& site) {
  // Both parts are encoded, so an `&` or `#` in an id cannot end its value early when the link is
  // read back.
  return site.accept_page + "?project=" + net::url_encode(project_id) + "&token=" + net::url_encode(token);
}

std::string invite_mail_text(std::string_view email, std::string_view project_name, std::string_view link) {
  std::string name(project_name);
  std::string subject = "Vantu: \"" + name + "\" shared with you";
  std::string body = "You have been invited to the Vantu project \"" + name +
                     "\".\r\n\r\nTo accept, open this link in your browser, or paste it into Vantu's Sharing "
                     "panel:\r\n\r\n" +
                     std::string(link) + "\r\n\r\nThe invite only works for " + std::string(email) +
                     " - the address is checked when you accept, so forwarding it does not pass it on.\r\n";
  // Encoding comes last, over the finished texts. The link in the body is thereby encoded a second
  // time (`%26` becomes `%2526`), and the mail program's decoding restores it. Only the `?` and
  // the `&` written here stay raw as separators.
  return "mailto:" + net::url_encode(email) + "?subject=" + net::url_encode(subject) +
         "&body=" + net::url_encode(body);
}

}  // namespace vantu::sharing
