/*
 * Drives the alias and rename-clash calls on a test store and checks both what they return and the
 * rows they leave. Aliases go in through set_project_alias and are read back with plain SQL, so
 * that the fold key is visible too. Clash rows are inserted directly, since the header has no call
 * that creates one, and are then read through list_project_renames.
 */
#include "core/store/aliases.h"

#include <gtest/gtest.h>

#include "core/store/project_store_test_fixture.h"
#include "core/store/projects.h"

namespace vantu::store {
namespace {

class AliasesTest : public ProjectStoreTest {
 protected:

  // A raw project_aliases row. Unlike ProjectAlias it carries the fold key.
  struct Stored {
    std::string alias, label, project_id;
    bool operator==(const Stored&) const = default;
  };
  // A failed query throws from value(), so it can't pass for an empty table.
  std::vector<Stored> stored() {
    return query_rows(s, "SELECT alias, label, project_id FROM project_aliases ORDER BY alias", [](const Row& r) {
             return Stored{r.text(0), r.text(1), r.text(2)};
           }).value();
  }

  // The caller gives the time, which fixes the newest-first order the listing is checked for. A
  // failed ASSERT here leaves only this helper; the test goes on.
  void clash(std::string_view project_id, std::string_view wanted, std::string_view noticed_at) {
    ASSERT_TRUE(execute(s, "INSERT INTO project_renames (project_id, wanted_name, noticed_at) VALUES (?1, ?2, ?3)",
                        project_id, wanted, noticed_at));
  }
};

TEST_F(AliasesTest, AliasesAreKeptUnderTheirFoldKey) {
  std::string home = project("Home");
  std::string work = project("Work");

  // The stored label is trimmed, and the tab and the zero-width space each become a space. With
  // the two spaces that follow, "den" and "house" end up three apart: runs are not collapsed. The
  // key drops all of them.
  ASSERT_TRUE(set_project_alias(s, " the\tden\u200b  house ", home));
  EXPECT_EQ(stored(), (std::vector<Stored>{{"thedenhouse", "the den   house", home}}));

  // Another label with the same key moves the alias, with the new label.
  ASSERT_TRUE(set_project_alias(s, "The-Den-House", work));
  EXPECT_EQ(stored(), (std::vector<Stored>{{"thedenhouse", "The-Den-House", work}}));

  // Any label with the same key deletes it; an unknown one changes nothing.
  ASSERT_TRUE(delete_project_alias(s, "unknown"));
  ASSERT_TRUE(delete_project_alias(s, "THE DEN HOUSE!"));
  EXPECT_TRUE(stored().empty());
}

TEST_F(AliasesTest, AliasRefusals) {
  std::string home = project("Home");
  project("Work");
  // The message quotes the trimmed label, so " ?! " shows as "?!".
  EXPECT_EQ(set_project_alias(s, " ?! ", home), std::unexpected("\"?!\" has no letters or digits to match on"));
  // A quote and a backslash in the label come out escaped in the message.
  EXPECT_EQ(set_project_alias(s, "\"\\", home), std::unexpected("\"\\\"\\\\\" has no letters or digits to match on"));
  EXPECT_EQ(set_project_alias(s, "WORK", home),
            std::unexpected("\"WORK\" is already the name of the project \"Work\" - an alias can never win against a "
                            "real name"));
  // Checked before the next call, which does store a row.
  EXPECT_TRUE(stored().empty());

  EXPECT_TRUE(set_project_alias(s, "home", home));  // its own name is fine
  // The unknown project is refused by the foreign key, and SQLite's own text comes through.
  auto unknown = set_project_alias(s, "Elsewhere", "no-such-project");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "FOREIGN KEY constraint failed");
}

TEST_F(AliasesTest, ListAliasesByProjectNameThenLabel) {
  std::string zoo = project("zoo");
  std::string apple = project("Apple");
  ASSERT_TRUE(set_project_alias(s, "b side", zoo));
  ASSERT_TRUE(set_project_alias(s, "Z", apple));
  ASSERT_TRUE(set_project_alias(s, "a", apple));
  auto list = list_project_aliases(s);
  ASSERT_TRUE(list);
  // Labels sort by byte value within a project, so "Z" comes before "a".
  EXPECT_EQ(*list, (std::vector<ProjectAlias>{{"Z", apple, "Apple"}, {"a", apple, "Apple"}, {"b side", zoo, "zoo"}}));
  nlohmann::ordered_json j = list->at(0);
  EXPECT_EQ(j.dump(), "{\"label\":\"Z\",\"project_id\":\"" + apple + "\",\"project_name\":\"Apple\"}");
}

TEST_F(AliasesTest, ProjectNameTakenIgnoresItsOwnProject) {
  std::string home = project("Home");
  EXPECT_FALSE(*project_name_taken(s, "HOME", home));
  // "other" is the id of no project here, so Home counts as someone else's name.
  EXPECT_TRUE(*project_name_taken(s, "home", "other"));
  EXPECT_FALSE(*project_name_taken(s, "Work", "other"));
}

TEST_F(AliasesTest, RenameClashesListWhileTheyMatter) {
  std::string mine = project("Garden");
  std::string arrived = project("Garden (2)");
  std::string renamed = project("Shed 2");
  std::string fixed = project("Pond");
  clash(arrived, "garden", "2025-01-02 00:00:00");
  clash(renamed, "Shed", "2025-01-03 00:00:00");
  clash(fixed, "POND", "2025-01-04 00:00:00");  // already holds its wanted name, in another case

  auto list = list_project_renames(s);
  ASSERT_TRUE(list);
  // Three clashes went in. The Pond one is the newest but is left out, because its name matches
  // when case is ignored.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (ProjectRename{renamed, "Shed", "Shed 2", std::nullopt, "2025-01-03 00:00:00"}));
  // blocked_by gives the holder's name as stored, "Garden", not its id and not the wanted
  // spelling.
  EXPECT_EQ((*list)[1], (ProjectRename{arrived, "garden", "Garden (2)", "Garden", "2025-01-02 00:00:00"}));
  nlohmann::ordered_json j = (*list)[0];
  EXPECT_EQ(j.dump(), "{\"project_id\":\"" + renamed +
                          "\",\"wanted_name\":\"Shed\",\"actual_name\":\"Shed 2\",\"blocked_by\":null,"
                          "\"noticed_at\":\"2025-01-03 00:00:00\"}");

  // The blocking project goes away: still listed, blocked by nothing.
  ASSERT_TRUE(delete_project(s, mine));
  EXPECT_EQ(list_project_renames(s)->at(1).blocked_by, std::nullopt);

  EXPECT_EQ(dismiss_project_rename(s, renamed), 1);
  // Nothing left to delete is a count of 0, not an error.
  EXPECT_EQ(dismiss_project_rename(s, renamed), 0);
  EXPECT_EQ(list_project_renames(s)->size(), 1u);
}

TEST_F(AliasesTest, DeletingAProjectTakesItsAliasesAndClash) {
  std::string p = project("Doomed");
  ASSERT_TRUE(set_project_alias(s, "goner", p));
  clash(p, "Other", "2025-01-01 00:00:00");
  ASSERT_TRUE(delete_project(s, p));
  EXPECT_TRUE(stored().empty());
  // Counted in the table itself, because the listing can leave out rows that still exist.
  EXPECT_EQ(query_row(s, "SELECT COUNT(*) FROM project_renames", read_int64), 0);
}

}  // namespace
}  // namespace vantu::store
