/*
 * Checks the encoder end to end by decoding its base64 again and reading the real JPEG dimensions.
 */
#include "app/tasks/image_for_model.h"

#include <gtest/gtest.h>

#include "app/attachments/images.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "shared/base/base64.h"

namespace vantu::llm {
namespace image_for_model_test {

TEST(ImageForModel, LargeImagesShrinkToTheModelSideSmallOnesKeepTheirSize) {
  // 2000x1500 scales by 1568/2000 = 0.784, so 1500 becomes 1176; 300x200 already fits and is not
  // enlarged. The source pixels carry alpha 128.
  for (auto [width, height, want_w, want_h] :
       {std::tuple{2000u, 1500u, 1568u, 1176u}, std::tuple{300u, 200u, 300u, 200u}}) {
    auto png = images::encode_png(context_test_images::solid(width, height, 1, 2, 3, 128)).value();
    auto prepared = encode_image_for_model(png);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->mime, "image/jpeg");
    auto size = attachments::read_image_size(base64::decode(prepared->base64).value());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, want_w);
    EXPECT_EQ(size->height, want_h);
  }
  EXPECT_TRUE(encode_image_for_model("nope").error().starts_with("decode: "));
}

}  // namespace image_for_model_test
}  // namespace vantu::llm
