// The user dictionary: how words that speech-to-text hears should be written,
// the rewrite of a transcript with it, and the names speech-to-text is told
// may appear.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

inline constexpr std::size_t DICTIONARY_MAX_ENTRIES = 500;
inline constexpr std::size_t DICTIONARY_MAX_CHARS = 200;

struct DictionaryEntry {
  std::string id;
  std::string heard;                   // cleaned
  std::optional<std::string> written;  // none: the term is only made known to speech-to-text
  std::string created_at;              // YYYY-MM-DD HH:MM:SS, UTC
  bool operator==(const DictionaryEntry&) const = default;
};

json::Value to_json(const DictionaryEntry& entry);

// Every entry, heard form in ASCII-case-insensitive order.
DbResult<std::vector<DictionaryEntry>> list_dictionary(Store& store);

// Adds an entry, or updates the one whose heard form matches without ASCII
// case (its heard form takes the new spelling, its written form is replaced).
// Returns the entry's id, or the sentence that refuses it. Opens no
// transaction, so inside the applier it joins the applier's.
std::expected<std::string, std::string> add_dictionary_entry(Store& store, std::string_view heard,
                                                             std::optional<std::string_view> written);

// The entry a heard term names, as add_dictionary_entry finds it: equal
// ignoring ASCII case once runs of white space are collapsed. None for a
// term that cleans down to nothing.
DbResult<std::optional<DictionaryEntry>> find_dictionary_entry(Store& store, std::string_view heard);

// Every entry a heard term names by the same comparison, oldest first: a
// store from before inner runs were collapsed can hold several ('new york'
// and 'new  york') that read the same.
DbResult<std::vector<DictionaryEntry>> find_dictionary_entries(Store& store, std::string_view heard);

// The number of rows deleted; an unknown id is 0, not an error.
DbResult<int> delete_dictionary_entry(Store& store, std::string_view id);

// Undo's way back to an entry's earlier written form (none: no spelling),
// on the entry find_dictionary_entry names; the number of rows changed.
DbResult<int> restore_dictionary_written(Store& store, std::string_view heard,
                                         std::optional<std::string_view> written);

// The transcript with every whole-word, case-insensitive match of a heard form
// replaced by its written form, longest heard form first, in one pass. Entries
// without a written form take no part. Never fails: a pattern that does not
// compile leaves the transcript as it is.
std::string apply_dictionary(std::string_view transcript, std::span<const DictionaryEntry> entries);

// Project and folder names (archived ones too) and the dictionary's spellings,
// without duplicates, in ASCII-case-insensitive order.
DbResult<std::vector<std::string>> list_vocabulary_names(Store& store);

}  // namespace vantu::store
