// update_status and install_update against a loopback HTTPS feed with a test
// authority, minisign keys made for the test, and the package install step
// over the platform's recording fake of the system installer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/records/pending.h"
#include "app/diagnostics/updater_install.h"
#include "app/feedback/updates.h"
#include "app/net/http_client.h"
#include "app/platform/fake/desktop.h"
#include "app/base/logging.h"
#include "app/shell/quit.h"
#include "core/base/paths.h"
#include "testing/fake_update_feed.h"

namespace vantu::lib {
namespace updates_test {

// Drives both commands against one feed: settings() points an updater at it, release() writes the
// JSON it serves, and install() runs the install with a restart that only counts. What the system
// installer received is read back from `system`.
class Updates : public accounts_test::SignedInApp {
 protected:
  // Declared first because the feed and the key are both built from this folder's path, and
  // members are initialized in declaration order. The same holds for `system`, `deb` and
  // `installer` below, each made from the one before.
  vantu::testing::TempDir keys;
  vantu::testing::FakeUpdateFeed feed{keys.path()};
  vantu::testing::MinisignKey key = vantu::testing::MinisignKey::make(keys.path(), "release");
  logging::LogCapture log;
  // Shared with the installer under test, so a test can script a failure and afterwards see which
  // files were handed over.
  std::shared_ptr<platform::fake::PackageInstaller> system = std::make_shared<platform::fake::PackageInstaller>();
  std::unique_ptr<updater::Installer> deb = updater::platform_installer("deb", system);
  updater::Installer& installer = *deb;
  // An ar archive whose first member is debian-binary, as a .deb opens.
  std::string installer_bytes = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n" +
                                std::string(10'000, '\x01');

  // The running version is 1.0.74, so a feed offering 1.0.75 has an update and one offering 1.0.74
  // has none.
  updater::Settings settings() {
    updater::Settings s;
    s.endpoints = {feed.feed_url()};
    s.pubkey = key.public_base64();
    s.installer_kind = "deb";
    s.current_version = "1.0.74";
    s.ca_file = feed.ca_file();
    return s;
  }
  std::shared_ptr<net::HttpClient> trusting_client() {
    net::HttpClientOptions options;
    options.ca_file = feed.ca_file();
    return std::make_shared<net::HttpClient>(std::move(options));
  }
  // A TestApp whose shared client trusts the feed's authority.
  void use_trusting_app() {
    settings::Settings initial;
    initial.sync_url = http.base_url();
    app.reset();  // its credential store goes with it
    app = std::make_unique<test_support::TestApp>(initial, trusting_client());
    // Needed again because the credentials of the first sign-in went with the old app.
    sign_in("u1");
  }
  // Also publishes installer_bytes as vantu.bin each time it is called. A test that wants other
  // bytes or a failing download must call serve_file after release(), or its file is replaced.
  // Without a `signature` the entry carries a valid one over installer_bytes.
  std::string release(std::string_view version, std::string_view platform = "linux-x86_64-deb",
                      std::optional<std::string> signature = std::nullopt) {
    json::Value entry{{"url", feed.serve_file("vantu.bin", installer_bytes)},
                      {"signature", signature.value_or(key.sign(installer_bytes))}};
    return json::dump(json::Value{{"version", version},
                                  {"notes", "Faster captures."},
                                  {"pub_date", "2026-03-01T10:00:00Z"},
                                  {"platforms", {{platform, entry}}}});
  }
  // Folds both outcomes into one text, the status as JSON or the error sentence, so a test
  // compares a single string.
  std::string status_json(UpdateLimits limits = {}) {
    auto status = update_status(app->app, settings(), limits);
    return status ? json::dump(serialize_update_status(*status)) : status.error();
  }
  // Counts only requests for files, so reads of the feed itself do not disturb a check that
  // nothing was downloaded.
  std::size_t downloads() {
    std::size_t n = 0;
    for (const auto& r : feed.requests()) n += r.path.starts_with("/download/");
    return n;
  }
  // Captures that reached the disk; keep_in_memory adds none, so a row here means the update saved
  // it.
  std::size_t recovery_rows() { return static_cast<std::size_t>(count("SELECT count(*) FROM capture_recovery")); }
  // Puts a voice capture in the memory map alone, under the signed-in account and the current
  // generation, as one that an update would have to save first.
  void keep_in_memory(const std::string& id) {
    capture_recovery::Pending p;
    p.capture_id = id;
    p.created_at = "2026-03-01T10:00:00Z";
    p.account = stamp();
    p.input_kind = "voice";
    p.transcript = "call the plumber";
    p.gen = app->state().capture_generation.load();
    p.started = std::chrono::steady_clock::now();
    app->state().memory_captures.with(
        [&](auto& m) { m[id] = std::make_shared<capture_recovery::Pending>(std::move(p)); });
  }
  // The restart is a counter here, so a successful install neither requests an exit nor runs the
  // quit check.
  std::expected<void, std::string> install() {
    return install_update(app->app, settings(), installer, [&] { ++restarts; });
  }
  // Raised only through install(); tests that pass a restart of their own do not change it.
  int restarts = 0;
  // The install's stages as the pages heard them, in order.
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& [event, payload] : app->desktop.windows->events()) {
      if (event == "update-install") out.push_back(payload);
    }
    return out;
  }
};

TEST_F(Updates, TheStatusNamesTheWaitingAndTheServedVersion) {
  // The second read, made when nothing newer waits, goes through the app's client, so that client
  // must trust the feed's authority too.
  use_trusting_app();
  feed.serve_feed(200, release("1.0.75"));
  EXPECT_EQ(status_json(), R"({"current":"1.0.74","configured":true,"available":"1.0.75","notes":"Faster captures.",)"
                           R"("served":"1.0.75"})");
  // The first request is the updater's own check. With 1.0.75 waiting, update_status returns
  // before it would read the feed a second time.
  auto asked = feed.requests().front();
  EXPECT_EQ(asked.headers["accept"], "application/json");
  EXPECT_EQ(asked.headers["user-agent"], "vantu-updater/1.0.74");

  // Nothing is newer than 1.0.74, so `served` can only come from the second read.
  feed.serve_feed(200, release("1.0.74"));
  EXPECT_EQ(status_json(), R"({"current":"1.0.74","configured":true,"available":null,"notes":null,"served":"1.0.74"})");
  // No content means no update for the check and no version for the second read, and neither
  // counts as worth logging.
  feed.serve_feed(204, "");
  EXPECT_EQ(status_json(), R"({"current":"1.0.74","configured":true,"available":null,"notes":null,"served":null})");
  EXPECT_TRUE(log.texts(logging::kLibTarget).empty());

  // The check itself fails here, so the answer is an error sentence and the second read is not
  // reached.
  feed.serve_feed(503, "down");
  EXPECT_EQ(status_json(), "couldn't check for updates: Could not fetch a valid release JSON from the remote");
  feed.serve_feed(200, "{not json");
  EXPECT_TRUE(status_json().starts_with("couldn't check for updates: ")) << status_json();

  // The feed holds its answer for 1500 ms against a limit of 200 ms, so the waiter leaves first
  // while the check's thread goes on with its own updater.
  feed.hold_answers(std::chrono::milliseconds(1500));
  EXPECT_EQ(status_json(UpdateLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(200)}),
            kCheckTimedOut);
}

