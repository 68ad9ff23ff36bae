// The sync service's learned spellings, in memory, as GET and POST /spellings
// of the HTTP fake serve them: one sequence per account, the latest record of
// each spelling, pages in sequence order after a cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/spelling_records.h"

namespace vantu::testing {

class FakeSpellings {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  // GET /spellings?after=<after> for `uid`.
  Answer pull(const std::string& uid, std::string_view after);
  // POST /spellings with a SpellingOperation body for `uid`.
  Answer push(const std::string& uid, std::string_view body);

  // A spelling the service holds for `uid` as if another device posted it;
  // its record takes the next sequence number.
  spellings::Record add(const std::string& uid, std::string id, std::optional<spellings::Hint> body);
  // The account's records, latest of each spelling, in sequence order.
  std::vector<spellings::Record> records(const std::string& uid) const;
  // Records a page holds at most (the service's own limit is 200).
  void set_page_size(std::size_t records);

 private:
  struct Account {
    std::uint64_t seq = 0;
    std::map<std::string, spellings::Record> by_id;
  };
  spellings::Record store(Account& account, std::string id, std::optional<spellings::Hint> body);

  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::size_t page_size_ = spellings::kMaxPageRecords;
};

}  // namespace vantu::testing
