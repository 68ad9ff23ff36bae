// Comments on tasks: added here by a person or an agent, listed oldest first,
// deleted by id. There is no edit on this device; only sync rewrites a comment.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::store {

struct Comment {
  std::string id;
  std::string task_id;
  std::string body;
  std::optional<std::string> author_id;     // NULL until the sync service names the author
  std::optional<std::string> author_email;  // written by sync only
  std::optional<std::string> origin;        // a TaskOrigin word
  std::string created_at;
  bool operator==(const Comment&) const = default;
};

json::Value to_json(const Comment& comment);

// The body is trimmed; an empty one or an unknown task is refused before
// anything is written. Opens no transaction of its own.
std::expected<Comment, std::string> add_comment(Store& store, std::string_view task_id, std::string_view body,
                                                TaskOrigin origin);

// The task's comments, oldest first (ties by id, which starts with the time).
std::expected<std::vector<Comment>, std::string> list_comments(Store& store, std::string_view task_id);

// The number of rows deleted; a missing comment is 0, not an error.
std::expected<int, std::string> delete_comment(Store& store, std::string_view comment_id);

}  // namespace vantu::store
