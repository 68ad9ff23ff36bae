/*
 * Pins the exact texts of the form, address and refusal helpers, edge cases included.
 */
#include "app/net/forms.h"

#include <gtest/gtest.h>

namespace vantu::net {
namespace {

TEST(NetForms, EncodesFormsAndAddresses) {
  EXPECT_EQ(form_encode({}), "");
  EXPECT_EQ(form_encode({{"scope", "openid email"}, {"prompt", "consent"}}), "scope=openid%20email&prompt=consent");
  // Both trailing slashes go, and the "/" inside an id becomes %2F, so it cannot split the path.
  EXPECT_EQ(attachment_url("https://h//", "a b", "x/y"), "https://h/attachments?project_id=a%20b&attachment_id=x%2Fy");
}

TEST(NetForms, DescribesRefusals) {
  EXPECT_EQ(describe_service_refusal(426, ""), "This version of Vantu cannot talk to the sync service: ");
  EXPECT_EQ(describe_service_refusal(403, "x"), "This needs Editor access in that project");
  // Longer than the clip: 150 characters stay and the note gives the full 400.
  std::string body(400, 'z');
  EXPECT_EQ(describe_service_refusal(500, body),
            "The sync service returned 500: " + std::string(150, 'z') + "... [400 characters total]");
}

}  // namespace
}  // namespace vantu::net
