/*
 * The replay's command line is checked, gathered into one StartUp value and then handed to one of
 * three ends: a new database, a listing of the window, or a run against the model. main() sets the
 * order: options are checked before files are touched, start_up() reads the fixtures and the
 * store, and the API key is asked for only when a run needs it. Steps that can fail return the
 * message as the error of a std::expected, and main() prints it as one line on stderr with exit
 * code 1. Help, or no arguments, gives exit code 2.
 */
#include "app/replay/cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "app/integrations/read_text.h"
#include "app/replay/run.h"
#include "core/base/paths.h"
#include "core/rules/store.h"
#include "core/store/store_files.h"
#include "shared/capture_words.h"
#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::replay {

namespace {

constexpr std::string_view kUsage =
    "usage: vantu-replay (--capture <id> | --at <prefix> | --text <words>) [--json]\n"
    "or: vantu-replay --init-db <new path> [--json] (no model call or API key)\n"
    "\n"
    "Asks the current prompt what it would do. Writes nothing.\n"
    "--now <YYYY-MM-DDTHH:MM:SS>  frozen civil date/time, without an offset\n"
    "--rules-owner <local|user:eval>  load a ready Rules fixture from VANTU_DB\n"
    "--clipboard-file <path>  include the file as untrusted clipboard text\n"
    "--clipboard-image <path.png>  a pasted image, base64'd as the app does\n"
    "--screenshot <path.jpg>  what was on screen; the same for JPEG\n"
    "--code-context <path>  the PROJECT CODE CONTEXT block, as the IDE sends\n"
    "it - the only thing that makes \"only name files that\n"
    "literally appear in it\" a rule with a premise\n"
    "--answer <words>  if the first reply asks a clarification, answer it\n"
    "and organise again - the two-turn conversation the app has,\n"
    "paired the way a SPOKEN answer is (one reply, all questions)\n"
    "--previous-said <words>   what was said in the turn before this one\n"
    "--previous-reply <words>  what Vantu answered to it; the pair becomes\n"
    "the PREVIOUS TURN block the phone's follow-up button sends\n"
    "--previous-task <id=title>  a task that turn named, repeatable; empty\n"
    "after an ANSWER, because the client never learns which row\n"
    "the lookup used\n"
    "--capability <name>  a per-request CAPABILITIES entry (`repeats`), as a\n"
    "client that runs it declares; repeatable\n"
    "--repeat <id=rule>  give that task a repeat rule, as a repeat-aware\n"
    "client stores it (`daily;from=2026-09-20`); repeatable. The\n"
    "desktop has no column for it yet, so it is overlaid here\n"
    "--recent  print the task lines offered to the model\n"
    "--answered <json>  round two, arrived at directly: [[question, answer], ...]\n"
    "seeded before the first turn, as `answer_clarifications`\n"
    "hands them to the app after a tapped chip\n"
    "--window  print the ids of the thirty rows the organiser would read,\n"
    "with --answered applied, and exit: no model call, no key\n"
    "--guards  run task identity, date, estimate and reminder guards;\n"
    "this is not the full capture/confirmation/apply pipeline.\n";

constexpr std::string_view kMissingKey = "OPENROUTER_API_KEY missing - export it, or source the project .env";

// The operating system's text for an error number.
std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// The most a fixture file may hold. A capture carries at most 8,000 bytes
// of clipboard text and images of at most 15 MiB; 64 MiB is far above any
// of them, and keeps a wrong file (a disk image, say) from taking memory.
constexpr std::size_t kMaxFixtureBytes = std::size_t{64} << 20;

// The whole file, or why it is not read: the operating system's reason, "not
// a regular file" (a FIFO would hold the replay for good, a device read
// without end), or "larger than <n> bytes".
std::expected<std::string, std::string> read_file(const std::string& path) {
  // The operating system takes a path as a C string and would stop at the NUL, opening a shorter
  // path than the one named.
  if (path.find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  return mcp_install::read_file_bytes(path, kMaxFixtureBytes);
}

// A text fixture: the file's text, which must be UTF-8. `fail` makes the
// message from the path and the reason.
template <class Fail>
std::expected<std::optional<std::string>, std::string> read_text_fixture(const Args& args, std::string_view option,
                                                                         Fail fail) {
  auto path = option_value(args, option);
  // An option that was not given is a success holding nullopt, which callers can tell apart from a
  // file that could not be read.
  if (!path) return std::optional<std::string>();
  auto bytes = read_file(*path);
  if (!bytes) return std::unexpected(fail(*path, bytes.error()));
  if (!unicode::is_valid_utf8(*bytes)) return std::unexpected(fail(*path, "stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*bytes));
}

// The environment variable when it is set to valid UTF-8.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The rules a replay uses without --rules-owner: nobody's, and ready.
rules::RuleSnapshot default_rules() {
  rules::RuleSnapshot snapshot;
  snapshot.owner = std::string(rules::kLocalOwner);
  snapshot.ready = true;
  return snapshot;
}

// Prints one failure line and gives exit code 1.
int fail(std::string_view message) {
  // The message is an argument, not the format string, so braces in a path or an error text print
  // as they are.
  fmt::print(stderr, "{}\n", message);
  return 1;
}

}  // namespace

std::string_view usage_text() { return kUsage; }

bool has_arg(const Args& args, std::string_view value) { return std::ranges::find(args, value) != args.end(); }

// Expects the arguments without the program name, which would be refused as an unknown option. The
// first problem found is the one reported. The lookups below rely on this having run: they do not
// themselves notice a missing value or a repeated option.
std::expected<void, std::string> check_options(const Args& args) {
  static const std::set<std::string_view> flags{"--json", "--guards", "--recent", "--window"};
  static const std::set<std::string_view> valued{
      "--capture", "--at", "--text", "--now", "--answer", "--answered", "--init-db", "--rules-owner",
      "--screenshot", "--code-context", "--clipboard-file", "--clipboard-image", "--previous-said",
      "--previous-reply"};
  static const std::set<std::string_view> repeatable{"--previous-task", "--capability", "--repeat"};
  // The transparent comparator lets the set be searched by literal without building a std::string
  // for it.
  std::set<std::string, std::less<>> seen;
  bool beyond_init_db = false;  // an option other than --init-db and --json was given
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    // insert() reports whether the name was new, so a second `--now` stops here before its value
    // is looked at.
    if (!seen.insert(arg).second) return std::unexpected("Repeated option: " + arg);
    if (flags.contains(arg)) {
      i += 1;
    } else if (valued.contains(arg) || repeatable.contains(arg)) {
      // Forgetting a repeatable name lets its next use pass the test above: `--capability a
      // --capability b` is accepted, `--text a --text b` is not.
      if (repeatable.contains(arg)) seen.erase(arg);
      if (i + 1 == args.size()) return std::unexpected("Missing value for " + arg);
      // Steps over the value without examining it, so words that begin with dashes can be a value.
      i += 2;
    } else {
      return std::unexpected("Unknown option: " + arg);
    }
    if (arg != "--init-db" && arg != "--json") beyond_init_db = true;
  }
  // Tested after the loop, so the order in which the two options were given makes no difference.
  if (seen.contains("--answer") && seen.contains("--answered")) {
    return std::unexpected(std::string("--answer and --answered are two ways into round two; choose one"));
  }
  if (seen.contains("--init-db")) {
    // `--init-db new.db --json` passes and `--init-db new.db --recent` fails. This branch returns
    // before the inputs are counted, because making a database needs none of them.
    if (beyond_init_db) return std::unexpected(std::string("--init-db cannot be combined with replay options"));
    return {};
  }
  // Counts how many of the three inputs were named. Zero and two are both refused, so
  // build_items() later gets one of them set and the others empty.
  int inputs = static_cast<int>(seen.contains("--capture")) + static_cast<int>(seen.contains("--at")) +
               static_cast<int>(seen.contains("--text"));
  if (inputs != 1) return std::unexpected(std::string("Choose exactly one of --capture, --at or --text"));
  return {};
}

std::optional<std::string> option_value(const Args& args, std::string_view name) {
  auto it = std::ranges::find(args, name);
  // A name at the very end has no value and gives nullopt, like an absent one. check_options() has
  // already refused that case, so after it nullopt means the option was not given.
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

std::vector<std::string> option_values(const Args& args, std::string_view name) {
  std::vector<std::string> values;
  // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
  // list. Values keep their command-line order, and duplicates stay.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) values.push_back(args[i + 1]);
  }
  return values;
}

std::vector<std::pair<std::string, std::string>> split_id_values(const std::vector<std::string>& values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& value : values) {
    // Only the first '=' splits, since a rule may hold more of them: `t1=daily;from=2026-09-20`
    // becomes "t1" and "daily;from=2026-09-20". A value without any '=' is left out without an
    // error.
    std::size_t eq = value.find('=');
    if (eq != std::string::npos) pairs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  }
  return pairs;
}

std::string base64_encode(std::string_view bytes) { return base64::encode(bytes); }

// Unlike the text fixtures, the bytes are not checked for UTF-8, as image data rarely is. Nothing
// here looks at the picture format either; the option name only goes into the error message.
std::expected<std::optional<std::string>, std::string> read_image_fixture(const Args& args, std::string_view option) {
  auto path = option_value(args, option);
  if (!path) return std::optional<std::string>();
  auto bytes = read_file(*path);
  if (!bytes) return std::unexpected(fmt::format("Read {} fixture {}: {}", option, *path, bytes.error()));
  return std::optional<std::string>(base64_encode(*bytes));
}

std::expected<store::Store, std::string> open_database() {
  std::string path;
  // A store the user named is used whoever owns it; the default one must be theirs.
  store::StoreOwner owner = store::StoreOwner::AsStoreFile;
  // A path from VANTU_DB skips the existence test below, so a missing file there is left for the
  // later steps to report. An unset variable leads to the default path and the stricter owner
  // rule.
  if (auto chosen = unicode_env("VANTU_DB")) {
    path = std::move(*chosen);
  } else {
    owner = store::StoreOwner::User;
    path = paths::database_path().string();
    struct stat info;
    // Asked first so that a user without a database gets this plain sentence instead of an error
    // from the steps that judge or open the file.
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(fmt::format("no Vantu database at {}", path));
  }
  // A name beginning "file:" is a plain file name here, never a URI that
  // could ask for another file or for write access.
  std::string sqlite_name = path.starts_with("file:") ? "./" + path : path;
  // A read-only open still reads a hot journal, and waits on a FIFO for good.
  if (auto files = store::judge_store_files(sqlite_name, owner); !files) {
    return std::unexpected(fmt::format("open {} read-only: {}", path, files.error()));
  }
  // Opens the same name that was just judged. The messages use `path` instead, so the user sees
  // the name as given and not the added "./".
  auto store = store::open_read_only(sqlite_name);
  if (!store) {
    return std::unexpected(fmt::format("open {} read-only: {}", path, store::sqlite_error_message(store.error())));
  }
  return std::move(*store);
}

std::expected<std::string, std::string> read_api_key() {
  std::string key = unicode_env("OPENROUTER_API_KEY").value_or("");
  // A blank value, or one that still contains "{{", counts as missing, so the run ends here with a
  // clear message before any request. Trimming serves only this test; the key is returned as it
  // was set.
  if (unicode::trim(key).empty() || key.find("{{") != std::string::npos) {
    return std::unexpected(std::string(kMissingKey));
  }
  return key;
}

// Gathers what the listing and the run need, and stops at the first failure. The order carries
// dependencies: the clock and the store come before the prompt lists, the lists before the repeat
// overlay and the task matching. Fixture files are read before the database is opened, so a
// mistyped path is reported without touching the store.
std::expected<StartUp, std::string> start_up(const Args& args) {
  StartUp s;
  s.json = has_arg(args, "--json");
  s.guards = has_arg(args, "--guards");
  s.recent = has_arg(args, "--recent");

  // The option is passed on even when absent; frozen_now() receives nullopt then and decides what
  // the clock is.
  auto clock = fixtures::frozen_now(option_value(args, "--now"));
  if (!clock) return std::unexpected(clock.error());
  s.clock = std::move(*clock);

  auto clipboard = read_text_fixture(args, "--clipboard-file", [](const std::string& path, std::string_view why) {
    return fmt::format("Read clipboard fixture {}: {}", path, why);
  });
  if (!clipboard) return std::unexpected(clipboard.error());
  s.clipboard_text = std::move(*clipboard);
  auto image = read_image_fixture(args, "--clipboard-image");
  if (!image) return std::unexpected(image.error());
  s.clipboard_image = std::move(*image);
  auto screenshot = read_image_fixture(args, "--screenshot");
  if (!screenshot) return std::unexpected(screenshot.error());
  s.screenshot = std::move(*screenshot);
  auto code = read_text_fixture(args, "--code-context", [](const std::string& path, std::string_view why) {
    return fmt::format("Read code context fixture {}: {}", path, why);
  });
  if (!code) return std::unexpected(code.error());
  s.code_context = std::move(*code);

  auto store = open_database();
  if (!store) return std::unexpected(store.error());
  s.store = std::move(*store);

  s.answer_words = option_value(args, "--answer");
  // Malformed text ends the start-up with the parser's message. `--answer` can't be set as well,
  // because check_options() refuses the pair.
  if (auto answered = option_value(args, "--answered")) {
    auto pairs = parse_answered(*answered);
    if (!pairs) return std::unexpected(pairs.error());
    s.answered = std::move(*pairs);
  }
  s.previous_said = option_value(args, "--previous-said");
  s.previous_reply = option_value(args, "--previous-reply");
  s.previous_tasks = split_id_values(option_values(args, "--previous-task"));
  s.capabilities = option_values(args, "--capability");
  // Assigning by id makes the last rule win: `--repeat t1=daily --repeat t1=weekly` leaves
  // "weekly". The pairs are a temporary owned by this loop, so the rule can be moved out of them.
  for (auto& [id, rule] : split_id_values(option_values(args, "--repeat"))) s.repeat_overlay[id] = std::move(rule);

  s.rule_owner = option_value(args, "--rules-owner");
  if (s.rule_owner) {
    // A named owner's rules come from the store opened above, and a failure to load them ends the
    // start-up instead of falling back to the default rules.
    auto snapshot = fixtures::rules_snapshot(s.store, *s.rule_owner);
    if (!snapshot) return std::unexpected(snapshot.error());
    s.rules = std::move(*snapshot);
  } else {
    s.rules = default_rules();
  }

  auto lists = read_prompt_lists(s.store, s.clock.today);
  if (!lists) return std::unexpected(lists.error());
  s.lists = std::move(*lists);
  // The overlay changes only the copies read into memory, not the database. An id that matches
  // none of the listed tasks has no effect here.
  for (store::Task& task : s.lists.tasks) {
    if (auto it = s.repeat_overlay.find(task.id); it != s.repeat_overlay.end()) task.repeat = it->second;
  }
  // Without named tasks, the tasks the previous reply names stand for them.
  if (s.previous_tasks.empty() && s.previous_reply && !unicode::trim(*s.previous_reply).empty()) {
    // Titles are matched against the lists just read, so only tasks in them can be found. More
    // than one may match, and each match is added with its id and title, the same shape that
    // `--previous-task id=title` gives.
    for (const store::Task& task : s.lists.tasks) {
      if (capture_words::asks_to_edit_task(*s.previous_reply, task.title)) {
        s.previous_tasks.emplace_back(task.id, task.title);
      }
    }
  }

  // Comes last because it needs the open store. The three options are handed over as they are,
  // with absent ones as nullopt.
  auto items =
      build_items(s.store, option_value(args, "--text"), option_value(args, "--capture"), option_value(args, "--at"));
  if (!items) return std::unexpected(items.error());
  s.items = std::move(*items);
  return s;
}

int main(const Args& args) {
  if (args.empty() || has_arg(args, "--help")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  if (auto valid = check_options(args); !valid) return fail(valid.error());
  // Handled before start_up(), which opens an existing database and would fail for a user who is
  // only about to make one.
  if (auto path = option_value(args, "--init-db")) {
    if (auto made = fixtures::init_db(*path); !made) return fail(made.error());
    std::string report = fixtures::init_db_report(*path, has_arg(args, "--json"));
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
  }
  auto setup = start_up(args);
  if (!setup) return fail(setup.error());
  // Needs the fixtures, answers and lists but no model, so it returns before the key is read and
  // works without one.
  if (has_arg(args, "--window")) {
    window_listing(stdout, setup->items, setup->answered, setup->lists);
    return 0;
  }
  auto key = read_api_key();
  if (!key) return fail(key.error());
  // The setup is complete by now, so a missing file or a bad option has ended the program before
  // the run begins.
  if (auto done = run(*setup, *key); !done) return fail(done.error());
  return 0;
}

}  // namespace vantu::replay
