/*
 * Takes one set-aside change through its life against a test app: seeded by SQL, listed, retried
 * in vain, discarded, then reported as gone.
 */
#include "app/ipc/sync_loop_bodies.h"

#include <gtest/gtest.h>

#include "app/shell/test_app.h"

namespace vantu::ipc {
namespace sync_loop_bodies_test {

TEST(UnappliedChangeBodies, ListRetryAndDiscard) {
  lib::test_support::TestApp app;
  CallContext ctx{"list_unapplied_changes", "dashboard", &app.app};
  EXPECT_EQ(list_unapplied_changes(ctx), json::Value::array());

  // Written straight into the table, so no sync pass is needed; the entity 'gizmo' is what makes
  // the retry below fail.
  auto done = app.state().store.with([](store::Store& s) {
    return store::execute(s,
                          "INSERT INTO quarantined_ops(op_id, project_id, seq, entity, entity_id, deleted, fields, "
                          "reason) VALUES ('op1', 'P', 7, 'gizmo', 'g1', 0, '{}', 'unknown entity gizmo')");
  });
  ASSERT_TRUE(done);
  auto listed = list_unapplied_changes(ctx);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["op_id"], "op1");

  auto retried = retry_unapplied_change(ctx, "op1");
  ASSERT_FALSE(retried);
  // The insert leaves the attempts to their default; after one failed retry the list shows 2.
  EXPECT_EQ((*list_unapplied_changes(ctx))[0]["attempts"], 2);
  // A retry that failed must not tell the pages to reload.
  EXPECT_TRUE(app.desktop.windows->events().empty());

  EXPECT_EQ(discard_unapplied_change(ctx, "op1"), json::Value(nullptr));
  // Once discarded, a second discard and a retry get the same message.
  EXPECT_EQ(discard_unapplied_change(ctx, "op1").error(), "that change is no longer set aside");
  EXPECT_EQ(retry_unapplied_change(ctx, "op1").error(), "that change is no longer set aside");
}

}  // namespace sync_loop_bodies_test
}  // namespace vantu::ipc
