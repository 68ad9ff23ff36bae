/*
 * Checks the folder calls against a real store, mostly by writing through one call and reading
 * back through another or through plain SQL. The helpers make folders and projects and read the
 * two things the listings don't give directly: a folder's order key and a project's archive
 * columns. The order tests compare names and keys, while the archive tests compare the state of
 * several projects before and after. Several tests end by checking that no transaction is left
 * open, since some of the calls open a transaction or savepoint themselves.
 */
#include "core/store/folders.h"

#include <gtest/gtest.h>

#include "core/store/project_store_test_fixture.h"
#include "core/store/projects.h"

namespace vantu::store {
namespace {

// The store `s` and the timestamp `created` come from the base fixture. A helper that fails marks
// the test as failed but lets it run on with a placeholder value.
class FoldersTest : public ProjectStoreTest {
 protected:
  std::string folder(std::string_view name) {
    auto id = create_folder(s, name);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id.value_or("");
  }

  // Filing takes two steps, because `create_project` is given no folder. Its answer has two
  // layers, and both must hold a value before the id can be read with `**id`.
  std::string project_in(std::string_view name, const std::string& folder_id) {
    auto id = create_project(s, name, created);
    if (!id || !*id) {
      ADD_FAILURE() << "create_project " << name;
      return "";
    }
    EXPECT_TRUE(move_project_to_folder(s, **id, folder_id));
    return **id;
  }

  // "?" stands for a failed lookup. It is not a base-62 digit, so it can't be mistaken for a valid
  // order key.
  std::string key_of(std::string_view id) {
    return query_row(s, "SELECT order_key FROM folders WHERE id = ?1", read_text, id).value_or("?");
  }

  // The two columns are compared together: when the project was archived, and whether its folder
  // took it along (1) or not (0).
  struct Archive {
    std::optional<std::string> at;
    std::int64_t with_folder;
    bool operator==(const Archive&) const = default;
  };
  // A failed lookup gives -1 as the flag, which differs from both 0 and 1, so a comparison with an
  // expected state can't pass by accident.
  Archive archive_of(std::string_view project_id) {
    return query_row(
               s, "SELECT archived_at, archived_with_folder FROM projects WHERE id = ?1",
               [](const Row& r) { return Archive{r.opt_text(0), r.int64(1)}; }, project_id)
        .value_or(Archive{"?", -1});
  }
};

TEST_F(FoldersTest, CreateCleansAndRefusesClashes) {
  std::string errands = folder(" Errands ");
  auto list = list_folders(s);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0), (Folder{errands, "Errands", 0, false, false, false}));
  // The first key is "V", digit 31 of 62, which leaves about equal room before and after it.
  EXPECT_EQ(key_of(errands), "V");

  // The clash is found although case and punctuation differ, and the message quotes the name as it
  // was typed, not the stored "Errands".
  EXPECT_EQ(create_folder(s, "errands!"), std::unexpected("A folder named 'errands!' already exists"));
  // A no-break space counts as blank here, so nothing is left of this name after cleaning.
  EXPECT_EQ(create_folder(s, " \u00a0 "), std::unexpected("Folder name cannot be empty"));

  std::string home = folder("Home");
  EXPECT_EQ(list_folders(s)->at(1).sort_order, 1);
  EXPECT_GT(key_of(home), key_of(errands));
  EXPECT_EQ(*list_folder_names(s), (std::vector<std::string>{"Errands", "Home"}));

  // An `ordered_json` keeps keys in the order they were added, so the dump can be compared as one
  // exact string.
  nlohmann::ordered_json j = list_folders(s)->at(1);
  EXPECT_EQ(j.dump(), "{\"id\":\"" + home +
                          "\",\"name\":\"Home\",\"sort_order\":1,\"collapsed\":false,\"archived\":false,"
                          "\"shared\":false}");
}

TEST_F(FoldersTest, InsertFolderFailsOnTheTablesUniqueness) {
  ASSERT_TRUE(insert_folder(s, "f1", "Home", "V"));
  // The id and the order key are both new, so only the name can clash: the table's own rule
  // ignores case. The caller gets the raw constraint error, not the worded refusal of
  // `create_folder`.
  auto again = insert_folder(s, "f2", "HOME", "W");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_constraint());
}

