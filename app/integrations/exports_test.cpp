#include "app/integrations/exports.h"

#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/accounts/test_support.h"
#include "app/shell/test_app.h"
#include "app/accounts/service_client.h"
#include "app/integrations/test_exports.h"
#include "testing/temp_dir.h"

namespace vantu::lib {
namespace exports_test {

namespace fs = std::filesystem;

TEST(ExportDestination, ChecksInOrderAndAnswersThePath) {
  testing::TempDir dir;
  const std::string base = dir.path().string();
  struct Case {
    std::string destination;
    std::string extension;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"export.json", "json", "Destination must be an absolute path"},
      {"", "json", "Destination must be an absolute path"},
      {base + "/../" + dir.path().filename().string() + "/x.json", "json", "Destination must not contain '..'"},
      {base + "/x.txt", "json", "Destination must be a .json file"},
      {base + "/x", "wav", "Destination must be a .wav file"},
      {base + "/x.", "json", "Destination must be a .json file"},
      {base + "/x.JSON", "json", ""},
      {base + "/x.Wav", "wav", ""},
      {base + "/missing/x.json", "json", "Destination folder does not exist"},
      {base + "/x.json", "json", ""},
  };
  for (const Case& c : cases) {
    auto checked = check_export_destination(c.destination, c.extension);
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << c.destination << ": " << checked.error();
      EXPECT_EQ(*checked, fs::path(c.destination));
    } else {
      ASSERT_FALSE(checked) << c.destination;
      EXPECT_EQ(checked.error(), c.error) << c.destination;
    }
  }
}

TEST(AccountExport, OnlyOneWholeObjectOfTheSignedInAccountPasses) {
  constexpr std::string_view kIncomplete =
      "The account export did not finish as a complete JSON document. Please retry.";
  struct Case {
    std::string text;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {" \n{\"user_id\":\"u1\",\"tasks\":[]}", ""},
      {"{\"tasks\":[1,2],\"user_id\":\"u1\"} \t\r\n", ""},
      {"[]", "The account export is not a complete JSON document."},
      {"", "The account export is not a complete JSON document."},
      {"{\"user_id\":\"u1\",\"tasks\":[", kIncomplete},
      {"{\"user_id\":\"u1\"}{\"user_id\":\"u1\"}", kIncomplete},
      {"{\"user_id\":\"u1\"} x", kIncomplete},
      {"{\"user_id\":\"u1\"}\f", kIncomplete},
      {"{\"tasks\":[]}", kIncomplete},
      {"{\"user_id\":7}", kIncomplete},
      {"{\"user_id\":\"U1\"}", "The account export belongs to another account."},
  };
  for (const Case& c : cases) {
    auto checked = check_account_export(c.text, "u1");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.text << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), c.error) << c.text;
    }
  }
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AccountExport, WriterReplacesTheDestinationWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path destination = dir.path() / "account.json";
  std::ofstream(destination) << "old";
  const std::string text = "{\"user_id\":\"u1\",\"tasks\":[]}\n";
  ASSERT_TRUE(write_account_export(destination, text, "u1"));
  EXPECT_EQ(testing::slurp(destination), text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"account.json"});

  // Another account's export writes nothing.
  auto refused = write_account_export(destination, "{\"user_id\":\"u2\"}", "u1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The account export belongs to another account.");
  EXPECT_EQ(testing::slurp(destination), text);

  // A destination that cannot be replaced (a folder is in the way).
  const fs::path blocked = dir.path() / "blocked.json";
  fs::create_directories(blocked / "inside");
  auto failed = write_account_export(blocked, text, "u1");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"account.json", "blocked.json"}));
}

// The account export goes to a folder the user chose, which others may
// share: a link planted at its temporary's name fails the write and stays,
// the file it points at untouched; a link at the chosen name is replaced,
// never written through.
TEST(AccountExport, PlantedLinksAreNeverWrittenThrough) {
  test_exports::KnownTemporaryId known;
  testing::TempDir dir;
  const fs::path destination = dir.path() / "account.json";
  const fs::path temporary = dir.path() / (".vantu-export-" + std::string(test_exports::kTemporaryId) + ".tmp");
  const fs::path profile = dir.path() / "profile";
  std::ofstream(profile) << "keep";
  const std::string text = "{\"user_id\":\"u1\"}";

  fs::create_symlink(profile, temporary);
  auto refused = write_account_export(destination, text, "u1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not write " + temporary.string() + ": File exists");
  EXPECT_TRUE(fs::is_symlink(temporary));
  EXPECT_EQ(testing::slurp(profile), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  fs::remove(temporary);

  fs::create_symlink(profile, destination);
  ASSERT_TRUE(write_account_export(destination, text, "u1"));
  EXPECT_FALSE(fs::is_symlink(destination));
  EXPECT_EQ(testing::slurp(destination), text);
  EXPECT_EQ(testing::slurp(profile), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"account.json", "profile"}));
}

