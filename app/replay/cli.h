// The replay tool's command line and start-up: the usage text, the option
// check and its messages, option values, the fixture files named on the
// command line, the read-only database, and everything the run reads before
// its first model call.
#pragma once

#include <cstdio>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/replay/fixtures.h"
#include "app/replay/inputs.h"
#include "core/rules/snapshot.h"
#include "core/store/store.h"

namespace vantu::replay {

// The process arguments without the program's name.
using Args = std::vector<std::string>;

// The usage text, ending in a line feed.
std::string_view usage_text();

// Whether any argument, values included, equals `value`.
bool has_arg(const Args& args, std::string_view value);

// Validates the whole argument list before any option is used; option
// values are passed over unexamined. The error is the message to print.
std::expected<void, std::string> check_options(const Args& args);

// The argument after the first one equal to `name`; none when there is no
// such argument or it is the last one.
std::optional<std::string> option_value(const Args& args, std::string_view name);
// The argument after every one equal to `name`, in order.
std::vector<std::string> option_values(const Args& args, std::string_view name);

// "id=text" values split at their first "="; values without one are dropped.
std::vector<std::pair<std::string, std::string>> split_id_values(const std::vector<std::string>& values);

// Standard base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// The file named by `option` as base64, none without the option. The error
// is "Read <option> fixture <path>: <reason>".
std::expected<std::optional<std::string>, std::string> read_image_fixture(const Args& args, std::string_view option);

// VANTU_DB when it is set (even empty), else the desktop program's database,
// which must exist; opened read-only.
std::expected<store::Store, std::string> open_database();

// The model gateway key from OPENROUTER_API_KEY, refused when blank or when
// it still holds a template placeholder ("{{").
std::expected<std::string, std::string> read_api_key();

// Everything the run reads once before its first model call.
struct StartUp {
  bool json = false;
  bool guards = false;
  bool recent = false;
  fixtures::FrozenClock clock;
  std::optional<std::string> clipboard_text;
  std::optional<std::string> clipboard_image;  // base64
  std::optional<std::string> screenshot;       // base64
  std::optional<std::string> code_context;
  store::Store store;
  std::optional<std::string> answer_words;
  std::vector<AnswerPair> answered;
  std::optional<std::string> previous_said;
  std::optional<std::string> previous_reply;
  // (id, title): given with --previous-task, else the tasks the previous
  // reply names.
  std::vector<std::pair<std::string, std::string>> previous_tasks;
  std::vector<std::string> capabilities;
  std::map<std::string, std::string> repeat_overlay;  // task id to repeat rule
  std::optional<std::string> rule_owner;
  rules::RuleSnapshot rules;
  PromptLists lists;  // the repeat overlay applied
  std::vector<ReplayItem> items;
};

// Reads the clock, the fixture files, the database, the option values, the
// rules, the prompt lists and the items, in that order; the first failure
// is the message to print. The arguments must have passed check_options.
std::expected<StartUp, std::string> start_up(const Args& args);

// The whole tool: prints to standard output and standard error and returns
// the exit code (0 done, 1 a failure, 2 the usage).
int main(const Args& args);

}  // namespace vantu::replay