TEST_F(FoldersTest, FindByNameGivesTheFirstInOrder) {
  EXPECT_EQ(*find_folder_by_name(s, "Home"), std::nullopt);
  ASSERT_TRUE(insert_folder(s, "f-home", "Home", "V"));
  // The table accepts "home!" beside "Home", though both have the same fold key. Such a pair can
  // therefore exist, and the lookup needs the order to choose between them.
  ASSERT_TRUE(insert_folder(s, "f-bang", "home!", "W"));
  EXPECT_EQ(*find_folder_by_name(s, "HOME"), "f-home");
  EXPECT_EQ(*find_folder_by_name(s, "?!"), std::nullopt);
}

TEST_F(FoldersTest, Rename) {
  std::string errands = folder("errands");
  folder("Home");
  // A change of case only must work, so the folder's own row may not count as a clash.
  EXPECT_TRUE(rename_folder(s, errands, "Errands"));
  EXPECT_EQ(rename_folder(s, errands, "home"), std::unexpected("A folder named 'home' already exists"));
  EXPECT_EQ(rename_folder(s, errands, "H.O.M.E"), std::unexpected("A folder named 'H.O.M.E' already exists"));
  EXPECT_EQ(rename_folder(s, errands, "\t"), std::unexpected("Folder name cannot be empty"));
  // "Fresh" is unused and not blank, which leaves the missing folder as the only reason to refuse.
  EXPECT_EQ(rename_folder(s, "nope", "Fresh"), std::unexpected("Folder not found"));
  EXPECT_EQ(list_folders(s)->at(0).name, "Errands");
}

TEST_F(FoldersTest, DeleteLeavesProjectsInNoFolder) {
  std::string f = folder("Old");
  std::string p = project_in("Kept", f);
  // An archived project must be released as well, and must stay archived: losing its folder is no
  // unarchiving.
  ASSERT_TRUE(set_project_archived(s, p, true));
  ASSERT_TRUE(delete_folder(s, f));
  auto list = list_projects(s).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].folder_id);
  EXPECT_TRUE(list[0].archived);
  EXPECT_EQ(delete_folder(s, f), std::unexpected("Folder not found"));
  // The second delete failed inside the call's own transaction handling, and that path must not
  // leave one open either.
  EXPECT_FALSE(s.in_transaction());
}

TEST_F(FoldersTest, OneStepMoves) {
  std::string a = folder("A");
  std::string b = folder("B");
  std::string c = folder("C");
  std::string ak = key_of(a);
  std::string ck = key_of(c);

  // First up and last down write nothing.
  ASSERT_TRUE(move_folder(s, a, -1));
  ASSERT_TRUE(move_folder(s, c, 1));
  EXPECT_EQ(key_of(a), ak);
  EXPECT_EQ(key_of(c), ck);

  // The middle one down, with direction 0: after C, before nothing.
  ASSERT_TRUE(move_folder(s, b, 0));
  // Direction 0 counts as later, so B's new key lies above C's.
  EXPECT_GT(key_of(b), ck);
  EXPECT_EQ(*list_folder_names(s), (std::vector<std::string>{"A", "C", "B"}));
  // From A, C, B this gives A, B, C, and the next call gives B, A, C. The header promises one step
  // for a negative direction, whatever its size.
  ASSERT_TRUE(move_folder(s, b, -3));
  ASSERT_TRUE(move_folder(s, b, -1));
  EXPECT_EQ(*list_folder_names(s), (std::vector<std::string>{"B", "A", "C"}));

  EXPECT_EQ(move_folder(s, "nope", 1), std::unexpected("Folder not found"));
}

TEST_F(FoldersTest, ApplyFolderOrder) {
  folder("A");
  folder("B");
  folder("C");
  folder("D");
  EXPECT_EQ(apply_folder_order(s, {"A", "B", "C", "D"}), 0u);
  // A partial list is enough to hold: A and B lead, and C and D follow in their current order.
  EXPECT_EQ(apply_folder_order(s, {"A", "B"}), 0u);  // the rest already follow

  // Unknown and repeated names are passed over; names match exactly.
  EXPECT_EQ(apply_folder_order(s, {"C", "ghost", "C", "a"}), 4u);
  // Only "C" matched, so A, B and D follow in their old order. The count is 4 although D was last
  // before and still is.
  EXPECT_EQ(*list_folder_names(s), (std::vector<std::string>{"C", "A", "B", "D"}));
  // The rest is taken from the current order C, A, B, D, so C comes before A behind the two named
  // folders.
  EXPECT_EQ(apply_folder_order(s, {"D", "B"}), 4u);
  EXPECT_EQ(*list_folder_names(s), (std::vector<std::string>{"D", "B", "C", "A"}));
}

