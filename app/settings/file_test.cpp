/*
 * Runs loading, saving and the secret hand-off against real files in a temporary folder and a fake
 * credential store. A typical test writes raw bytes as settings.json, loads them at a fixed time,
 * saves a changed copy of the result, then checks where effects show: the bytes on disk, the
 * warning or note, the log, and the fake's entries and call counts. What a load finds, such as a
 * file it must protect or an entry it could not read, steers later saves in the same process, so
 * the order of load, fake failures and saves matters within a test.
 */
#include "app/settings/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/settings/json.h"
#include "app/settings/test_support.h"
#include "app/base/logging.h"
#include "core/store/time.h"
#include "testing/temp_dir.h"

namespace vantu::settings {
namespace {

namespace fs = std::filesystem;
using platform::CredentialError;
using platform::CredentialFailure;
using platform::fake::CredentialOp;

// Passed as `now`, so a copy set aside has a name the tests can spell out:
// settings.unreadable-1700000000.json.
constexpr auto kLoadTime = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
constexpr std::string_view kSecretAccount = "google-client-secret";

class SettingsFileTest : public ::testing::Test {
 protected:
  // Saves set the store's time zone for the whole process; without the reset one test's zone would
  // leak into the next.
  ~SettingsFileTest() override { store::set_timezone(std::nullopt); }

  void write(std::string_view text, const char* name = kSettingsFile) {
    // Binary mode keeps the bytes exactly as given. The unnamed stream is closed at the end of the
    // statement, so the text is on disk before a load follows.
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  }
  std::string read(const fs::path& path) const { return testing::slurp(path); }
  std::string settings_path() const { return (dir.path() / kSettingsFile).string(); }
  // Directory iteration has no set order, so the names are sorted to make comparing whole lists
  // dependable.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  LoadedSettings load() { return load_settings(dir.path(), kLoadTime); }

