// The update feed's release JSON and the versions in it: a release either
// reads or says what was wrong, and a version that reads orders equal to
// itself.
#include "app/diagnostics/updater.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = vantu::fuzz::as_text(data, size);
  if (auto version = vantu::updater::parse_version(text)) {
    vantu::fuzz::require(vantu::updater::compare_versions(*version, *version) == 0);
  }
  auto value = vantu::json::parse(text);
  if (!value) return 0;
  auto release = vantu::updater::read_release(*value);
  if (!release) {
    vantu::fuzz::require(!release.error().empty());
  } else {
    vantu::fuzz::require(release->platforms.has_value() != release->direct.has_value());
    vantu::fuzz::require(vantu::updater::parse_version(release->version).has_value());
  }
  return 0;
}
