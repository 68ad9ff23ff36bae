/*
 * Drives the export against a fake sync service and a temporary folder, with u1 as the account the
 * service is set up for. Paths go through the same remembered-path store that the export consumes,
 * so each run needs a fresh grant from chosen or in_dir. The cases cover a good write, refusals
 * before any request, documents that fail the content check, and an account that changes midway.
 */
#include "app/integrations/account_export.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/accounts/sharing_test_fixture.h"
#include "app/base/chosen_paths.h"

namespace vantu::sharing_test {
namespace account_export_test {

namespace fs = std::filesystem;

class ExportAccountTo : public SharingFixture {
 protected:
  // The remembered paths are kept outside the fixture, so a grant left unspent would carry over
  // into the next test.
  void TearDown() override { shell::forget_chosen_paths(); }

  // A path our save dialog gave the dashboard.
  std::string chosen(const fs::path& path) {
    shell::remember_chosen_paths("dashboard", std::span(&path, 1));
    return path.string();
  }
  // Building the path also grants it, so calling this again for the same name renews a grant that
  // was used up.
  std::string in_dir(std::string_view name) { return chosen(app.dir.path() / name); }
  std::expected<std::uint64_t, std::string> run(const std::string& path) {
    return sharing::export_account_to(app.app, f.auth, "dashboard", path);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The folder holds no temporary export file.
  bool no_temporary_left() {
    for (const auto& entry : fs::directory_iterator(app.dir.path())) {
      if (entry.path().filename().string().starts_with(".vantu-export-")) return false;
    }
    return true;
  }
};

TEST_F(ExportAccountTo, WritesTheDocumentAsItCameAndReplacesAnEarlierOne) {
  // The two spaces after the closing brace would vanish if the JSON were parsed and written out
  // again, so they show that the bytes are saved as received.
  const std::string document = R"({"user_id":"u1","projects":[{"id":"p1"}]}  )";
  http.sharing().set_export("u1", document);
  // The upper-case extension shows that the check for "json" ignores case.
  std::string path = in_dir("export.JSON");
  {
    std::ofstream old(path);
    old << "old";
  }
  auto written = run(path);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, document.size());
  EXPECT_EQ(read(path), document);
  EXPECT_TRUE(no_temporary_left());
  auto requests = http.requests("GET /account/export");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(requests[0].header("x-vantu-sync-version"), "4");

  // The dialog's answer is used up: a second export needs the dialog again.
  EXPECT_EQ(run(path).error(), sharing::kChooseExportFile);
  // The same path works once it is granted again, this time replacing the export written above.
  EXPECT_EQ(run(in_dir("export.JSON")), document.size());
}

TEST_F(ExportAccountTo, RefusesPathsOurDialogDidNotGiveOrTheDestinationCheckFails) {
  // This path is built by hand and not through in_dir, so it was never granted, although it would
  // pass the destination check.
  EXPECT_EQ(run((app.dir.path() / "forged.json").string()).error(), sharing::kChooseExportFile);
  EXPECT_EQ(run(in_dir("export.txt")).error(), "Destination must be a .json file");
  EXPECT_EQ(run(chosen("relative.json")).error(), "Destination must be an absolute path");
  EXPECT_EQ(run(in_dir("missing/export.json")).error(), "Destination folder does not exist");
  EXPECT_TRUE(http.requests().empty()) << "nothing is asked before the destination passes";
}

TEST_F(ExportAccountTo, ADocumentThatIsNotTheAccountsWritesNothing) {
  struct Case {
    std::string document;
    std::string sentence;
  };
  // In order: a complete document of another user, one cut off inside its projects array, and
  // valid JSON that is an array and not an object.
  const std::vector<Case> cases = {
      {R"({"user_id":"u2"})", "The account export belongs to another account."},
      {R"({"user_id":"u1","projects":[)",
       "The account export did not finish as a complete JSON document. Please retry."},
      {"[1]", "The account export is not a complete JSON document."},
  };
  for (const auto& c : cases) {
    http.sharing().set_export("u1", c.document);
    std::string path = in_dir("export.json");
    EXPECT_EQ(run(path).error(), c.sentence) << c.document;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(no_temporary_left());
  }
}

TEST_F(ExportAccountTo, TheAccountMustStayTheSame) {
  // With nobody signed in, the error comes from the blocking job, before the export's own "Sign in
  // to export account data." check is reached.
  ASSERT_TRUE(firebase_auth::clear_session(f.auth));
  EXPECT_EQ(run(in_dir("export.json")).error(), "Sign in first");

  f.sign_in("u1");
  // The hook runs after the stamp was taken for u1 and before the answer arrives, so the switch to
  // u2 falls inside the download.
  http.before_answer("GET /account/export", [&] {
    ASSERT_TRUE(firebase_auth::clear_session(f.auth));
    f.sign_in("u2");
  });
  std::string path = in_dir("export.json");
  EXPECT_EQ(run(path).error(), "The account changed while downloading this export.");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace account_export_test
}  // namespace vantu::sharing_test