  test_support::ClearedSettingsEnv env;
  test_support::FakeKeychain keychain;
  // Refers into `keychain`, which must stay declared above it: members are initialised in
  // declaration order.
  platform::fake::CredentialStore& fake = *keychain.store;
  testing::TempDir dir;
  logging::LogCapture log;
};

TEST_F(SettingsFileTest, AMissingFileGivesTheDefaultsSilently) {
  // The null pass must come first, while the folder is still empty; "{}" then shows that a file
  // with no fields gives the same defaults, also without a warning.
  for (const char* content : {static_cast<const char*>(nullptr), "{}"}) {
    if (content) write(content);
    auto loaded = load();
    EXPECT_EQ(loaded.settings, Settings::defaults());
    EXPECT_EQ(loaded.warning, std::nullopt);
    EXPECT_TRUE(log.lines().empty());
  }
  // Just the file the second pass wrote: neither load created a file or set a copy aside.
  EXPECT_EQ(files(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFileTest, AnUnparsableFileIsCopiedAsideFirst) {
  // Two ways to fail the parser: no JSON at all, and a key given twice.
  for (const char* content : {"", R"({"theme":"a","theme":"b"})"}) {
    write(content);
    auto loaded = load();
    EXPECT_EQ(loaded.settings, Settings::defaults());
    // Both passes load at the same second and so use the same copy name; the second pass finds its
    // own content there, so an older copy of that name is replaced.
    std::string copy = (dir.path() / "settings.unreadable-1700000000.json").string();
    ASSERT_TRUE(loaded.warning.has_value());
    EXPECT_TRUE(loaded.warning->starts_with("Your settings file could not be read (")) << *loaded.warning;
    EXPECT_TRUE(loaded.warning->ends_with(
        "), so Vantu started on defaults - including the sync address, which means syncing is off. The unreadable "
        "file was copied to " +
        copy + " first, so nothing is lost."))
        << *loaded.warning;
    EXPECT_EQ(read(copy), content);
    EXPECT_EQ(read(settings_path()), content);
    EXPECT_EQ(log.texts(logging::kSettingsTarget).back(), "settings: " + *loaded.warning);
  }
  // The last line comes from the second pass. In {"theme":"a","theme":"b"} the repeated key takes
  // columns 14 to 20, and the error points at its closing quote.
  EXPECT_NE(log.texts(logging::kSettingsTarget).back().find("duplicate field `theme` at line 1 column 20"),
            std::string::npos);
}

TEST_F(SettingsFileTest, AFailedCopyAsksTheUserToKeepTheFile) {
  write("{");
  // A folder under the copy's name makes the copy fail whatever rights the test runs with.
  fs::create_directory(dir.path() / "settings.unreadable-1700000000.json");
  auto loaded = load();
  ASSERT_TRUE(loaded.warning.has_value());
  EXPECT_NE(loaded.warning->find("A copy could not be kept either (could not replace " +
                                 (dir.path() / "settings.unreadable-1700000000.json").string() +
                                 ": Is a directory). Do not save settings until you have copied " + settings_path() +
                                 " somewhere safe - saving will overwrite it."),
            std::string::npos)
      << *loaded.warning;
}

TEST_F(SettingsFileTest, BytesThatAreNotUtf8AreKeptAsideAndTheFirstSaveOverwrites) {
  // The byte 0xff occurs in no valid UTF-8 text. A raw string would hold the four characters \xff
  // instead, hence the escaped quotes.
  const std::string bad_bytes = "{\"theme\":\"\xff\"}";
  write(bad_bytes);
  auto loaded = load();
  ASSERT_TRUE(loaded.warning.has_value());
  EXPECT_EQ(*loaded.warning,
            "Your settings file exists but could not be opened (stream did not contain valid UTF-8), so Vantu "
            "started on defaults - including the sync address, which means syncing is off. Nothing has been "
            "overwritten; fix the permissions on " +
                settings_path() + " and restart.");
  // Loading leaves the original untouched; it is replaced only by the save below, which is allowed
  // because the copy already holds the same bytes.
  EXPECT_EQ(read(settings_path()), bad_bytes);
  EXPECT_EQ(read(dir.path() / "settings.unreadable-1700000000.json"), bad_bytes);

  Settings changed = loaded.settings;
  changed.theme = "dark";
  lib::save_settings(dir.path(), changed);
  auto saved = parse_settings_json(read(settings_path()));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->theme, "dark");
  EXPECT_EQ(read(dir.path() / "settings.unreadable-1700000000.json"), bad_bytes);
  EXPECT_EQ(unsaved_changes_note(dir.path()), std::nullopt);
}

TEST_F(SettingsFileTest, NotUtf8WithoutRoomForACopyIsNeverSavedOver) {
  const std::string bad_bytes = "{\"theme\":\"\xff\"}";
  write(bad_bytes);
  // With the copy's name taken, settings.json stays the only place that holds these bytes, so
  // saves must leave it alone.
  fs::create_directory(dir.path() / "settings.unreadable-1700000000.json");
  auto loaded = load();
  ASSERT_TRUE(loaded.warning.has_value());

  // Stored after the load, so the settings saved below carry no secret. An ordinary save could
  // delete the entry for that; a save held back from the file must not touch it either.
  fake.put(net::kKeychainService, kSecretAccount, "kept");
  Settings changed = loaded.settings;
  changed.timezone = "Europe/Paris";
  lib::save_settings(dir.path(), changed);
  lib::save_settings(dir.path(), changed);
  EXPECT_EQ(read(settings_path()), bad_bytes);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), "kept");
  // The zone takes effect even though the file is left alone, since a save sets it before anything
  // else.
  EXPECT_EQ(store::current_timezone(), "Europe/Paris");
  // Two saves were held back, yet the log says so once.
  EXPECT_EQ(log.count("settings: not saving over settings.json, which could not be opened at start"), 1u);
  EXPECT_EQ(unsaved_changes_note(dir.path()),
            "Changes to your settings cannot be saved (settings.json could not be opened at start and is left as it "
            "was), so they last only until Vantu quits.");
}

TEST(SettingsFileHold, OnlyAFileTheSystemRefusedIsKeptFromSaves) {
  struct Case {
    // Permission errors mean the user's content may still sit behind the refusal. The other errors
    // listed do not hold a save back.
    int error;
    bool kept;
  } cases[] = {{EACCES, true}, {EPERM, true}, {EISDIR, false}, {ELOOP, false}, {ENOTDIR, false}, {EIO, false}};
  for (const auto& c : cases) EXPECT_EQ(keeps_unopened_file(c.error), c.kept) << c.error;
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileCannotBeOpenedAndSavesSaySo) {
  fs::create_directory(dir.path() / kSettingsFile);
  // The entry makes the folder non-empty, which is why the cleanup below needs remove_all: a plain
  // remove would fail on it.
  std::ofstream(dir.path() / kSettingsFile / "inside") << "x";
  auto loaded = load();
  ASSERT_TRUE(loaded.warning.has_value());
  EXPECT_TRUE(loaded.warning->starts_with("Your settings file exists but could not be opened (Is a directory)"));

  // Nothing of the user's is in the way: the save tries, and its failure is
  // the sentence the settings page shows.
  lib::save_settings(dir.path(), loaded.settings);
  auto note = unsaved_changes_note(dir.path());
  ASSERT_TRUE(note.has_value());
  // The beginning and end are checked apart, leaving the system's own reason between them open.
  EXPECT_TRUE(note->starts_with("Changes to your settings cannot be saved (could not replace " + settings_path()))
      << *note;
  EXPECT_TRUE(note->ends_with("), so they last only until Vantu quits.")) << *note;

  fs::remove_all(dir.path() / kSettingsFile);
  // The note follows the latest save: once one reaches the file, it is gone without a restart.
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_EQ(unsaved_changes_note(dir.path()), std::nullopt);
  EXPECT_TRUE(parse_settings_json(read(settings_path())));
}

TEST_F(SettingsFileTest, LoadRepairsTheListDefaults) {
  // Three unknown values, two valid ones that must survive, and a window of 0, below the lowest
  // allowed value of 1.
  write(R"({"default_grouping":"Priority","default_status":"closed","default_maker":"everyone",)"
        R"("default_sort":"due","default_priority":"low","plan_window_hours":0})");
  auto loaded = load();
  EXPECT_EQ(loaded.warning, std::nullopt);
  EXPECT_EQ(loaded.settings.default_grouping, "none");
  EXPECT_EQ(loaded.settings.default_status, "open");
  EXPECT_EQ(loaded.settings.default_maker, "me");
  EXPECT_EQ(loaded.settings.default_sort, "due");
  EXPECT_EQ(loaded.settings.default_priority, "low");
  EXPECT_EQ(loaded.settings.plan_window_hours, 1);
  // The whole log is compared, so this also shows that raising the window from 0 to 1 is done
  // without a line.
  EXPECT_EQ(log.texts(logging::kSettingsTarget),
            (std::vector<std::string>{"settings: unknown default_grouping 'Priority' - using none",
                                      "settings: unknown default_status 'closed' - using the default",
                                      "settings: unknown default_maker 'everyone' - using the default"}));
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::warn);

