// /etc/os-release as the crash reporter's system facts read it: any text
// gives fields, and each field is one line.
#include "app/diagnostics/native.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto os = monitoring::parse_os_release(fuzz::as_text(data, size));
  for (const auto* field : {&os.name, &os.version, &os.build}) fuzz::require(field->find('\n') == std::string::npos);
  return 0;
}