// A loopback sync service answering /account/export with `body`.
struct ExportService {
  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::string body;
  int status = 200;
  std::function<void()> on_request = [] {};

  ExportService() {
    server.Get("/account/export", [this](const httplib::Request& req, httplib::Response& res) {
      on_request();
      res.status = req.get_header_value("Authorization") == "Bearer token" ? status : 401;
      res.set_content(body, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~ExportService() {
    server.stop();
    serving.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

TEST(AccountExport, DownloadChecksTheAccountBeforeAndAfterAndTheText) {
  accounts_test::AuthFixture fixture;
  fixture.sign_in("u1");
  ExportService service;
  service.body = "{\"user_id\":\"u1\"}";
  auto client = sync_loop::build_sync_client(fixture.auth, service.url(), "token");
  ASSERT_TRUE(client);
  BlockingPool pool(2);
  auto text = export_account_job(pool, fixture.auth, *client);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, service.body);

  service.body = "{\"user_id\":\"u1\"";
  EXPECT_EQ(download_account_export(fixture.auth, *client).error(),
            "The account export did not finish as a complete JSON document. Please retry.");
  service.status = 503;
  EXPECT_TRUE(download_account_export(fixture.auth, *client).error().starts_with("sync service returned 503"));

  // The account changes while the answer is on its way.
  service.status = 200;
  service.body = "{\"user_id\":\"u1\"}";
  service.on_request = [&] { fixture.auth.generation.fetch_add(1); };
  EXPECT_EQ(download_account_export(fixture.auth, *client).error(),
            "The account changed while downloading this export.");
  EXPECT_EQ(download_account_export(fixture.auth, *client).error(),
            "The account changed while preparing this export.");

  // Nobody signed in when the client was built.
  accounts_test::AuthFixture signed_out;
  auto anonymous = sync_loop::build_sync_client(signed_out.auth, service.url(), "token");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(download_account_export(signed_out.auth, *anonymous).error(), "Sign in to export account data.");
}

// Keeps the save dialogs it is shown and answers from a list.
struct SaveDialogs final : platform::Dialogs {
  std::vector<platform::FileDialog> shown;
  std::deque<platform::PathAnswer> answers;
  void show_message(platform::MessageDialog, std::function<void(bool)> on_answer) override { on_answer(false); }
  void pick_files(platform::FileDialog, bool, std::function<void(platform::PathsAnswer)> on_answer) override {
    on_answer(std::nullopt);
  }
  void pick_folder(platform::FileDialog, std::function<void(platform::PathAnswer)> on_answer) override {
    on_answer(std::nullopt);
  }
  bool broken = false;  // the dialog cannot be shown at all
  void save_file(platform::FileDialog dialog, std::function<void(platform::PathAnswer)> on_answer) override {
    if (broken) throw std::runtime_error("no display to show the dialog on");
    shown.push_back(std::move(dialog));
    platform::PathAnswer next;
    if (!answers.empty()) {
      next = answers.front();
      answers.pop_front();
    }
    on_answer(next);
  }
};

TEST(UnsentChangesFile, OffersTheSuggestedNameAndJsonFilterAndPassesOnACancel) {
  platform::fake::Desktop desktop;
  auto dialogs = std::make_shared<SaveDialogs>();
  platform::Services services = desktop.services();
  services.dialogs = dialogs;
  AppHandle app(services, std::make_shared<Runtime>(2, 4));
  dialogs->answers = {fs::path("/home/user/changes.json"), std::nullopt};
  EXPECT_EQ(choose_unsent_changes_file(app), fs::path("/home/user/changes.json"));
  EXPECT_EQ(choose_unsent_changes_file(app), std::nullopt);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  const platform::FileDialog& dialog = dialogs->shown[0];
  EXPECT_EQ(dialog.file_name, "vantu-unsent-changes.json");
  EXPECT_TRUE(dialog.title.empty());
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "JSON");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});

  // A dialog that fails is no cancel: its text comes back.
  dialogs->broken = true;
  auto failed = choose_unsent_changes_file(app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the job failed: no display to show the dialog on");
}

}  // namespace exports_test
}  // namespace vantu::lib
