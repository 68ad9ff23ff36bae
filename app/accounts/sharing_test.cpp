/*
 * Checks the pure parts of sharing: building service URLs, choosing sentences for refused or
 * failed requests, reading the service's JSON answers, and turning pasted text into an invitation
 * link or code. Most tests run a table of input and expected output, and print the input when a
 * row fails. Expected sentences are compared whole, so rewording one means changing its row here
 * as well. The invitation tests share one site configuration and a helper that flattens a parse
 * result into text, which lets links, codes and errors sit in the same table.
 */
#include "app/accounts/sharing.h"

#include <gtest/gtest.h>

#include "app/accounts/sharing_answers.h"
#include "app/accounts/sharing_links.h"

namespace vantu::sharing {
namespace sharing_test {

// Trailing slashes of the base are dropped however many there are, since the path brings its own.
// The project id is percent-encoded as UTF-8 bytes, so "ü" becomes %C3%BC and a space %20. The
// last argument is appended as it stands, so it must arrive already encoded and with its leading
// "&".
TEST(SharingUrls, OneSlashBeforeThePathAndEncodedValues) {
  EXPECT_EQ(project_url("https://s.example///", "/members", "a b&ü", ""),
            "https://s.example/members?project_id=a%20b%26%C3%BC");
  EXPECT_EQ(project_url("https://s.example", "/invite", "", "&project_name=My%20Proj"),
            "https://s.example/invite?project_id=&project_name=My%20Proj");
  // A slash inside the token has to become %2F, or the query value would no longer be the token
  // that was issued.
  EXPECT_EQ(invite_status_url("http://127.0.0.1:9/", "P 1", "t/k"),
            "http://127.0.0.1:9/invite/status?project_id=P%201&token=t%2Fk");
}

TEST(SharingSentences, RefusalsByStatusAndPath) {
  struct Case {
    std::string_view path;
    int status;
    std::string_view body;
    std::string expected;
  };
  // The same status reads differently by path: 403 on /accept adds the hint about the verified
  // email, while on /members it only repeats the body. For 404 on /remove the body decides too,
  // and "not a member" there means the member is missing. The same body on /members still gives
  // the owner sentence. Statuses without a sentence of their own, such as 409 and 500, fall
  // through to the numbered form.
  const std::vector<Case> cases = {
      {"/invite", 400, "bad role", "The service refused that: bad role"},
      {"/members", 401, "x", "The sync service would not accept the sign-in"},
      {"/accept", 403, "wrong address",
       "This invite was refused: wrong address. An invite only works for the verified email it was sent to."},
      {"/members", 403, "no", "The sync service refused: no"},
      {"/accept", 404, "", "No such invite - it may have been used already"},
      {"/remove", 404, "user is not a member here", "The service has no such member in this project"},
      {"/remove", 404, "gone",
       "The service does not recognise you as this project's owner (it answers the same way for a project it has "
       "never heard of)"},
      {"/members", 404, "not a member",
       "The service does not recognise you as this project's owner (it answers the same way for a project it has "
       "never heard of)"},
      {"/accept", 410, "", "This invite has expired"},
      {"/members", 426, "upgrade", "This version of Vantu cannot talk to the sync service: upgrade"},
      {"/invite", 409, "taken", "The sync service returned 409: taken"},
      {"/invite", 500, "boom", "The sync service returned 500: boom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_error_message(c.path, c.status, c.body), c.expected) << c.path << " " << c.status;
  }
  // The service's own words up to 300 characters, as it sent them; past
  // that the first 300 and the whole body's character count.
  std::string words = " " + std::string(298, 'x') + "\n";
  // One space, 298 letters and a newline make exactly 300 characters, so nothing is clipped and
  // the outer whitespace must survive untrimmed.
  EXPECT_EQ(service_error_message("/members", 403, words), "The sync service refused: " + words);
  std::string long_body(400, 'x');
  EXPECT_EQ(service_error_message("/members", 500, long_body),
            "The sync service returned 500: " + std::string(300, 'x') + "... [400 characters total]");
  // 301 is the shortest length that is clipped, which pins the limit from the other side.
  EXPECT_EQ(service_error_message("/members", 400, std::string(301, 'x')),
            "The service refused that: " + std::string(300, 'x') + "... [301 characters total]");
  // The member test reads the whole body, not the clipped one.
  EXPECT_EQ(service_error_message("/remove", 404, long_body + "not a member"),
            "The service has no such member in this project");
}

// An invitation request that fails in transit may still have taken effect, so its text warns
// against sending another. The status query starts with the same path but changes nothing, so the
// path must be matched whole and not as a prefix.
TEST(SharingSentences, TransportFailures) {
  EXPECT_EQ(request_error_prefix("/invite", "timed out"),
            "Could not confirm the invitation: timed out. It may have been created. Refresh pending invitations "
            "before sending another. Cancel the pending invitation if you need to replace its link.");
  EXPECT_EQ(request_error_prefix("/invite/status", "timed out"), "Could not reach the sync service: timed out");
}

TEST(PercentDecode, EscapesAndTheirFaults) {
  // A plus sign stays a plus and is not read as a space. "%+f" decodes to byte 0x0f because a sign
  // is accepted before a single hex digit, whereas "%-f" and "%++f" fail. "%ff" is well-formed
  // hex, but the lone byte 0xff is not valid UTF-8, so the result is none.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"P%20X", "P X"},   {"a+b", "a+b"},  {"%C3%BC", "ü"},   {"%+f", "\x0f"}, {"", ""},
      {"%2", std::nullopt}, {"%", std::nullopt}, {"%ZZ", std::nullopt}, {"%ff", std::nullopt},
      {"%-f", std::nullopt}, {"%+", std::nullopt}, {"%++f", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percent_decode(text), expected) << text;
}

TEST(SharingAnswers, InviteAnswerDefaultsAndFaults) {
  // The unknown key "x" must be ignored, so the service can add fields without breaking this
  // reader.
  auto full = read_invite_answer(
      R"({"token":"T","email":"a@b.c","role":"editor","expires_in_secs":60,"emailed":true,"code":"C","x":[1]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (InviteAnswer{"T", "a@b.c", "editor", 60, true, "C"}));
  // Only "emailed" and "code" may be left out, and a null code counts as absent. A negative
  // lifetime is passed on unchanged.
  auto bare = read_invite_answer(R"({"token":"T","email":"e","role":"viewer","expires_in_secs":-5,"code":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->emailed);
  EXPECT_EQ(bare->code, std::nullopt);
  EXPECT_EQ(bare->expires_in_secs, -5);
  // The whole-number field rejects fractions and 9223372036854775808, which is one more than a
  // signed 64-bit integer holds. A repeated known key is an error even though each value alone
  // would do.
  for (std::string_view bad : {R"({"token":"T","email":"e","role":"r"})",
                               R"({"token":"T","email":"e","role":"r","expires_in_secs":1.5})",
                               R"({"token":"T","email":"e","role":"r","expires_in_secs":9223372036854775808})",
                               R"({"token":"T","token":"U","email":"e","role":"r","expires_in_secs":1})", ""}) {
    EXPECT_FALSE(read_invite_answer(bad)) << bad;
  }
  // The column is that of the closing brace, the 36th character, where the object ends without the
  // field.
  EXPECT_EQ(read_invite_answer(R"({"token":"T","email":"e","role":"r"})").error(),
            "missing field `expires_in_secs` at line 1 column 36");
}

TEST(SharingAnswers, RoleAnswer) {
  EXPECT_EQ(read_role_answer(R"({"role":"viewer","x":1})"), RoleAnswer{"viewer"});
  // A one-element array is read by position as the same answer as the object form.
  EXPECT_EQ(read_role_answer(R"(["owner"])"), RoleAnswer{"owner"});
  EXPECT_FALSE(read_role_answer("{}"));
  EXPECT_FALSE(read_role_answer(R"({"role":"a","role":"b"})"));
  // Text after the closing brace makes the whole answer invalid.
  EXPECT_FALSE(read_role_answer(R"({"role":"a"} x)"));
}

TEST(SharingAnswers, MembersWrittenBackWithOnlyTheirKeys) {
  auto answer = read_members_answer(
      R"({"members":[{"user_id":"u1","role":"owner","extra":1},{"user_id":"u2","role":"editor","email":null},)"
      R"({"user_id":"u3","role":"viewer","email":"c@d.e"}],"invites":[{"email":"x@y.z","role":"editor"}],"more":2})");
  ASSERT_TRUE(answer) << answer.error();
  // Writing back drops "extra" and "more", spells a missing email as null and gives an invite
  // without a creation time 0. The dump is compared as text, so key order counts as well.
  EXPECT_EQ(json::dump(to_json(*answer)),
            R"({"members":[{"user_id":"u1","role":"owner","email":null},{"user_id":"u2","role":"editor","email":null},)"
            R"({"user_id":"u3","role":"viewer","email":"c@d.e"}],"invites":[{"email":"x@y.z","role":"editor","created_at":0}]})");
  auto no_invites = read_members_answer(R"({"members":[]})");
  ASSERT_TRUE(no_invites);
  EXPECT_TRUE(no_invites->invites.empty());
  // A missing "invites" list means none, as above, but an explicit null is refused. "members" has
  // no such default.
  for (std::string_view bad : {R"({"members":[],"invites":null})", R"({"invites":[]})",
                               R"({"members":[],"invites":[{"email":"e","role":"r","created_at":1.5}]})",
                               R"({"members":[{"role":"owner"}]})", ""}) {
    EXPECT_FALSE(read_members_answer(bad)) << bad;
  }
}

TEST(SharingAnswers, Removed) {
  auto removed = read_removed(R"({"removed":"u2","invites_revoked":true,"x":0})");
  ASSERT_TRUE(removed) << removed.error();
  // Only the email is optional here; the two refusals below each lack one of the required keys.
  EXPECT_EQ(json::dump(to_json(*removed)), R"({"removed":"u2","email":null,"invites_revoked":true})");
  EXPECT_FALSE(read_removed(R"({"removed":"u2"})"));
  EXPECT_FALSE(read_removed(R"({"invites_revoked":false})"));
}

// The first address is the page that accept links are built on and matched against. The second is
// the host that may stand in front of a code.
const InviteSite kSite{"https://vantu.test/accept", "https://join.vantu.test", "https://vantu.test/account"};
constexpr std::string_view kCode = "01ARZ3NDEKTSV4RRFFQ69G5FAV";

// Gives "link project token", "code X" or "error: why". Anything that is not an InviteLink must
// hold an InviteCode, or std::get throws.
std::string parsed(std::string_view text) {
  auto target = parse_invite_link(text, kSite);
  if (!target) return "error: " + target.error();
  if (auto* link = std::get_if<InviteLink>(&*target)) return "link " + link->project + " " + link->token;
  return "code " + std::get<InviteCode>(*target).code;
}

TEST(InviteLinks, WhatAPastedTextNames) {
  const std::string code(kCode);
  std::string lower = code;
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string not_one = "error: " + std::string(kNotAnInvitation);
  // A project that cannot be decoded or has no "=" is skipped, so a later good one counts, but two
  // good ones are refused as ambiguous. A value runs from the first "=", so "token=a=b" gives
  // "a=b". The path is case-sensitive, while a code is accepted in lower case and returned in
  // upper case. Repeated schemes and ".json" endings around a code are stripped, along with its
  // query and fragment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \n https://vantu.test/accept?project=P1&token=T1\n ", "link P1 T1"},
      {"vantu://accept?token=T1&project=P%20X", "link P X T1"},
      {"vantu://accept?project=a+b&token=T", "link a+b T"},
      {"vantu://accept?project=%ZZ&project=P1&token=T", "link P1 T"},
      {"vantu://accept?project&project=P&token=a=b", "link P a=b"},
      {"vantu://accept?project=P&token=T#frag", not_one},
      {"vantu://accept?project=P", not_one},
      {"vantu://accept?project=&token=T", not_one},
      {"vantu://accept?project=P&project=Q&token=T", not_one},
      {"https://vantu.test/ACCEPT?project=P&token=T", not_one},
      {"   ", "error: Paste the code from your invitation email"},
      {lower, "code " + code},
      {"https://join.vantu.test/" + code, "code " + code},
      {"join.vantu.test/" + code + ".json", "code " + code},
      {code + ".json.json", "code " + code},
      {"https://https://join.vantu.test/" + lower + "?x=1#y", "code " + code},
      {code.substr(1), not_one},
      {code + "0", not_one},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAI", not_one},
      {"01ARZ3NDEKTSV4RRFFQ69G5FAU", not_one},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(InviteLinks, ALinkReadsBackAndTheMailIsEncoded) {
  // Project and token carry characters with a meaning in URLs (&, =, ?, #, %, +). Left unencoded,
  // they would split or change the values when the link is parsed again.
  for (auto [project, token] : {std::pair{"a b", "x/y"}, std::pair{"P&1=?#", "t%+k ü"}}) {
    std::string link = invite_link_url(project, token, kSite);
    EXPECT_EQ(parsed(link), "link " + std::string(project) + " " + token) << link;
  }
  EXPECT_EQ(invite_link_url("a b", "x/y", kSite), "https://vantu.test/accept?project=a%20b&token=x%2Fy");

  std::string mail = invite_mail_text("a@b.c", "My \"&\" list", "L");
  // Spaces must be %20, because a mail program would show "+" literally, and line breaks are CRLF,
  // as mailto bodies require. The quotes and "&" in the project name are encoded so that they
  // cannot end the subject early.
  EXPECT_EQ(mail,
            "mailto:a%40b.c?subject=Vantu%3A%20%22My%20%22%26%22%20list%22%20shared%20with%20you&body=You%20have%20"
            "been%20invited%20to%20the%20Vantu%20project%20%22My%20%22%26%22%20list%22.%0D%0A%0D%0ATo%20accept%2C%20"
            "open%20this%20link%20in%20your%20browser%2C%20or%20paste%20it%20into%20Vantu%27s%20Sharing%20panel%3A%0D"
            "%0A%0D%0AL%0D%0A%0D%0AThe%20invite%20only%20works%20for%20a%40b.c%20-%20the%20address%20is%20checked%20"
            "when%20you%20accept%2C%20so%20forwarding%20it%20does%20not%20pass%20it%20on.%0D%0A");
}

TEST(InviteLinks, CodeRecords) {
  EXPECT_EQ(read_code_record(R"({"project":"P","token":"T","x":1})"), (InviteLink{"P", "T"}));
  // Text that is not JSON counts as an unknown code. JSON without a non-empty text project and a
  // token counts as incomplete, and that includes the array form which role answers accept.
  EXPECT_EQ(read_code_record("not json").error(), kCodeUnknown);
  for (std::string_view bad : {R"({"project":"","token":"T"})", R"({"project":"P"})", R"({"project":1,"token":"T"})",
                               R"(["P","T"])"}) {
    EXPECT_EQ(read_code_record(bad).error(), kCodeIncomplete) << bad;
  }
}

}  // namespace sharing_test
}  // namespace vantu::sharing
