/*
 * Calls the command bodies directly, then checks their answers and the rows left in the store.
 * ImageCommands covers the local path: `pick` remembers paths, add_task_images uses them up, and
 * later commands work on the id it answered. ImageDownload starts with a row that has no bytes
 * here and uploads them as a second account, so that a fetch has something to bring over.
 */
#include "app/ipc/image_bodies.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "app/ipc/task_bodies_test_fixture.h"
#include "app/base/chosen_paths.h"

namespace vantu::ipc {
namespace image_bodies_test {

// Different sizes give different files; `value()` throws if encoding fails, which fails the test
// at once.
std::string png_of(std::uint32_t width, std::uint32_t height) {
  return images::encode_png(context_test_images::solid(width, height, 30, 60, 90)).value();
}

class ImageCommands : public testing::TaskBodiesTest {
 protected:
  void SetUp() override {
    add_project("p1", "Home");
    add_task("t1", "p1", "Fix the sink");
  }
  // Picks are remembered through free functions rather than by the app, so one left unused could
  // reach the next test.
  void TearDown() override { shell::forget_chosen_paths(); }

  std::string write(std::string_view name, std::string_view bytes) {
    std::string path = app.dir.file(std::string(name));
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // As the open-file dialog answers the dashboard.
  void pick(const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> picked(paths.begin(), paths.end());
    // The label has to equal the calling window's, because add_task_images takes paths for
    // `ctx.window` only.
    shell::remember_chosen_paths("dashboard", picked);
  }
};

TEST_F(ImageCommands, AddsAllPickedFilesOrNone) {
  std::string a = write("a.png", png_of(4, 4));
  std::string b = write("b.png", png_of(5, 5));
  std::string missing = app.dir.file("gone.png");

  // The file exists and is readable; it is refused only because no dialog answered with it.
  EXPECT_EQ(add_task_images(ctx(), "t1", {a}).error(), attachments::kNotPickedHere);
  // The missing file sits between two good ones, so storing files one by one would leave a row for
  // a.png and the count below would be 1.
  pick({a, missing, b});
  EXPECT_EQ(add_task_images(ctx(), "t1", {a, missing, b}).error(), missing + ": No such file or directory");
  EXPECT_EQ(value("SELECT COUNT(*) FROM attachments"), "0");

  pick({a, b});
  auto added = add_task_images(ctx(), "t1", {a, b});
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ((*added)[0]["filename"], "a.png");
  EXPECT_EQ((*added)[1]["present"], true);
  // A pick covers one use.
  EXPECT_EQ(add_task_images(ctx(), "t1", {a}).error(), attachments::kNotPickedHere);
  // An empty list needs no pick and answers the images the task already has.
  EXPECT_EQ(add_task_images(ctx(), "t1", {})->size(), 2u);

  // Picked afresh, so the refusal comes from the unknown task and not from the gate; the count
  // stays at 2.
  pick({a});
  EXPECT_FALSE(add_task_images(ctx(), "unknown-task", {a}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM attachments"), "2");
  EXPECT_EQ(changes(), 0);
  EXPECT_EQ(list_task_images(ctx(), "t1")->size(), 2u);
}

TEST_F(ImageCommands, ShowsStoredImagesAndSettlesOrphansAndUploads) {
  std::string a = write("wide.png", png_of(1024, 512));
  pick({a});
  auto added = add_task_images(ctx(), "t1", {a});
  ASSERT_TRUE(added) << added.error();
  std::string id = (*added)[0]["id"].get<std::string>();

  // With a `max` the PNG comes back as a JPEG; without one, below, it keeps its stored type. The
  // prefix compared there is 22 characters long.
  auto url = get_task_image(ctx(), id, 256u);
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->get<std::string>().starts_with("data:image/jpeg;base64,"));
  EXPECT_EQ(get_task_image(ctx(), id, std::nullopt)->get<std::string>().substr(0, 22), "data:image/png;base64,");

  // A row with no bytes stands for an image this device knows of but has not downloaded.
  sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('remote', 't1', 'r.png', 'image/png')");
  EXPECT_EQ(get_task_image(ctx(), "remote", std::nullopt).error(),
            "that file has not been downloaded to this device yet");

  // An orphan has no task and keeps a name in orphaned_from. It has no bytes either, so its size
  // is listed as 0.
  sql("INSERT INTO attachments (id, task_id, filename, mime, orphaned_from) VALUES ('lost', NULL, 'l.png', "
      "'image/png', 'Old task')");
  auto orphans = list_orphaned_images(ctx());
  ASSERT_TRUE(orphans);
  ASSERT_EQ(orphans->size(), 1u);
  EXPECT_EQ((*orphans)[0]["size"], 0);
  EXPECT_EQ(adopt_orphaned_image(ctx(), "lost", "t1"), json::Value(nullptr));
  // The first adoption gave the row a task, so the second changes zero rows.
  EXPECT_EQ(adopt_orphaned_image(ctx(), "lost", "t1").error(), "That file is no longer waiting to be filed.");

  // This image has no queued upload, so retrying and abandoning both refuse, each in its own
  // words, and the stuck list is empty.
  EXPECT_EQ(retry_upload(ctx(), id).error(), "that upload is no longer queued");
  EXPECT_EQ(abandon_upload(ctx(), id).error(), "that file is no longer waiting to be sent");
  EXPECT_TRUE(list_stuck_uploads(ctx())->empty());
  EXPECT_EQ(delete_task_image(ctx(), id), json::Value(nullptr));
  // Deleting twice is no error: the second call finds nothing and still answers null.
  EXPECT_EQ(delete_task_image(ctx(), id), json::Value(nullptr));
  EXPECT_EQ(changes(), 0);
}

// An image another member added: its row is here, its bytes on the service.
class ImageDownload : public accounts_test::SignedInApp {
 protected:
  std::string picture = png_of(6, 6);

  void SetUp() override {
    // The base set-up has to come first, since the inserts below need its app and store.
    SignedInApp::SetUp();
    sql("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Team', 'a0')");
    sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Look at this')");
    sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('img', 't1', 'shot.png', 'image/png')");
    // Uploads as u2 under the same project and attachment ids as the local row; the fetch later
    // asks as u1.
    vantu::testing::FakeSyncTransport other(service, "laptop", "u2");
    std::vector<std::uint8_t> bytes(picture.begin(), picture.end());
    ASSERT_TRUE(other.upload_attachment("p1", "img", "image/png", bytes));
  }
  CallContext ctx() { return CallContext{"fetch_task_image", "dashboard", &app->app}; }
  std::string stored() {
    auto bytes = store::query_row(*app->state().store.lock(), "SELECT bytes FROM attachments WHERE id = 'img'",
                                  [](const store::Row& r) { return r.opt_blob(0); });
    // A failed query and a row whose bytes are NULL both read as "none".
    if (!bytes || !*bytes) return "none";
    return std::string((*bytes)->begin(), (*bytes)->end());
  }
};

TEST_F(ImageDownload, FetchesChecksAndStoresTheBytesOnce) {
  EXPECT_EQ(fetch_task_image(ctx(), "img"), json::Value(nullptr));
  EXPECT_EQ(stored(), picture);
  // Counted before the second fetch, so exactly one request belongs to the successful download.
  auto requests = http.requests("GET /attachments");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer token-u1");
  EXPECT_EQ(requests[0].header("x-vantu-sync-version"), "4");
  EXPECT_EQ(requests[0].params.at("project_id"), "p1");
  EXPECT_EQ(events().back().first, "store-changed");

  // The row has its bytes now, so the same call that just succeeded is refused.
  EXPECT_EQ(fetch_task_image(ctx(), "img").error(), "that file is already here, or is no longer referenced");
  // Without a task there is no project to name in the request, so an orphan cannot be fetched.
  sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('orphan', NULL, 'o.png', 'image/png')");
  EXPECT_EQ(fetch_task_image(ctx(), "orphan").error(), "that file is not attached to a task on this device");
}

TEST_F(ImageDownload, RefusalsAndOversizedAnswersStoreNothing) {
  // The page gets the app's own sentence for a 404, not the service's text.
  http.fail("GET /attachments", 404, "no such attachment");
  EXPECT_EQ(fetch_task_image(ctx(), "img").error(),
            "That file is not on the service, or you no longer have access to this project");
  // One byte over the limit, the smallest answer that is too large.
  http.oversize("GET /attachments", attachments::kMaxImageBytes + 1);
  EXPECT_EQ(fetch_task_image(ctx(), "img").error(), "that file: larger than 15MB");
  // 64 bytes pass the size check but are no image, so this answer fails at decoding instead.
  http.oversize("GET /attachments", 64);
  EXPECT_TRUE(fetch_task_image(ctx(), "img").error().starts_with("that file: unreadable image ("));
  EXPECT_EQ(stored(), "none");

  // Signed out, the call ends at download_endpoint, whose sentence reaches the page unchanged.
  sign_out();
  EXPECT_EQ(fetch_task_image(ctx(), "img").error(), "Not signed in - sign in to share this project");
}

}  // namespace image_bodies_test
}  // namespace vantu::ipc
