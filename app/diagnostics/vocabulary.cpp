/*
 * Gathers texts for the scrubber by running a fixed list of queries over the store and appending
 * the results to the texts held in memory. The queries run in priority order, because the final
 * cut keeps a prefix of the combined list. Failures are not reported: a store that cannot be used
 * adds nothing, and a failing query ends without stopping the next.
 */
#include "app/diagnostics/vocabulary.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "app/diagnostics/crash_state.h"
#include "app/diagnostics/monitoring.h"
#include "core/store/store.h"
#include "core/store/store_files.h"

namespace vantu::monitoring {

namespace {

constexpr int kBusyTimeoutMs = 200;

// The limits add up to 4,650 rows, below the text budget of 5,000. The `<> ''` filters also drop
// NULL, since a comparison with NULL is not true.
constexpr std::array<std::string_view, 7> kVocabularyQueries = {
    "SELECT title FROM tasks ORDER BY rowid DESC LIMIT 3000",
    "SELECT details FROM tasks WHERE details <> '' ORDER BY rowid DESC LIMIT 500",
    "SELECT name FROM projects LIMIT 500",
    "SELECT body FROM comments ORDER BY rowid DESC LIMIT 500",
    "SELECT transcript FROM captures ORDER BY rowid DESC LIMIT 50",
    "SELECT clip_text FROM captures WHERE clip_text <> '' ORDER BY rowid DESC LIMIT 50",
    "SELECT summary FROM captures WHERE summary <> '' ORDER BY rowid DESC LIMIT 50",
};

}  // namespace

std::vector<std::string> collect_user_vocabulary(const std::filesystem::path& path) {
  std::vector<std::string> texts;
  // A FIFO planted at the journal would hold the report for good.
  if (!store::judge_store_files(path.string(), store::StoreOwner::User)) return texts;
  auto store = store::open_read_only(path.string());
  if (!store) return texts;
  (void)sqlite3_busy_timeout(store->raw(), kBusyTimeoutMs);
  for (std::string_view sql : kVocabularyQueries) {
    auto statement = store->prepare(sql);
    if (!statement) continue;
    sqlite3_stmt* raw = statement->raw();
    for (;;) {
      auto stepped = statement->step();
      // An error ends this query just as its last row does; rows already read stay.
      if (!stepped || !*stepped) break;
      // SQLite columns can hold other types than declared. The type is checked before the text is
      // fetched, because that fetch would convert a number to text.
      if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) continue;
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      // The bytes are copied now, since the next step invalidates the pointer. The explicit length
      // keeps text after an embedded NUL.
      if (bytes != nullptr) texts.emplace_back(bytes, static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
    }
  }
  return texts;
}

std::vector<std::string> user_vocabulary() {
  std::vector<std::string> texts = recent_texts();
  if (auto path = store_path()) {
    auto stored = collect_user_vocabulary(*path);
    texts.insert(texts.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
  }
  std::size_t total = 0;
  std::size_t keep = 0;
  // Stops at the first text that passes the budget, even if a later one would fit: sizes 300,000,
  // 300,000 and 10 keep one text.
  for (; keep < texts.size(); ++keep) {
    total += texts[keep].size();
    if (total > kVocabularyBytes) break;
  }
  texts.resize(std::min({keep, texts.size(), kVocabularyTexts}));
  return texts;
}

}  // namespace vantu::monitoring
