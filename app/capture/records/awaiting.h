// The capture that waits for the user (open questions, an answer to confirm,
// its crop step, or a failed run offered for retry): its payload itself.
// Whoever continues it takes it out of AppState::awaiting first.
#pragma once

#include "app/capture/records/pending.h"

namespace vantu::pipeline {

struct AwaitingCapture {
  capture_recovery::Pending payload;
};

}  // namespace vantu::pipeline