// For update_status a missing endpoint is an ordinary answer with a log line; for install_update
// the same cause is an error. `current` still reads 1.0.74 although these settings name no
// version, because update_status does not take it from them.
TEST_F(Updates, ABuildWithoutEndpointsIsNotConfigured) {
  auto status = update_status(app->app, updater::Settings{});
  ASSERT_TRUE(status);
  EXPECT_EQ(json::dump(serialize_update_status(*status)),
            R"({"current":"1.0.74","configured":false,"available":null,"notes":null,"served":null})");
  EXPECT_EQ(log.texts(logging::kLibTarget),
            std::vector<std::string>{"update check unavailable: Updater does not have any endpoints set."});
  EXPECT_EQ(install_update(app->app, updater::Settings{}, installer).error(),
            "updates unavailable: Updater does not have any endpoints set.");
}

TEST_F(Updates, TheServedVersionIsReadWithinItsCap) {
  auto client = trusting_client();
  std::string body = R"({"version":"1.0.76","pad":")";
  // The opening is 27 bytes and the closing 2, so 65507 spaces bring the body to exactly 65536,
  // the largest size still read.
  body += std::string(kMaxFeedBytes - body.size() - 2, ' ') + "\"}";
  ASSERT_EQ(body.size(), kMaxFeedBytes);
  feed.serve_feed(200, body);
  EXPECT_EQ(fetch_served_version(*client, feed.feed_url(), std::chrono::seconds(3)), "1.0.76");
  // One byte over the cap. A trailing space keeps the JSON valid, so only the size can be the
  // reason for none.
  feed.serve_feed(200, body + " ");
  EXPECT_EQ(fetch_served_version(*client, feed.feed_url(), std::chrono::seconds(3)), std::nullopt);
  feed.serve_feed(503, "");
  EXPECT_EQ(fetch_served_version(*client, feed.feed_url(), std::chrono::seconds(3)), std::nullopt);
  // A number, an empty text and a missing key all arrive with status 200. They give none quietly,
  // which is why the log below holds only the oversized body and the 503.
  for (const char* unusable : {R"({"version":1})", R"({"version":""})", R"({"notes":"x"})"}) {
    feed.serve_feed(200, unusable);
    EXPECT_EQ(fetch_served_version(*client, feed.feed_url(), std::chrono::seconds(3)), std::nullopt) << unusable;
  }
  EXPECT_EQ(log.texts(logging::kLibTarget),
            (std::vector<std::string>{"update feed: " + feed.feed_url() + " sent more than 65536 bytes; not reading it",
                                      "update feed: " + feed.feed_url() + " answered 503 Service Unavailable"}));
}

