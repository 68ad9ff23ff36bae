/*
 * Runs whole membership lists through apply_memberships on a fresh store, then reads the tables
 * back with plain SQL. The change count it answers is checked along with the rows, since a pass
 * that repeats known facts must answer 0. Many tests apply several lists in a row to one store, so
 * the order of their steps matters: a later pass depends on what an earlier one recorded as
 * published. Local edits are made with direct SQL between passes.
 */
#include "core/permissions/memberships.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/permissions/permissions.h"
#include "core/store/fresh_store_test_fixture.h"
#include "core/sync/schema.h"

namespace vantu::store {
namespace {

using sync::Membership;

// Leaves every optional field empty and others at 0, so a test sets just the facts it is about.
Membership member(std::string project_id, std::string role = "editor") {
  Membership m;
  m.project_id = std::move(project_id);
  m.role = std::move(role);
  return m;
}

Membership named(std::string project_id, std::string name) {
  Membership m = member(std::move(project_id));
  m.name = std::move(name);
  return m;
}

class MembershipsTest : public FreshStoreTest {
 protected:
  void SetUp() override { ASSERT_TRUE(permissions::set_owner_uid(store, "uid-ann")); }

  // A failed call is reported here and then answers 0, so a test expecting 0 changes still fails
  // on an error. The error text is read only when the check fails, as a successful result holds
  // none.
  std::size_t apply(std::vector<Membership> memberships) {
    auto changes = apply_memberships(store, memberships);
    EXPECT_TRUE(changes) << changes.error();
    return changes ? *changes : 0;
  }

  // A project created here (the user's own, so its role is 'local').
  void add_project(std::string_view id, std::string_view name) {
    // The id doubles as the order key.
    sql("INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?1)", id, name);
  }
};

TEST_F(MembershipsTest, UnknownProjectBecomesAPlaceholderUntilItsNameArrives) {
  EXPECT_EQ(apply({member("P1")}), 2u);  // the role and the placeholder
  EXPECT_EQ(value("SELECT name || '|' || shared FROM projects WHERE id = 'P1'"), "P1|1");
  EXPECT_EQ(value("SELECT role FROM project_permissions WHERE project_id = 'P1'"), "editor");
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);  // nothing of it is echoed to the service
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);

  // The role, row and shared mark already match, so the name is the one change. After that the
  // name differs from the id, the row is no longer a placeholder, and the next pass answers 0.
  EXPECT_EQ(apply({named("P1", "Team Notes")}), 1u);
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'P1'"), "Team Notes");
  EXPECT_EQ(apply({named("P1", "Team Notes")}), 0u);
}

// The two names differ only in case and still clash, so the adopted one gets a suffix while the
// wanted name is kept beside it.
TEST_F(MembershipsTest, AdoptedNameIsMadeUniqueAndTheClashRecorded) {
  add_project("mine", "team notes");
  apply({named("P1", "Team Notes")});
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'P1'"), "Team Notes (2)");
  EXPECT_EQ(value("SELECT wanted_name FROM project_renames WHERE project_id = 'P1'"), "Team Notes");
}

TEST_F(MembershipsTest, NamesThatAreNotAdopted) {
  struct Case {
    std::string why;
    std::optional<std::string> name;
  };
  // The cases share one store: the first inserts the placeholder, the others find it still bearing
  // its id as name. The blank one holds a no-break space, so trimming ASCII white space alone
  // would not empty it.
  const std::vector<Case> cases = {
      {"no name", std::nullopt},
      {"the id itself", "P1"},
      {"blank", " \t\u00a0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Membership m = member("P1");
    m.name = c.name;
    apply({m});
    EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'P1'"), "P1");
  }

  // A project with a real name keeps it.
  add_project("P2", "Garden");
  apply({named("P2", "Allotment")});
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'P2'"), "Garden");
}

TEST_F(MembershipsTest, ProjectDeletedHereOnlyNotesTheFirstReshare) {
  sql("INSERT INTO deleted_projects (project_id) VALUES ('gone')");
  apply({named("gone", "Old plans")});
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 'gone'"), 0);
  auto first = value("SELECT reshared_at FROM deleted_projects WHERE project_id = 'gone'");
  ASSERT_TRUE(first);

  // The stamp has a resolution of one second, so two quick passes could write the same value. A
  // date far in the past makes an overwrite visible.
  sql("UPDATE deleted_projects SET reshared_at = '2000-01-01 00:00:00'");
  EXPECT_EQ(apply({named("gone", "Old plans")}), 0u);
  EXPECT_EQ(value("SELECT reshared_at FROM deleted_projects WHERE project_id = 'gone'"), "2000-01-01 00:00:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 'gone'"), 0);
}

