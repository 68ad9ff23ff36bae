#include "app/ipc/account_bodies.h"

#include <gtest/gtest.h>

#include "app/accounts/sign_in_test_support.h"
#include "app/ipc/test_support.h"

namespace vantu::ipc {
namespace account_bodies_test {

class AccountBodies : public accounts_test::SignInApp {};

TEST_F(AccountBodies, TheThreeCommandsThroughTheRouteTable) {
  const lib::AppHandle* handle = &app.app;
  EXPECT_EQ(testing::call_text("firebase_status", "{}", handle),
            R"(ok: {"signed_in":false,"configured":true,"uid":null,"email":null})");
  EXPECT_EQ(testing::call_text("firebase_sign_in", "{}", handle), R"(ok: {"uid":"u1","switched":false})");
  EXPECT_EQ(testing::call_text("firebase_status", "{}", handle),
            R"(ok: {"signed_in":true,"configured":true,"uid":"u1","email":"u1@example.com"})");
  EXPECT_EQ(testing::call_text("firebase_sign_out", "{}", handle), "ok: null");
  EXPECT_EQ(events("auth-changed"), (std::vector<std::string>{R"({"uid":"u1"})", R"({"uid":null})"}));
  EXPECT_EQ(testing::call_text("firebase_status", "{}", handle),
            R"(ok: {"signed_in":false,"configured":true,"uid":null,"email":null})");
}

}  // namespace account_bodies_test
}  // namespace vantu::ipc