  // Values past either end move to the nearest bound: -5 becomes 1, 24 and 48 become 23, and 12
  // stays. The first pair is spelled out because the list takes its element type from it.
  for (auto [given, kept] : {std::pair{-5, 1}, {24, 23}, {48, 23}, {12, 12}}) {
    // Doubled braces are literal ones to fmt; the single pair takes `given`.
    write(fmt::format(R"({{"plan_window_hours":{},"default_grouping":"project"}})", given));
    auto clamped = load();
    EXPECT_EQ(clamped.settings.plan_window_hours, kept);
    EXPECT_EQ(clamped.settings.default_grouping, "project");
  }
}

TEST_F(SettingsFileTest, TheSecretComesFromItsEntryUnlessTheFileHoldsOne) {
  fake.put(net::kKeychainService, kSecretAccount, "from-entry");
  write(R"({"google_client_secret":null})");
  EXPECT_EQ(load().settings.google_client_secret, "from-entry");
  write(R"({"google_client_secret":"from-file"})");
  EXPECT_EQ(load().settings.google_client_secret, "from-file");
  // One read over both loads: a secret in the file wins, and the entry is then not even asked.
  EXPECT_EQ(fake.calls(CredentialOp::Read), 1u);
}

TEST_F(SettingsFileTest, SaveMovesTheSecretIntoItsEntry) {
  write(R"({"google_client_secret":"from-file","theme":"dark"})");
  auto loaded = load();
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), "from-file");
  // The loaded settings still hold the secret in memory, but their file text writes it as null, as
  // the next check shows.
  EXPECT_EQ(read(settings_path()), settings_file_text(loaded.settings));
  EXPECT_NE(read(settings_path()).find("\"google_client_secret\": null"), std::string::npos);
  EXPECT_EQ(files(), std::vector<std::string>{"settings.json"});

  // No read of the entry has failed here, so a none secret counts as the user's clear and deletes
  // the entry.
  Settings cleared = loaded.settings;
  cleared.google_client_secret.reset();
  lib::save_settings(dir.path(), cleared);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), std::nullopt);
  EXPECT_EQ(parse_settings_json(read(settings_path())), cleared);
}