TEST_F(MembershipsTest, SharedMarkAndMemberCount) {
  add_project("P", "Plans");
  Membership m = member("P", "owner");
  m.others = 2;
  // One UPDATE sets both the shared mark and the member count, so together they count as one
  // changed row.
  EXPECT_EQ(apply({m}), 2u);  // the role and the row
  EXPECT_EQ(value("SELECT shared || '|' || others FROM projects WHERE id = 'P'"), "1|2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);  // marked shared by the service, not shared from here

  // A negative count is stored as 0, so this pass changes 2 to 0.
  m.others = -3;
  EXPECT_EQ(apply({m}), 1u);
  EXPECT_EQ(count("SELECT others FROM projects WHERE id = 'P'"), 0);
}

TEST_F(MembershipsTest, ServiceFolderWaitsForALocalPlacementToBePublished) {
  add_project("P", "Plans");
  sql("INSERT INTO folders (id, name, sort_order, order_key) VALUES ('work', 'Work', 0, 'a0')");
  sql("UPDATE projects SET folder_id = 'work' WHERE id = 'P'");
  Membership m = member("P");
  m.folder = "Home";

  apply({m});  // filed here and never published: the local folder stands
  EXPECT_EQ(value("SELECT folder_id FROM projects WHERE id = 'P'"), "work");
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 1);

  ASSERT_TRUE(mark_placement_published(store, "P", "Work"));
  // Only the moved project is counted, not the folder created for it.
  EXPECT_EQ(apply({m}), 1u);
  EXPECT_EQ(value("SELECT folder_id FROM projects WHERE id = 'P'"), "name:Home");
  EXPECT_EQ(value("SELECT name FROM folders WHERE id = 'name:Home'"), "Home");
  EXPECT_EQ(value("SELECT folder FROM placement_published WHERE project_id = 'P'"), "Home");

  // An existing folder is found by its name key and recorded by its own name.
  m.folder = "  work ";
  // Publishing "Work", as the folder spells it, rather than the listed "work" keeps the placement
  // equal to the folder's name, so the next pass does not take it for a local change.
  EXPECT_EQ(apply({m}), 1u);
  EXPECT_EQ(value("SELECT folder_id FROM projects WHERE id = 'P'"), "work");
  EXPECT_EQ(value("SELECT folder FROM placement_published WHERE project_id = 'P'"), "Work");

  m.folder = std::nullopt;
  // No folder is published as NULL, which matches the project's missing folder, so nothing is left
  // waiting.
  EXPECT_EQ(apply({m}), 1u);
  EXPECT_EQ(value("SELECT folder_id FROM projects WHERE id = 'P'"), std::nullopt);
  EXPECT_EQ(value("SELECT folder FROM placement_published WHERE project_id = 'P'"), std::nullopt);
}