TEST_F(Updates, NothingIsSavedOrDownloadedWithoutANewerReleaseForThisPlatform) {
  // Gives the update something to save, so a save that came too early would show up as a row at
  // the end.
  keep_in_memory("cap-1");
  feed.serve_feed(200, release("1.0.74"));
  EXPECT_EQ(install().error(), kNoUpdateWaiting);
  feed.serve_feed(204, "");
  EXPECT_EQ(install().error(), kNoUpdateWaiting);
  // A newer release without an entry for this platform is an error, not "no update". The names
  // tried run from the one with the installer kind to the plain one.
  feed.serve_feed(200, release("1.0.75", "windows-x86_64"));
  EXPECT_EQ(install().error(),
            "couldn't check for updates: the release has no entry for this platform (tried `linux-x86_64-deb`, "
            "`linux-x86_64`)");
  feed.serve_feed(200, release("1.0.75", "linux-x86_64"));  // the plain entry serves when the kind has none
  // A build that names no installer kind, or a desktop without the system
  // installer, refuses at once, before anything is saved.
  std::unique_ptr<updater::Installer> refusing[] = {updater::platform_installer(std::nullopt, system),
                                                    updater::platform_installer("deb", nullptr),
                                                    updater::platform_installer("rpm", system)};
  // The feed now offers a usable 1.0.75, so the check passes and the refusal comes from the
  // installer: no kind named, no system installer, or a kind other than deb.
  for (const auto& refuses : refusing) {
    EXPECT_EQ(install_update(app->app, settings(), *refuses).error(),
              "couldn't install the update: this Linux build cannot install updates itself - install the new release "
              "from its package");
  }
  EXPECT_EQ(recovery_rows(), 0u);
  EXPECT_EQ(downloads(), 0u);
  EXPECT_FALSE(app->state().installing_update);
}

