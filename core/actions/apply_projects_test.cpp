/*
 * Applies lists of project, folder and dictionary actions to a test store and checks the outcome
 * from three sides: the counters and notes in the returned Applied, the fields written back into
 * the actions, and the rows left in the database. An action is changed in place, so a test keeps
 * its list or variable and reads created_id or previous from it afterwards. Lists run in order
 * against one store, so a later entry sees what an earlier one did, and several tests depend on
 * that. A refused entry leaves a note or nothing at all, and the entries after it still apply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions/apply.h"
#include "core/actions/apply_test_fixture.h"

namespace vantu::store {
namespace {

// Each test starts with project P1 "Home Life" inside folder F1 "Work". The folder row goes in
// before the update that points P1 at it, so folder_id names an existing row.
class SidebarApplyTest : public ApplyTest {
 protected:
  void SetUp() override {
    add_project("P1", "Home Life");
    sql("INSERT INTO folders (id, name, order_key) VALUES ('F1', 'Work', 'a0')");
    sql("UPDATE projects SET folder_id = 'F1' WHERE id = 'P1'");
  }

  // There are two layers here: the query result, and a column that may be null. A failed query or
  // an absent project fails the EXPECT and then returns nullopt, so a plain nullopt without a
  // failure means that the project exists and sits in no folder.
  std::optional<std::string> folder_of(std::string_view project_id) {
    auto f = query_row(store, "SELECT folder_id FROM projects WHERE id = ?1",
                       [](const Row& r) { return r.opt_text(0); }, project_id);
    EXPECT_TRUE(f);
    return f ? *f : std::nullopt;
  }
};

TEST_F(SidebarApplyTest, CreatingWhatExistsCreatesNothing) {
  // Two entries repeat what the fixture made and two are new. Names match across case and
  // punctuation, so "home-life!" finds "Home Life" and "WORK" finds "Work".
  std::vector<Action> list{
      Action::CreateProject{.name = "home-life!"},
      Action::CreateProject{.name = " Garden "},
      Action::CreateFolder{.name = "WORK"},
      Action::CreateFolder{.name = " Side Jobs "},
  };
  Applied applied = apply(list);
  // An empty created_id is how an action says it made nothing. The duplicates add no note either,
  // which the empty pipeline_notes below confirms.
  EXPECT_FALSE(list[0].get_if<Action::CreateProject>()->created_id);
  EXPECT_EQ(list[1].get_if<Action::CreateProject>()->created_id, project_id_of("Garden"));
  EXPECT_FALSE(list[2].get_if<Action::CreateFolder>()->created_id);
  auto side = query_row(store, "SELECT id FROM folders WHERE name = 'Side Jobs'", read_text);
  ASSERT_TRUE(side);
  EXPECT_EQ(list[3].get_if<Action::CreateFolder>()->created_id, *side);
  // The two lists report names differently: the project comes back exactly as given, with its
  // spaces, while the folder comes back trimmed.
  EXPECT_EQ(applied.projects_created, std::vector<std::string>{" Garden "});
  EXPECT_EQ(applied.folders_created, std::vector<std::string>{"Side Jobs"});
  EXPECT_TRUE(applied.pipeline_notes.empty());

  // A name of punctuation alone leaves nothing to compare with other names, so it is refused with
  // a note and no project is made.
  Action nameless = Action::CreateProject{.name = "..."};
  applied = apply_one(nameless);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"\"...\" has no letters or digits to match on"});
  EXPECT_FALSE(nameless.get_if<Action::CreateProject>()->created_id);
}

TEST_F(SidebarApplyTest, MovingIntoAFolderMakesItWhenMissing) {
  Action into = Action::MoveProjectToFolder{.project = "home life", .folder = " Personal "};
  Applied applied = apply_one(into);
  EXPECT_EQ(applied.folders_created, std::vector<std::string>{"Personal"});
  // Making the folder on the way is not counted separately: one move gives one sidebar update, and
  // the new folder shows up only in folders_created.
  EXPECT_EQ(applied.sidebar_updates, 1u);
  auto personal = query_row(store, "SELECT id FROM folders WHERE name = 'Personal'", read_text);
  ASSERT_TRUE(personal);
  EXPECT_EQ(folder_of("P1"), *personal);

  // No folder and a blank folder both mean taking the project out of its folder. P1 is put back
  // into F1 at the start of each pass, since otherwise the second pass would find it already
  // outside and prove nothing.
  for (std::optional<std::string> out : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    sql("UPDATE projects SET folder_id = 'F1' WHERE id = 'P1'");
    Action action = Action::MoveProjectToFolder{.project = "Home Life", .folder = out};
    apply_one(action);
    EXPECT_EQ(folder_of("P1"), std::nullopt);
  }

  // An unmatched project must not leave a stray new folder behind. The whole result stays equal to
  // an empty Applied, so this case gives no note.
  Action unknown = Action::MoveProjectToFolder{.project = "Nowhere", .folder = "Brand New"};
  EXPECT_EQ(apply_one(unknown), Applied{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE name = 'Brand New'"), 0);
}

TEST_F(SidebarApplyTest, RenamesAndTheirNotes) {
  add_project("P2", "Garden");
  sql("INSERT INTO folders (id, name, order_key) VALUES ('F2', 'Fun', 'a1')");
  // Order matters in this list. "Garden" to "house" fails only because the first entry has already
  // produced "House", and "Fun" to "JOB" fails because "Work" has just become "Job"; both clashes
  // ignore case.
  std::vector<Action> list{
      Action::RenameProject{.from = "home life", .to = "House"},
      Action::RenameProject{.from = "Nope", .to = "X"},
      Action::RenameProject{.from = "Garden", .to = "house"},
      Action::RenameFolder{.from = "work", .to = "Job"},
      Action::RenameFolder{.from = "Nope", .to = "X"},
      Action::RenameFolder{.from = "Fun", .to = "JOB"},
  };
  Applied applied = apply(list);
  // Only the first and fourth entries succeed, so the count is two; the other four leave one note
  // each, in list order.
  EXPECT_EQ(applied.sidebar_updates, 2u);
  EXPECT_EQ(applied.pipeline_notes,
            (std::vector<std::string>{
                "No project called 'Nope' to rename",
                "Couldn't rename 'Garden' to 'house': A project named 'house' already exists",
                "No folder called 'Nope' to rename",
                "Couldn't rename the folder 'Fun' to 'JOB': A folder named 'JOB' already exists"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name = 'House'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE name = 'Job'"), 1);
}

TEST_F(SidebarApplyTest, DeletingAFolderKeepsItsProjects) {
  // The same delete is given twice on purpose. The first removes F1 and counts once; the second
  // finds no such folder and leaves a note.
  std::vector<Action> list{Action::DeleteFolder{.name = "work"}, Action::DeleteFolder{.name = "work"}};
  Applied applied = apply(list);
  EXPECT_EQ(applied.sidebar_updates, 1u);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"No folder called 'work' to delete"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 0);
  // folder_of also checks that P1 can still be read, so this shows the project outliving its
  // folder with a null folder_id.
  EXPECT_EQ(folder_of("P1"), std::nullopt);
}

TEST_F(SidebarApplyTest, ArchivingAndUnarchiving) {
  std::vector<Action> list{
      Action::ArchiveFolder{.name = "Work "},
      Action::UnarchiveFolder{.name = "work"},
      Action::ArchiveProject{.name = " home life"},
      Action::UnarchiveProject{.name = "Home Life"},
      Action::ArchiveProject{.name = "Nope"},
      Action::UnarchiveFolder{.name = "Nope"},
  };
  Applied applied = apply(list);
  // Reported names are trimmed but keep the case of the request, not of the stored row: "Work "
  // gives "Work (folder)" and "work" gives "work (folder)". The suffix tells folders from
  // projects, which share these lists.
  EXPECT_EQ(applied.archived, (std::vector<std::string>{"Work (folder)", "home life"}));
  EXPECT_EQ(applied.unarchived, (std::vector<std::string>{"work (folder)", "Home Life"}));
  EXPECT_EQ(applied.pipeline_notes, (std::vector<std::string>{"No project called 'Nope' to archive",
                                                              "No folder called 'Nope' to unarchive"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE archived_at IS NULL"), 1);

  // A project the user may not change says why, and the rest still applies.
  sql("UPDATE projects SET shared = 1 WHERE id = 'P1'");
  // This is an update, so it relies on a permissions row for P1 being there already; without one
  // it would change nothing and the refusal would not happen.
  sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'P1'");
  std::vector<Action> refused{Action::ArchiveProject{.name = "Home Life"}, Action::CreateFolder{.name = "Later"}};
  applied = apply(refused);
  // ASSERT stops the test here when there is no note, because the next check reads element 0.
  ASSERT_EQ(applied.pipeline_notes.size(), 1u);
  EXPECT_TRUE(applied.pipeline_notes[0].starts_with("Couldn't archive the project 'Home Life': "))
      << applied.pipeline_notes[0];
  EXPECT_EQ(applied.folders_created, std::vector<std::string>{"Later"});
}

TEST_F(SidebarApplyTest, DictionaryEntries) {
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'kubernetes', 'Kubernetes')");
  // The first entry matches the seeded row despite its capital and spaces, so it rewrites that row
  // instead of adding one. The last entry removes what the second one added earlier in the same
  // list.
  std::vector<Action> list{
      Action::AddDictionary{.heard = " Kubernetes ", .written = "K8s"},
      Action::AddDictionary{.heard = "vantu", .written = "Vantu"},
      Action::AddDictionary{.heard = "same", .written = "same"},
      Action::RemoveDictionary{.heard = "nothing here"},
      Action::RemoveDictionary{.heard = " VANTU "},
  };
  Applied applied = apply(list);
  // For AddDictionary, previous and created_id split the outcomes: previous holds the old written
  // form when a row was rewritten, created_id is set when a row was added, and a refused entry has
  // neither.
  EXPECT_EQ(list[0].get_if<Action::AddDictionary>()->previous, "Kubernetes");
  EXPECT_FALSE(list[1].get_if<Action::AddDictionary>()->previous);
  EXPECT_TRUE(list[1].get_if<Action::AddDictionary>()->created_id);
  EXPECT_FALSE(list[0].get_if<Action::AddDictionary>()->created_id);
  EXPECT_FALSE(list[2].get_if<Action::AddDictionary>()->created_id);
  EXPECT_FALSE(list[2].get_if<Action::AddDictionary>()->previous);
  EXPECT_EQ(applied.sidebar_updates, 3u);  // two additions, one removal
  EXPECT_EQ(applied.pipeline_notes,
            (std::vector<std::string>{
                "Couldn't add 'same' to the dictionary: 'heard' and 'written' are the same - just add the term",
                "No dictionary entry called 'nothing here' to remove"}));
  // One seeded row, plus one added, minus one removed leaves one row, and it carries the rewritten
  // text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary WHERE written = 'K8s'"), 1);
}

}  // namespace
}  // namespace vantu::store
