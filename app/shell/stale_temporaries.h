// The temporaries that saves left behind when their program died mid-write,
// cleared at a later start.
#pragma once

#include <filesystem>
#include <vector>

namespace vantu::lib {

// Removes those of the data and state folders (paths::remove_stale_temporaries
// says which), logging each one removed and each that could not be.
void remove_stale_temporaries(const std::vector<std::filesystem::path>& folders);

}  // namespace vantu::lib
