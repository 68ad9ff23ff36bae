// The common ground of the organizer's answer guards: the task summaries
// they compare against, the two name comparisons, the task an action acts
// on, the record a guard leaves when it changed the answer, and the note
// that names the tasks a guard left alone.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/records/records.h"
#include "core/store/actions.h"
#include "core/language/guard_phrases.h"

namespace vantu::pipeline {

// One task of the whole prompt task list (not only the window), as the
// guards compare it: an action's task id is looked up here.
struct TaskSummary {
  std::string id;
  std::string title;
  std::string project;  // the project's name
  bool agent = false;   // made by a coding agent (origin "mcp")
  bool operator==(const TaskSummary&) const = default;
};

// The task summaries the guards read, in list order: either a caller's
// contiguous summaries (a view, like std::span: the summaries must outlive
// it), or summaries kept elsewhere and reached through pointers, which the
// list keeps alive itself. A large store's list is the latter, so a capture
// hands the guards its order without copying every title.
class TaskList {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::forward_iterator_tag;
    using value_type = TaskSummary;
    using difference_type = std::ptrdiff_t;
    using pointer = const TaskSummary*;
    using reference = const TaskSummary&;

    iterator() = default;
    reference operator*() const { return refs_ ? *refs_[at_] : flat_[at_]; }
    pointer operator->() const { return &**this; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class TaskList;
    iterator(const TaskSummary* flat, const TaskSummary* const* refs, std::size_t at)
        : flat_(flat), refs_(refs), at_(at) {}
    const TaskSummary* flat_ = nullptr;
    const TaskSummary* const* refs_ = nullptr;
    std::size_t at_ = 0;
  };
  using const_iterator = iterator;
  using value_type = TaskSummary;

  TaskList() = default;
  TaskList(std::span<const TaskSummary> tasks) : flat_(tasks) {}
  TaskList(const std::vector<TaskSummary>& tasks) : flat_(tasks) {}
  // Summaries reached through `tasks`; `keep` holds them and the pointers.
  TaskList(std::span<const TaskSummary* const> tasks, std::shared_ptr<const void> keep)
      : refs_(tasks), keep_(std::move(keep)), by_reference_(true) {}
  // A list that holds its own summaries.
  static TaskList owning(std::vector<TaskSummary> tasks);

  std::size_t size() const { return by_reference_ ? refs_.size() : flat_.size(); }
  bool empty() const { return size() == 0; }
  const TaskSummary& operator[](std::size_t i) const { return by_reference_ ? *refs_[i] : flat_[i]; }
  iterator begin() const { return iterator(flat_.data(), by_reference_ ? refs_.data() : nullptr, 0); }
  iterator end() const { return iterator(flat_.data(), by_reference_ ? refs_.data() : nullptr, size()); }

  friend bool operator==(const TaskList& a, const TaskList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  std::span<const TaskSummary> flat_;
  std::span<const TaskSummary* const> refs_;
  std::shared_ptr<const void> keep_;
  bool by_reference_ = false;
};

// A question a guard words, before the organizer gives it its id.
struct GuardQuestion {
  std::string question;
  std::vector<std::string> options;
  bool operator==(const GuardQuestion&) const = default;
};

// Whether two titles are the same task name: trimmed of white space and
// lower-cased (Unicode) before comparing, so "Call mum " and "call Mum" meet.
bool titles_equal(std::string_view a, std::string_view b);

// Whether `words` (heard text, or a name the user said) names the project
// `name`: equal comparison keys, a whole word of the name with the words'
// key, or, both keys of at least 3 bytes, one key inside the other. An empty
// key on either side never matches.
bool name_matches(std::string_view words, std::string_view name);

// The record of a guard that changed the answer; the texts are copied whole.
Guard new_guard(std::string_view name, std::optional<std::string> before, std::optional<std::string> after);

// The id of the task an action changes, for the task guards: every
// delete_task and complete_task (an empty id too), a set_reminder with an id
// only while the words name no time of day, an update_task with an id. None
// for every other action.
std::optional<std::string_view> guarded_task_id(const store::Action& action, bool time_of_day_named);

// The first summary whose id is `id` exactly, or nullptr.
const TaskSummary* find_summary(const TaskList& tasks, std::string_view id);

// The note naming the titles a guard left alone ("Left 'A' and 'B' alone."):
// `key`'s phrase, or its "_many" form for two or more titles when the table
// has one, with the titles between apostrophes joined as a list.
std::string word_names_note(guard_phrases::Language language, std::string_view key,
                            std::span<const std::string> titles);

// The titles joined by line feeds, as a guard record's after text.
std::string join_lines(std::span<const std::string> titles);

}  // namespace vantu::pipeline
