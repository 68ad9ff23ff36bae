// Reading the JSON manifests from which module schemas are installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"

namespace vantu::store {

// The list of texts under `key` of the manifest object `text`. A manifest is
// built into the program, so a failure here is a defect of the build; it is
// still reported as the schema step's error rather than thrown.
DbResult<std::vector<std::string>> manifest_strings(std::string_view text, std::string_view key);

// Runs each text as its own batch, in order, stopping at the first failure.
DbResult<void> run_statements(Store& store, const std::vector<std::string>& statements);

}  // namespace vantu::store