TEST_F(FoldersTest, ArchiveCarriesOnlyTheActiveProjects) {
  std::string f = folder("Garden");
  std::string a = project_in("A", f);
  std::string b = project_in("B", f);
  // B is archived on its own beforehand, with a fixed old time that would show any later rewrite.
  ASSERT_TRUE(execute(s, "UPDATE projects SET archived_at = '2020-01-01 00:00:00' WHERE id = ?1", b));

  ASSERT_TRUE(set_folder_archived(s, f, true));
  EXPECT_TRUE(list_folders(s)->at(0).archived);
  EXPECT_TRUE(archive_of(a).at);
  // The flag is what lets unarchiving tell A, which went with the folder, from B, which was
  // archived already.
  EXPECT_EQ(archive_of(a).with_folder, 1);
  EXPECT_EQ(archive_of(b), (Archive{"2020-01-01 00:00:00", 0}));

  ASSERT_TRUE(set_folder_archived(s, f, false));
  EXPECT_FALSE(list_folders(s)->at(0).archived);
  EXPECT_EQ(archive_of(a), (Archive{std::nullopt, 0}));
  // B stays archived with its old time, because its flag is 0.
  EXPECT_EQ(archive_of(b), (Archive{"2020-01-01 00:00:00", 0}));
  EXPECT_FALSE(s.in_transaction());
}

TEST_F(FoldersTest, ArchiveWorksInsideTheCallersTransaction) {
  std::string f = folder("Garden");
  std::string a = project_in("A", f);
  {
    auto tx = begin_immediate(s);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(set_folder_archived(s, f, true));
    // A failure inside the caller's transaction may undo only its own work; the caller's
    // transaction must still be open afterwards.
    EXPECT_EQ(set_folder_archived(s, "nope", true), std::unexpected("Folder not found"));
    EXPECT_TRUE(s.in_transaction());
    // Dropped: the caller's rollback takes the archive back too.
  }
  EXPECT_EQ(archive_of(a), (Archive{std::nullopt, 0}));
  EXPECT_FALSE(list_folders(s)->at(0).archived);
}

TEST_F(FoldersTest, ArchiveFailsAsAWholeOnAReadOnlyProject) {
  std::string f = folder("Shared");
  std::string mine = project_in("Mine", f);
  std::string viewed = project_in("Viewed", f);
  // The folder now holds one project that may be written and one where the user is only a viewer.
  ASSERT_TRUE(execute(s, "UPDATE projects SET shared = 1 WHERE id = ?1", viewed));
  ASSERT_TRUE(execute(s, "UPDATE project_permissions SET role = 'viewer' WHERE project_id = ?1", viewed));

  auto r = set_folder_archived(s, f, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("project_read_only"), std::string::npos) << r.error();
  EXPECT_FALSE(list_folders(s)->at(0).archived);
  // Mine could have been archived alone, but it must be unchanged too, whichever of the two was
  // reached first.
  EXPECT_EQ(archive_of(mine), (Archive{std::nullopt, 0}));
  EXPECT_FALSE(s.in_transaction());
}

TEST_F(FoldersTest, UnknownFolderFlags) {
  EXPECT_EQ(set_folder_archived(s, "nope", true), std::unexpected("Folder not found"));
  EXPECT_FALSE(s.in_transaction());
  // Setting a flag on an unknown id is an error, not a silent update of no rows.
  EXPECT_EQ(set_folder_collapsed(s, "nope", true), std::unexpected("Folder not found"));
  std::string f = folder("F");
  ASSERT_TRUE(set_folder_collapsed(s, f, true));
  EXPECT_TRUE(list_folders(s)->at(0).collapsed);
}

}  // namespace
}  // namespace vantu::store