TEST_F(Updates, ADownloadThatFailsOrDoesNotVerifyIsNeverInstalled) {
  keep_in_memory("cap-1");
  feed.serve_feed(200, release("1.0.75"));
  // Replaces the file release() has just published, so the feed is fine and only the download
  // fails.
  feed.serve_file("vantu.bin", installer_bytes, 404);
  EXPECT_EQ(install().error(), "couldn't install the update: `Download request failed with status: 404 Not Found`");
  EXPECT_EQ(recovery_rows(), 1u);  // saved before the download, and kept

  // One flipped bit is enough. The signature is made over the changed bytes while release()
  // publishes the unchanged ones, so the two do not match.
  std::string changed = installer_bytes;
  changed[5] ^= 1;
  feed.serve_feed(200, release("1.0.75", "linux-x86_64-deb", key.sign(changed)));
  EXPECT_EQ(install().error(), "couldn't install the update: The signature verification failed");
  // A genuine signature over the right bytes, but by a key other than the one in settings().
  auto other = vantu::testing::MinisignKey::make(keys.path(), "other");
  feed.serve_feed(200, release("1.0.75", "linux-x86_64-deb", other.sign(installer_bytes)));
  EXPECT_EQ(install().error(),
            "couldn't install the update: The signature was created with a different key than the one provided");
  feed.serve_feed(200, release("1.0.75", "linux-x86_64-deb", "bm90IGEgc2lnbmF0dXJl"));
  EXPECT_EQ(install().error(), "couldn't install the update: Invalid encoding in minisign data");

  feed.serve_feed(200, release("1.0.75"));
  // 2097153 bytes against a limit of 1048576. The signature does not fit this file either, yet the
  // size is what gets reported, so the limit acts before the verification.
  feed.serve_file("vantu.bin", std::string((2u << 20) + 1, 'x'));
  updater::Settings small = settings();
  small.max_download_bytes = 1u << 20;
  EXPECT_EQ(install_update(app->app, small, installer, [] {}).error(),
            "couldn't install the update: the download is larger than 1 MiB");
  EXPECT_TRUE(system->handed().empty());
  // Covers the attempts made through install(); the last one passed an empty restart of its own.
  EXPECT_EQ(restarts, 0);
  EXPECT_FALSE(app->state().installing_update);
}