// A folder the service named once and the user renamed since still holds its
// "name:" id; the service naming that folder again must not fail every pass.
TEST_F(MembershipsTest, RenamedFolderKeepsItsIdAndTheNameGetsANewFolder) {
  Membership first = member("P1");
  first.folder = "Home";
  apply({first});
  sql("UPDATE folders SET name = 'House' WHERE id = 'name:Home'");
  // Without this the rename would count as an unpublished placement of P1, and its listed folder
  // would be skipped.
  ASSERT_TRUE(mark_placement_published(store, "P1", "House"));
  first.folder = "House";

  Membership second = member("P2");
  second.folder = "Home";
  // No folder is called "Home" any more, yet its id "name:Home" is taken, so P2's folder gets a
  // fresh id. Reusing the old one would violate the key and roll back the whole list.
  apply({first, second});
  auto folder = value("SELECT folder_id FROM projects WHERE id = 'P2'");
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, "name:Home");
  EXPECT_EQ(value("SELECT name FROM folders WHERE id = '" + *folder + "'"), "Home");
  EXPECT_EQ(value("SELECT folder_id FROM projects WHERE id = 'P1'"), "name:Home");
}

TEST_F(MembershipsTest, AiExclusionFollowsTheServiceUnlessALocalChangeWaits) {
  add_project("P", "Plans");
  Membership silent = member("P");
  Membership excluded = member("P");
  excluded.ai_excluded = true;
  Membership included = member("P");
  included.ai_excluded = false;

  apply({silent});
  EXPECT_EQ(count("SELECT ai_excluded FROM projects WHERE id = 'P'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exclusion_published"), 0);

  // With no published row the flag counts as published 0, equal to the local 0, so the service's
  // value is taken.
  EXPECT_EQ(apply({excluded}), 1u);
  EXPECT_EQ(count("SELECT ai_excluded FROM projects WHERE id = 'P'"), 1);
  EXPECT_EQ(count("SELECT excluded FROM exclusion_published WHERE project_id = 'P'"), 1);

  sql("UPDATE projects SET ai_excluded = 0 WHERE id = 'P'");  // changed here, not published yet
  // Published 1 against local 0 marks a waiting local change, so the listed flag is ignored.
  EXPECT_EQ(apply({excluded}), 0u);
  EXPECT_EQ(count("SELECT ai_excluded FROM projects WHERE id = 'P'"), 0);
}

// A project excluded here before the service ever heard of it must not be
// handed to the AI again because the service's first listing says false.
TEST_F(MembershipsTest, ExclusionMadeBeforeTheFirstPublicationSurvives) {
  add_project("P", "Plans");
  sql("UPDATE projects SET ai_excluded = 1 WHERE id = 'P'");
  Membership m = member("P");
  m.ai_excluded = false;
  // Local 1 differs from the assumed published 0, so the exclusion counts as waiting and stays.
  apply({m});
  EXPECT_EQ(count("SELECT ai_excluded FROM projects WHERE id = 'P'"), 1);

  // A placeholder, which has no flag of its own, takes the service's.
  Membership fresh = member("P2");
  fresh.ai_excluded = true;
  apply({fresh});
  EXPECT_EQ(count("SELECT ai_excluded FROM projects WHERE id = 'P2'"), 1);
}

TEST_F(MembershipsTest, ProjectsThatBecameReadOnlyHaveTheirOutboxSetAside) {
  add_project("P", "Plans");
  apply({member("P", "editor")});
  sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Draft')");
  // Makes sure a change is queued, or the empty outbox below would prove nothing.
  ASSERT_EQ(count("SELECT COUNT(*) FROM outbox WHERE project_id = 'P'"), 1);

  apply({member("P", "viewer")});
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE project_id = 'P'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_blocked_changes WHERE project_id = 'P'"), 1);
}

// P1 comes first so that finished work exists to be undone when "X" fails. The placeholder insert
// tolerates a duplicate id only, so a clash of names is an error. The raised applying flag must
// roll back too.
TEST_F(MembershipsTest, FailureHalfWayLeavesNothingBehind) {
  add_project("mine", "x");
  // The placeholder for "X" clashes with the name of the local project "x".
  auto changes = apply_memberships(store, std::vector<Membership>{member("P1"), member("X")});
  ASSERT_FALSE(changes);
  EXPECT_NE(changes.error().find("UNIQUE"), std::string::npos) << changes.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 'P1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_permissions WHERE project_id IN ('P1', 'X')"), 0);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
  EXPECT_FALSE(store.in_transaction());
}

}  // namespace
}  // namespace vantu::store
