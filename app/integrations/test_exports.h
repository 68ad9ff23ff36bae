// Test helpers for the exports: the temporary's name made known, so that a
// test can plant something where an export is about to write.
#pragma once

#include <string>
#include <string_view>

#include "app/integrations/exports.h"

namespace vantu::lib::test_exports {

inline constexpr std::string_view kTemporaryId = "01JQ4S0N3W5V6X7Y8Z9ABCDEFG";

// While it lives, every export's temporary takes kTemporaryId.
struct KnownTemporaryId {
  KnownTemporaryId() {
    set_temporary_id_for_testing([] { return std::string(kTemporaryId); });
  }
  ~KnownTemporaryId() { set_temporary_id_for_testing(nullptr); }
  KnownTemporaryId(const KnownTemporaryId&) = delete;
  KnownTemporaryId& operator=(const KnownTemporaryId&) = delete;
};

}  // namespace vantu::lib::test_exports
