/*
 * Runs the playback, export, delete and count commands against a signed-in test app with its own
 * store and folder. The fixture seeds captures owned by u1, by u2 or by nobody, and stands in for
 * the save dialog by remembering a path before an export. The tests compare the answers with what
 * is left on disk, in the rows and among the emitted events.
 */
#include "app/capture/commands/history_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/commands/history.h"
#include "app/capture/records/history_test_support.h"
#include "app/base/chosen_paths.h"

namespace vantu::capture_history {
namespace history_audio_test {

namespace fs = std::filesystem;
using test_support::add_capture;
using test_support::add_meta;

// The zero byte in the middle would cut the recording short wherever it was handled as a C string.
const std::vector<std::uint8_t> kWav = {'R', 'I', 'F', 'F', 0, 1, 2, 3};

class CaptureAudio : public accounts_test::SignedInApp {
 protected:
  void SetUp() override {
    SignedInApp::SetUp();
    // The chosen paths are not held by the app object, so they are cleared on both sides of a
    // test; a leftover could let an export through that no dialog answered.
    shell::forget_chosen_paths();
  }
  void TearDown() override {
    shell::forget_chosen_paths();
    SignedInApp::TearDown();
  }
  void capture(std::string id, std::optional<std::string_view> owner, bool with_audio = true) {
    auto locked = app->state().store.lock();
    // The capture and its owner record go in under one lock, since the ownership guard looks at
    // both.
    add_capture(*locked, {.id = id, .audio = with_audio ? std::optional(kWav) : std::nullopt});
    add_meta(*locked, id, owner);
  }
  // The path as our save dialog would have handed it to the dashboard.
  std::string chosen(const fs::path& path) {
    // The answer is tied to a window, so this name has to equal the one export_to passes.
    shell::remember_chosen_paths("dashboard", std::span(&path, 1));
    return path.string();
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::expected<std::uint64_t, std::string> export_to(std::string_view id, std::string_view path) {
    return export_capture_audio(app->app, "dashboard", id, path);
  }
  fs::path folder() { return app->dir.path(); }
};

template <class T>
std::string failure(const std::expected<T, std::string>& r) {
  // Drops the value of a success, so it suits checks that care only about the outcome or the error
  // text.
  return r ? "ok" : r.error();
}

TEST_F(CaptureAudio, PlaybackIsTheKeptWavAsADataUrl) {
  capture("with", "u1");
  capture("without", "u1", false);
  capture("theirs", "u2");
  // Eight bytes make two full groups of three and one of two, hence twelve base64 characters
  // ending in a single "=".
  EXPECT_EQ(get_capture_audio(app->app, "with").value(), std::optional<std::string>("data:audio/wav;base64,UklGRgABAgM="));
  EXPECT_EQ(get_capture_audio(app->app, "without").value(), std::nullopt);
  EXPECT_EQ(failure(get_capture_audio(app->app, "theirs")), kOriginalOfAnotherAccount);
}

TEST_F(CaptureAudio, ExportRefusesBadDestinationsBeforeTheStore) {
  const std::string dir = folder().string();
  // The last path passes the destination check because its folder exists, so its refusal comes
  // from the dialog step.
  const std::pair<std::string, std::string> cases[] = {
      {dir + "/notes/talk.mp3", "Destination must be a .wav file"},
      {"talk.wav", "Destination must be an absolute path"},
      {dir + "/a/../b.wav", "Destination must not contain '..'"},
      {dir + "/missing/b.wav", "Destination folder does not exist"},
      // A path no dialog of ours answered is refused too.
      {dir + "/b.wav", std::string(kChooseAudioFile)},
  };
  // The capture does not exist: reading the store would say so instead.
  for (const auto& [path, text] : cases) EXPECT_EQ(failure(export_to("nowhere", path)), text) << path;
}

TEST_F(CaptureAudio, ExportWritesTheWholeRecordingAndLeavesNoTemporary) {
  capture("c1", "u1");
  capture("silent", "u1", false);
  // The upper-case extension is accepted. It is replaced as a whole for the temporary, which is
  // why the check below looks for "TALK.wav.tmp" and not "TALK.WAV.tmp".
  const fs::path destination = folder() / "TALK.WAV";
  EXPECT_EQ(export_to("c1", chosen(destination)).value_or(0), kWav.size());
  EXPECT_EQ(read(destination), std::string(kWav.begin(), kWav.end()));
  EXPECT_FALSE(fs::exists(folder() / "TALK.wav.tmp"));
  // The dialog's answer covers one export.
  EXPECT_EQ(failure(export_to("c1", destination.string())), kChooseAudioFile);
  // The destination is chosen again because the earlier answer is spent; without that the dialog
  // error would hide the missing recording.
  EXPECT_EQ(failure(export_to("silent", chosen(destination))), kNoAudioToExport);
}

TEST_F(CaptureAudio, ExportNeverFollowsAPlantedLinkAndCleansUpAFailedRename) {
  capture("c1", "u1");
  const fs::path victim = folder() / "victim.txt";
  std::ofstream(victim) << "keep me";
  // The link occupies the temporary's name: the exclusive open fails, lstat reports a link, and
  // the export stops before writing a byte.
  fs::create_symlink(victim, folder() / "talk.wav.tmp");
  auto linked = export_to("c1", chosen(folder() / "talk.wav"));
  EXPECT_TRUE(failure(linked).starts_with("write " + (folder() / "talk.wav.tmp").string() + ": ")) << failure(linked);
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_FALSE(fs::exists(folder() / "talk.wav"));
  // Removes the link, not its target, so that the next steps start with the name free.
  fs::remove(folder() / "talk.wav.tmp");

  // Another user's file there, even one anybody may write, is not written
  // into and handed over as the export.
  if (::geteuid() == 0) {
    std::ofstream(folder() / "talk.wav.tmp") << "theirs";
    fs::permissions(folder() / "talk.wav.tmp", fs::perms::all);
    // Giving a file away takes root, hence the condition. The new owner must differ from the
    // effective user 0, so that ownership alone causes the refusal although the mode lets anyone
    // write.
    ASSERT_EQ(::chown((folder() / "talk.wav.tmp").c_str(), 54321, 54321), 0);
    auto planted = export_to("c1", chosen(folder() / "talk.wav"));
    EXPECT_TRUE(failure(planted).starts_with("write ")) << failure(planted);
    EXPECT_EQ(read(folder() / "talk.wav.tmp"), "theirs");
    EXPECT_FALSE(fs::exists(folder() / "talk.wav"));
    fs::remove(folder() / "talk.wav.tmp");
  }
  // A leftover of an earlier export of ours is replaced.
  std::ofstream(folder() / "talk.wav.tmp") << "half";
  // The leftover is a plain file of this user with one link, so open_temporary unlinks it and
  // creates a new one.
  EXPECT_EQ(export_to("c1", chosen(folder() / "talk.wav")).value_or(0), kWav.size());
  EXPECT_EQ(read(folder() / "talk.wav"), std::string(kWav.begin(), kWav.end()));
  EXPECT_FALSE(fs::exists(folder() / "talk.wav.tmp"));

  // A destination the rename cannot replace (a folder) stays as it was.
  fs::create_directory(folder() / "box.wav");
  // A file cannot be renamed over a directory, so this export writes its temporary and fails only
  // in the last step, whose message names the chosen path.
  const std::string path = chosen(folder() / "box.wav");
  auto renamed = export_to("c1", path);
  EXPECT_TRUE(failure(renamed).starts_with("finalize " + path + ": ")) << failure(renamed);
  EXPECT_TRUE(fs::is_directory(folder() / "box.wav"));
  EXPECT_FALSE(fs::exists(folder() / "box.wav.tmp"));
}

TEST_F(CaptureAudio, DeletingAndCountingStayWithTheAccount) {
  capture("mine", "u1");
  capture("loose", std::nullopt);
  capture("theirs", "u2");
  capture("empty", "u1", false);
  auto usage = audio_retention_stats(app->app);
  ASSERT_TRUE(usage) << usage.error();
  // "mine" and "loose" count, 2 recordings of 8 bytes, 16 in all: a capture without an owner is
  // included for the signed-in account. "theirs" belongs to u2 and "empty" has no recording.
  EXPECT_EQ(*usage, (AudioUsage{2 * kWav.size(), 2}));

  // Succeeds without a recording to drop, and emits its event all the same.
  EXPECT_EQ(failure(delete_capture_audio(app->app, "empty")), "ok");
  EXPECT_EQ(failure(delete_capture_audio(app->app, "theirs")), kOriginalOfAnotherAccount);
  EXPECT_EQ(failure(delete_capture_audio(app->app, "mine")), "ok");
  EXPECT_EQ(audio_retention_stats(app->app).value(), (AudioUsage{kWav.size(), 1}));
  // Only "loose" is left to drop; the fallback 99 keeps a failure from passing as a count.
  EXPECT_EQ(delete_all_capture_audio(app->app).value_or(99), 1u);
  EXPECT_EQ(audio_retention_stats(app->app).value(), (AudioUsage{0, 0}));
  // The survivor is the recording of u2.
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE audio_wav IS NOT NULL"), 1);

  sign_out();
  capture("loose2", std::nullopt);
  // Signed out, only captures without an owner count, and "loose" has already lost its recording.
  EXPECT_EQ(audio_retention_stats(app->app).value(), (AudioUsage{kWav.size(), 1}));
  std::size_t changed = 0;
  for (const auto& [name, payload] : events()) changed += name == "store-changed";
  // One event each for "empty", "mine" and the drop of all; the refused "theirs" adds none.
  EXPECT_EQ(changed, 3u);
}

}  // namespace history_audio_test
}  // namespace vantu::capture_history
