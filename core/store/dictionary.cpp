#include "core/store/dictionary.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/base/ids.h"
#include "core/text/text.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::store {

json::Value to_json(const DictionaryEntry& entry) {
  json::Value v = json::Value::object();
  v["id"] = entry.id;
  v["heard"] = entry.heard;
  v["written"] = entry.written ? json::Value(*entry.written) : json::Value(nullptr);
  v["created_at"] = entry.created_at;
  return v;
}

namespace {

DictionaryEntry read_entry(const Row& r) { return DictionaryEntry{r.text(0), r.text(1), r.opt_text(2), r.text(3)}; }

// Every entry whose heard form, once its inner runs are collapsed, equals the
// collapsed term ignoring case, oldest first: stores from before inner runs
// were collapsed can hold several that read the same.
DbResult<std::vector<DictionaryEntry>> entries_collapsing_to(Store& store, const std::string& term) {
  auto rows = query_rows(store, "SELECT id, heard, written, created_at FROM dictionary ORDER BY rowid", read_entry);
  if (!rows) return std::unexpected(rows.error());
  std::erase_if(*rows, [&](const DictionaryEntry& e) {
    return !unicode::ascii_iequals(text::collapse_whitespace(e.heard), term);
  });
  return rows;
}

// The entry a collapsed heard term names: the one whose heard form equals
// it ignoring case, else one kept from before inner runs were collapsed
// whose heard form collapses to it, so that adding the term again updates it.
DbResult<std::optional<DictionaryEntry>> find_heard(Store& store, const std::string& term) {
  auto exact = query_optional(
      store, "SELECT id, heard, written, created_at FROM dictionary WHERE heard = ?1 COLLATE NOCASE", read_entry, term);
  if (!exact || *exact) return exact;
  auto collapsing = entries_collapsing_to(store, term);
  if (!collapsing) return std::unexpected(collapsing.error());
  if (collapsing->empty()) return std::optional<DictionaryEntry>();
  return std::move(collapsing->front());
}

}  // namespace

DbResult<std::vector<DictionaryEntry>> list_dictionary(Store& store) {
  return query_rows(store, "SELECT id, heard, written, created_at FROM dictionary ORDER BY heard COLLATE NOCASE",
                    read_entry);
}

std::expected<std::string, std::string> add_dictionary_entry(Store& store, std::string_view heard,
                                                             std::optional<std::string_view> written) {
  std::string term = text::collapse_whitespace(heard);
  if (term.empty()) return std::unexpected("Term cannot be empty");
  if (unicode::char_count(term) > DICTIONARY_MAX_CHARS) return std::unexpected("Term is too long (200 characters max)");

  std::optional<std::string> spelling;
  if (written) {
    std::string cleaned = text::collapse_whitespace(*written);
    if (unicode::char_count(cleaned) > DICTIONARY_MAX_CHARS) {
      return std::unexpected("'Written as' is too long (200 characters max)");
    }
    if (cleaned == term) return std::unexpected("'heard' and 'written' are the same - just add the term");
    if (!cleaned.empty()) spelling = std::move(cleaned);
  }

  // Counted before the lookup: a full dictionary refuses updates as well.
  auto count = query_row(store, "SELECT COUNT(*) FROM dictionary", read_int64);
  if (!count) return std::unexpected(sqlite_error_message(count.error()));
  if (*count >= static_cast<std::int64_t>(DICTIONARY_MAX_ENTRIES)) {
    return std::unexpected("Dictionary is full (500 entries max) - remove some first");
  }

  auto existing = find_heard(store, term);
  if (!existing) return std::unexpected(sqlite_error_message(existing.error()));
  if (*existing) {
    auto updated = execute(store, "UPDATE dictionary SET heard = ?1, written = ?2 WHERE id = ?3", term, spelling,
                           (*existing)->id);
    if (!updated) return std::unexpected(sqlite_error_message(updated.error()));
    return std::move((*existing)->id);
  }
  std::string id = ids::new_ulid();
  auto inserted = execute(store, "INSERT INTO dictionary (id, heard, written) VALUES (?1, ?2, ?3)", id, term, spelling);
  if (!inserted) return std::unexpected(sqlite_error_message(inserted.error()));
  return id;
}

DbResult<int> delete_dictionary_entry(Store& store, std::string_view id) {
  return execute(store, "DELETE FROM dictionary WHERE id = ?1", id);
}

DbResult<std::optional<DictionaryEntry>> find_dictionary_entry(Store& store, std::string_view heard) {
  std::string term = text::collapse_whitespace(heard);
  if (term.empty()) return std::optional<DictionaryEntry>();
  return find_heard(store, term);
}

DbResult<std::vector<DictionaryEntry>> find_dictionary_entries(Store& store, std::string_view heard) {
  std::string term = text::collapse_whitespace(heard);
  if (term.empty()) return std::vector<DictionaryEntry>();
  return entries_collapsing_to(store, term);
}

DbResult<int> restore_dictionary_written(Store& store, std::string_view heard,
                                         std::optional<std::string_view> written) {
  auto entry = find_dictionary_entry(store, heard);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return 0;
  return execute(store, "UPDATE dictionary SET written = ?2 WHERE id = ?1", (*entry)->id, written);
}

std::string apply_dictionary(std::string_view transcript, std::span<const DictionaryEntry> entries) {
  struct Pair {
    std::string heard;
    std::string_view written;
  };
  // Collapsed, so that a term kept from before inner runs were collapsed
  // still meets the single spaces of a transcript.
  std::vector<Pair> pairs;
  for (const auto& e : entries) {
    if (e.written) pairs.push_back({text::collapse_whitespace(e.heard), *e.written});
  }
  if (pairs.empty()) return std::string(transcript);

  // Longest first, so that at one position a longer term wins over its prefix
  // (alternation is leftmost-first).
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.heard.size() > b.heard.size(); });
  std::string pattern = "(?i)\\b(?:";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) pattern += '|';
    pattern += regex::escape(pairs[i].heard);
  }
  pattern += ")\\b";
  auto re = regex::Regex::compile(pattern);
  if (!re) {
    std::fprintf(stderr, "dictionary corrections regex failed to compile: %s\n", re.error().c_str());
    return std::string(transcript);
  }

  std::string out;
  out.reserve(transcript.size());
  std::size_t done = 0;
  for (const auto& span : re->find_all(transcript)) {
    std::string_view matched = transcript.substr(span.start, span.size());
    out.append(transcript.substr(done, span.start - done));
    // A match that differs from its term in the case of a non-ASCII letter
    // finds no pair and stays as it was heard.
    auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) {
      return p.heard.size() == matched.size() && unicode::ascii_iequals(p.heard, matched);
    });
    out.append(pair != pairs.end() ? pair->written : matched);
    done = span.end;
  }
  out.append(transcript.substr(done));
  return out;
}

DbResult<std::vector<std::string>> list_vocabulary_names(Store& store) {
  return query_rows(store,
                    "SELECT name FROM projects UNION SELECT name FROM folders "
                    "UNION SELECT COALESCE(written, heard) FROM dictionary ORDER BY 1 COLLATE NOCASE",
                    read_text);
}

}  // namespace vantu::store
