// The screenshot a capture offers for cropping, held in AppState::context_slot
// until the crop command takes it.
#pragma once

#include "app/base/platform/rgba_image.h"

namespace vantu::pipeline {

struct HeldScreenshot {
  platform::RgbaImage image;
};

}  // namespace vantu::pipeline