TEST_F(Updates, AVerifiedInstallerIsHandedOverAndTheRestartPassesTheQuitCheck) {
  keep_in_memory("cap-1");
  feed.serve_feed(200, release("1.0.75"));
  std::vector<bool> exits_passed;
  app->state().capture_busy = true;  // a quit would otherwise be questioned
  // Sends the requested exit through the app's event handler and records whether it was let
  // through, which a plain counter could not show.
  app->state().exit_requester.set([&](int code) {
    EXPECT_EQ(code, kRestartExitCode);
    shell::RunEvent event{shell::RunEventKind::ExitRequested, code};
    on_run_event(app->app, event);
    exits_passed.push_back(!event.exit_prevented);
  });
  // The overload without a restart argument, so the real exit request with kRestartExitCode is
  // what gets tested.
  ASSERT_TRUE(install_update(app->app, settings(), installer));
  // The system installer got exactly the verified file, by its path, in a
  // file and a folder only the user can reach; both are gone afterwards.
  ASSERT_EQ(system->handed().size(), 1u);
  const auto handed = system->handed().front();
  EXPECT_EQ(handed.bytes, installer_bytes);
  EXPECT_EQ(handed.file_perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(handed.folder_perms, std::filesystem::perms::owner_all);
  EXPECT_TRUE(handed.path.is_absolute());
  EXPECT_EQ(handed.path.extension(), ".deb");
  EXPECT_EQ(system->calls(), std::vector<std::string>{"install " + handed.path.string()});
  EXPECT_EQ(stages(), (std::vector<std::string>{R"({"stage":"asking"})", R"({"stage":"installing"})"}));
  EXPECT_FALSE(std::filesystem::exists(handed.path.parent_path()));
  EXPECT_TRUE(app->state().installing_update);
  EXPECT_EQ(exits_passed, std::vector<bool>{true});
  EXPECT_TRUE(app->desktop.dialogs->messages().empty());
  EXPECT_EQ(recovery_rows(), 1u);
  EXPECT_EQ(log.count("update: put 1 unfinished capture(s) on disk first"), 1u);
  // The download is the last thing asked of the feed, and it asks for bytes where the check asked
  // for JSON.
  auto download = feed.requests().back();
  EXPECT_EQ(download.headers["accept"], "application/octet-stream");
}

TEST_F(Updates, AFileThatIsNotAPackageOrThatTheSystemRefusesIsNotInstalled) {
  keep_in_memory("cap-1");
  // No ar archive at all, an ar archive whose first member is not debian-binary, a script, and an
  // empty file.
  for (std::string not_a_deb : {std::string("MZ a Windows installer"), std::string("!<arch>\ncontrol.tar.gz   "),
                                std::string("#!/bin/sh\nrm -rf ~\n"), std::string()}) {
    // Signed over the very bytes served, so the signature holds and only the format check can
    // refuse. The serve_file call has to follow, because release() publishes the real package
    // under the same name.
    std::string offer = release("1.0.75", "linux-x86_64-deb", key.sign(not_a_deb));
    feed.serve_file("vantu.bin", not_a_deb);
    feed.serve_feed(200, offer);
    EXPECT_EQ(install().error(), "couldn't install the update: invalid updater binary format") << not_a_deb;
  }
  EXPECT_TRUE(system->handed().empty()) << "the system installer never sees it";
  // The refusal comes before the user would be asked, so the pages hear no stage.
  EXPECT_TRUE(stages().empty());

  feed.serve_feed(200, release("1.0.75"));
  // The fake still records the file it was given, which is how the checks below find the path that
  // must be gone.
  system->fail("install", "the request to install the update was dismissed");
  EXPECT_EQ(install().error(), "couldn't install the update: the request to install the update was dismissed");
  EXPECT_EQ(stages(), std::vector<std::string>{R"({"stage":"asking"})"}) << "a dismissed prompt gave no right";
  ASSERT_EQ(system->handed().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(system->handed().front().path)) << "the private copy goes after a failure too";
  EXPECT_EQ(restarts, 0);
  EXPECT_FALSE(app->state().installing_update);
}

// Fails the flush with EIO for regular files only; other descriptors, such as a folder's, get the
// real fsync.
int package_flush_fails(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

// A package whose write failed at the flush may be cut short on the disk: it
// is never handed to the system installer.
TEST_F(Updates, APackageThatDidNotReachTheDiskIsNotInstalled) {
  keep_in_memory("cap-1");
  feed.serve_feed(200, release("1.0.75"));
  paths::set_fsync_for_testing(package_flush_fails);
  auto installed = install();
  // Put back before the first assertion: a failed ASSERT leaves the test at once and would keep
  // the failing flush in place for later tests.
  paths::set_fsync_for_testing(nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_TRUE(installed.error().starts_with("couldn't install the update: could not write the update: could not write "))
      << installed.error();
  EXPECT_TRUE(installed.error().ends_with(": Input/output error")) << installed.error();
  EXPECT_TRUE(system->handed().empty());
  EXPECT_EQ(restarts, 0);
  EXPECT_FALSE(app->state().installing_update);
}

// One capture can be saved and one cannot. A single failure stops the update, yet cap-1 keeps the
// row it was given, so the table ends with one row and the log counts one capture.
TEST_F(Updates, AnUnsavableCaptureStopsTheUpdateBeforeTheDownload) {
  keep_in_memory("cap-1");
  keep_in_memory("cap-2");
  sql("INSERT INTO captures (id, transcript) VALUES ('cap-2', 'x')");  // already applied: cannot be saved
  feed.serve_feed(200, release("1.0.75"));
  EXPECT_EQ(install().error(), kCaptureNotSaved);
  EXPECT_EQ(recovery_rows(), 1u);
  EXPECT_EQ(downloads(), 0u);
  std::vector<std::string> refused;
  // Only the update's own lines are compared, so other messages under the same target do not
  // matter.
  for (const auto& line : log.texts(logging::kLibTarget)) {
    if (line.starts_with("update: ")) refused.push_back(line);
  }
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("update: 1 unfinished capture(s) could not be saved: cap-2: ")) << refused[0];
  EXPECT_TRUE(refused[0].ends_with(" - not installing"));
}

// The feed stays silent for 2500 ms and the updater gives up after 1 s. install_update sets no
// limit around its check, so stall_timeout is what ends it.
TEST_F(Updates, AFeedThatSendsNothingEndsTheCheck) {
  updater::Settings slow = settings();
  slow.stall_timeout = std::chrono::seconds(1);
  feed.hold_answers(std::chrono::milliseconds(2500));
  auto result = install_update(app->app, slow, installer, [] {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("couldn't check for updates: ")) << result.error();
}

}  // namespace updates_test
}  // namespace vantu::lib
