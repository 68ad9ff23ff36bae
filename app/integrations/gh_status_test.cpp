/*
 * Checks the reading of the printed text on literal samples, then the running of a tool with small
 * shell scripts in place of gh. Both compare the JSON form, so they also fix its field order and
 * the difference between a null and an empty account.
 */
#include "app/integrations/gh_status.h"

#include <gtest/gtest.h>

#include "app/integrations/test_fakes.h"

namespace vantu::mcp_install {
namespace {

std::string read(int code, std::string_view text) { return json::dump(to_json(read_gh_auth_status(code, text))); }

TEST(GhStatus, ReadsTheSignInAndTheAccount) {
  const std::string line = "github.com\n  \xE2\x9C\x93 Logged in to github.com account example-user (keyring)\r\n";
  struct Case {
    int code;
    std::string text;
    const char* answer;
  };
  // Exit code 1 overrules the text for logged_in, but the account is still read. "account:" has no
  // blank after the word, so it does not match and gives null, while "account " with nothing
  // behind it gives an empty name.
  for (const Case& c : {
           Case{0, line, R"({"available":true,"logged_in":true,"account":"example-user"})"},
           Case{1, line, R"({"available":true,"logged_in":false,"account":"example-user"})"},
           Case{0, "Logged in to x account: someone\n", R"({"available":true,"logged_in":true,"account":null})"},
           Case{0, "Logged in to x account ", R"({"available":true,"logged_in":true,"account":""})"},
           Case{0, "account one account two\naccount three\n", R"({"available":true,"logged_in":false,"account":"one"})"},
           Case{0, "account  account two", R"({"available":true,"logged_in":false,"account":""})"},
           Case{1, "You are not logged into any GitHub hosts.\n", R"({"available":true,"logged_in":false,"account":null})"},
       }) {
    EXPECT_EQ(read(c.code, c.text), c.answer) << c.text;
  }
}

TEST(GhStatus, RunsTheToolItIsGiven) {
  test_fakes::FakeHome home;
  // The script exits with 9 on any other arguments and prints the sign-in line to stderr, so the
  // expected answer needs the right call and a read of that stream.
  auto gh = test_fakes::write_script(home.root() / "bin/gh",
                                     "[ \"$*\" = 'auth status' ] || exit 9\necho 'github.com'\n"
                                     "echo '  \xE2\x9C\x93 Logged in to github.com account example-user (keyring)' >&2");
  std::vector<std::string> asked;
  auto found = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    asked.emplace_back(name);
    return gh;
  };
  EXPECT_EQ(json::dump(to_json(gh_status(found))), R"({"available":true,"logged_in":true,"account":"example-user"})");
  EXPECT_EQ(asked, std::vector<std::string>{"gh"});

  auto nothing = [](std::string_view) -> std::optional<std::filesystem::path> { return std::nullopt; };
  const char* unavailable = R"({"available":false,"logged_in":false,"account":null})";
  EXPECT_EQ(json::dump(to_json(gh_status(nothing))), unavailable);
  // The lookup names a file that does not exist, so the failure comes from starting it, not from
  // finding it.
  auto gone = [&](std::string_view) -> std::optional<std::filesystem::path> { return home.root() / "none"; };
  EXPECT_EQ(json::dump(to_json(gh_status(gone))), unavailable);
  // Overwrites the script that found still names; its 20 seconds of sleep run past the limit of 1.
  test_fakes::write_script(gh, "sleep 20");
  EXPECT_EQ(json::dump(to_json(gh_status(found, std::chrono::seconds(1)))), unavailable);
}

}  // namespace
}  // namespace vantu::mcp_install