TEST_F(SettingsFileTest, AFailedReadAtStartNeverDeletesTheStoredSecret) {
  fake.put(net::kKeychainService, kSecretAccount, "stored");
  fake.fail(CredentialOp::Read, CredentialError::of(CredentialFailure::NoStorageAccess, "collection is locked"));
  auto loaded = load();
  EXPECT_EQ(loaded.settings.google_client_secret, std::nullopt);
  // The store works again before the save, so what protects the entry is the remembered failure at
  // load, not a failure during the save.
  fake.clear_failure(CredentialOp::Read);
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), "stored");
  EXPECT_EQ(fake.calls(CredentialOp::Remove), 0u);

  // Once the user sets one and clears it again, the clear is theirs.
  Settings changed = loaded.settings;
  // Writing "new" puts the entry in a known state, which ends the protection: the next none secret
  // deletes it.
  changed.google_client_secret = "new";
  lib::save_settings(dir.path(), changed);
  changed.google_client_secret.reset();
  lib::save_settings(dir.path(), changed);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), std::nullopt);
}

TEST_F(SettingsFileTest, TheSameSecretIsWrittenOnce) {
  Settings s = Settings::defaults();
  s.google_client_secret = "secret";
  lib::save_settings(dir.path(), s);
  lib::save_settings(dir.path(), s);
  // The second save rewrites the file but skips the store, because the entry already holds this
  // value.
  EXPECT_EQ(fake.calls(CredentialOp::Write), 1u);
  s.google_client_secret = "other";
  lib::save_settings(dir.path(), s);
  EXPECT_EQ(fake.calls(CredentialOp::Write), 2u);
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), "other");
}

