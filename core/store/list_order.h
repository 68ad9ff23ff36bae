// The order of every project's task list for rows read in table order: one
// sort shared by the full tasks and the prompt's light rows, so that the two
// cannot list the same store differently.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::store::detail {

// Unfinished first, newest created first, ties in the order read. Rows need
// a `status` and a `created_at`. Keys are sorted, then the rows are moved
// into place along the cycles of the permutation, so no second vector of
// rows is made.
template <class Row>
void list_in_order(std::vector<Row>& rows) {
  struct Key {
    bool done;
    std::string_view created_at;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.push_back({rows[i].status == "done", rows[i].created_at, i});
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.done != b.done) return b.done;
    return a.created_at > b.created_at;
  });
  // Position i takes the row at keys[i].index.
  std::vector<bool> settled(rows.size(), false);
  for (std::size_t start = 0; start < rows.size(); ++start) {
    if (settled[start] || keys[start].index == start) continue;
    Row held = std::move(rows[start]);
    std::size_t at = start;
    while (keys[at].index != start) {
      rows[at] = std::move(rows[keys[at].index]);
      settled[at] = true;
      at = keys[at].index;
    }
    rows[at] = std::move(held);
    settled[at] = true;
  }
}

}  // namespace vantu::store::detail
