#include "core/history/body.h"

#include <algorithm>

#include "shared/capture_checks.h"

namespace vantu::capture_history {

std::string canonical_created_at(std::string_view timestamp) {
  std::string out(timestamp);
  if (captures::is_canonical_timestamp(out)) return out;
  std::replace(out.begin(), out.end(), ' ', 'T');
  if (out.empty() || out.back() != 'Z') out += 'Z';
  return out;
}

}  // namespace vantu::capture_history