TEST_F(SettingsFileTest, AHandedOffSaveCallsNoStoreAndTheFileKeepsItsSecretUntilTheEntryHoldsIt) {
  write(R"({"google_client_secret":"from-file","theme":"dark"})");
  auto loaded = load();
  // Reads the file afresh on each call. It dereferences the parse result unchecked, so it is for
  // use only while settings.json is valid JSON.
  auto file_secret = [&] { return parse_settings_json(read(settings_path()))->google_client_secret; };
  int wakes = 0;
  // The handle must stay alive: saves go back to calling the store themselves once it is released.
  auto handed = lib::hand_off_client_secret([&] { ++wakes; });
  fake.fail(CredentialOp::Write, CredentialError::of(CredentialFailure::NoStorageAccess, "the prompt was dismissed"));
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(fake.calls(CredentialOp::Write), 0u);
  // The secret came from the file and the entry does not hold it yet, so dropping it now would
  // leave no stored copy.
  EXPECT_EQ(file_secret(), "from-file");

  // Refused: the file keeps it, and later saves do not offer it again.
  EXPECT_FALSE(lib::store_saved_client_secret());
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_FALSE(lib::store_saved_client_secret());
  EXPECT_EQ(fake.calls(CredentialOp::Write), 1u);
  EXPECT_EQ(file_secret(), "from-file");

  // Once the store takes it, the next save leaves it out of the file.
  fake.clear_failure(CredentialOp::Write);
  // After a fresh hand-off the same refused secret is offered once more, taking the write count
  // from 1 to 2. The right side runs first, so the new hand-off exists before the old handle is
  // released.
  handed = lib::hand_off_client_secret([&] { ++wakes; });
  lib::save_settings(dir.path(), loaded.settings);
  // True because the entry now holds the secret while settings.json still carries it; the save
  // that follows drops it, and the next call gives false.
  EXPECT_TRUE(lib::store_saved_client_secret());
  EXPECT_EQ(fake.stored(net::kKeychainService, kSecretAccount), "from-file");
  lib::save_settings(dir.path(), loaded.settings);
  EXPECT_EQ(read(settings_path()), settings_file_text(loaded.settings));
  EXPECT_FALSE(lib::store_saved_client_secret());
  EXPECT_EQ(fake.calls(CredentialOp::Write), 2u);
}

TEST_F(SettingsFileTest, ARefusedKeychainStillWritesTheFile) {
  fake.fail(CredentialOp::Write, CredentialError::of(CredentialFailure::PlatformFailure, "denied"));
  Settings s = Settings::defaults();
  s.google_client_secret = "secret";
  lib::save_settings(dir.path(), s);
  // This secret never was in a file, so a refused write does not put it there: the text has null,
  // and the other settings are saved regardless.
  EXPECT_EQ(read(settings_path()), settings_file_text(s));
  EXPECT_EQ(log.texts(logging::kSettingsTarget),
            std::vector<std::string>{
                "settings: google client secret not stored - keychain write: Platform secure storage failure: denied"});
}

TEST_F(SettingsFileTest, AFailedWriteIsLoggedAndLeavesNoTemporaryFile) {
  fs::create_directory(dir.path() / kSettingsFile);
  std::ofstream(dir.path() / kSettingsFile / "inside") << "x";
  Settings s = Settings::defaults();
  s.timezone = "Asia/Tokyo";
  // A different zone beforehand, so that finding Asia/Tokyo afterwards proves the failed save set
  // it.
  store::set_timezone("Europe/Paris");
  lib::save_settings(dir.path(), s);
  auto lines = log.texts(logging::kSettingsTarget);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("settings.json write failed: could not replace " + settings_path() + ": "))
      << lines[0];
  // The new text goes to a temporary file first and fails only when it should replace the folder,
  // so the save has to remove that file again.
  EXPECT_EQ(files(), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(store::current_timezone(), "Asia/Tokyo");

  // A folder that is gone refuses the temporary file; the zone is cleared all the same.
  s.timezone = "  ";
  // The save does not create the folder, so it already fails at the temporary file. The expected
  // text stops at "settings.vantu-tmp." because the rest of that name is not fixed here.
  lib::save_settings(dir.path() / "missing", s);
  EXPECT_TRUE(log.texts(logging::kSettingsTarget).back().starts_with(
      "settings.json write failed: could not write " + (dir.path() / "missing" / "settings.vantu-tmp.").string()));
  EXPECT_EQ(store::current_timezone(), std::nullopt);
}

}  // namespace
}  // namespace vantu::settings
