/*
 * Checks the program's route table in two ways: as data, by comparing names, modes and lookups
 * with lists written out here, and by calling its commands and comparing the answers as text. In
 * that text a successful answer reads "ok: " followed by JSON, and a refusal is the bare message.
 * The tests that sweep the table share one TestApp across all the commands they call, so what one
 * command changes is seen by those after it. The self-test flag in monitoring is global to the
 * process, so tests that depend on it set it first.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/google_sign_in.h"
#include "app/diagnostics/crash_state.h"
#include "app/ipc/bodies.h"
#include "app/ipc/dispatch.h"
#include "app/ipc/test_support.h"
#include "app/base/app_info.h"
#include "app/shell/test_app.h"
#include "testing/scoped_env.h"

namespace vantu::ipc {
namespace {

using testing::call;
using testing::call_text;
using testing::outcome_text;

// Must stay in byte order, because it is compared as a whole vector with the sorted names. The
// underscore sorts before the lower-case letters, so "list_task_links" comes before "list_tasks"
// and "set_task_status" before "settings_warning". The entries are the names callers send, not the
// names of the C++ functions.
const std::vector<std::string> kAllNames = {
    "abandon_upload", "accept_ai_consent", "accept_invite", "add_comment", "add_project_alias",
    "add_task_images", "adopt_orphaned_image", "answer_clarifications", "api_key_status", "app_info",
    "apply_crop", "audio_retention_stats", "calendar_events_on", "cancel_answer_recording", "cancel_capture",
    "cancel_plan", "cancel_plan_dictation", "capture_history_status", "capture_text", "claude_mod_install",
    "claude_mod_status", "claude_mod_update", "clear_api_key", "confirm_capture", "confirm_plan",
    "crash_reports_enabled", "create_folder", "delete_all_capture_audio", "delete_calendar_event",
    "delete_capture", "delete_capture_audio", "delete_comment", "delete_dictionary", "delete_folder",
    "delete_project", "delete_project_alias", "delete_task", "delete_task_image", "discard_pending_capture",
    "discard_unapplied_change", "dismiss_local_delete", "dismiss_project_rename", "dismiss_widget", "edit_capture_transcript",
    "enhance_task", "export_account_to", "export_blocked_project_changes", "export_capture_audio",
    "feedback_get", "feedback_identity", "feedback_list", "feedback_submit", "fetch_task_image",
    "fill_project_origins", "finish_answer_recording", "finish_plan_dictation", "firebase_sign_in",
    "firebase_sign_out", "firebase_status", "folder_shares_on_drop", "follow_up_now", "forget_invite",
    "forget_learned_spelling", "gcal_connect", "gcal_disconnect", "gcal_status", "get_capture_audio",
    "get_pending_capture_recovery", "get_settings", "get_task", "get_task_image", "gh_status",
    "import_local_captures", "install_update", "invite_delivery", "invite_link", "invite_to_project",
    "list_blocked_project_changes", "list_captures", "list_comments", "list_dictionary", "list_folders",
    "list_input_devices", "list_learned_spellings", "list_local_deletes", "list_members", "list_models", "list_occurrences",
    "list_orphaned_images", "list_pending_capture_recoveries", "list_project_renames", "list_projects",
    "list_stuck_uploads", "list_task_changes", "list_task_images", "list_task_links", "list_tasks",
    "list_unapplied_changes", "list_unsendable_changes",
    "log_frontend", "make_repeating", "mcp_endpoint", "mcp_install_into", "mcp_mint_key", "mcp_remove_from",
    "mcp_revoke_keys", "mcp_status", "microphone_permission", "move_folder", "move_project", "move_task",
    "open_account_page", "open_invite_email", "open_microphone_settings", "open_screen_settings",
    "open_task_location", "place_project", "plan_clear", "plan_messages", "plan_send", "project_aliases",
    "record_task_title_correction", "remove_member", "remove_task_link", "rename_folder", "rename_project",
    "rename_task", "replan_with_agents", "request_screen_access", "rerun_capture_ai", "research_task",
    "resend_widget_state", "resize_widget_fit", "retry_capture_history_sync", "retry_capture_transcript",
    "retry_learned_spelling_sync", "retry_pending_capture", "retry_unapplied_change", "retry_upload",
    "revoke_invite", "rules_discard_conflict", "rules_mutate", "rules_snapshot", "rules_sync", "screen_access",
    "sentry_test_requested", "set_ai_consent", "set_api_key", "set_folder_archived", "set_folder_collapsed",
    "set_input_device", "set_project_ai_excluded", "set_project_archived", "set_project_folder",
    "set_project_tasks_origin", "set_task_details", "set_task_due", "set_task_estimate", "set_task_origin",
    "set_task_priority", "set_task_reminder", "set_task_status", "settings_warning", "share_folder",
    "share_project", "share_status", "slack_connect", "slack_connect_oauth", "slack_disconnect",
    "slack_status", "speak_now", "speak_stream", "speak_summary", "start_answer_recording",
    "start_capture_now", "start_plan_dictation", "stop_repeating", "storage_stats", "sync_log_stats",
    "take_voice_notice", "task_calendar_link", "task_location", "todo_add_entry", "todo_create_list",
    "todo_delete_list", "todo_entries", "todo_lists", "todo_promote_entry", "todo_remove_entry",
    "todo_rename_list", "todo_set_done", "touched", "turn_off_reply_voice", "undo_capture", "update_settings",
    "update_status", "upsert_dictionary"};

// Used only for membership, so the order here is free. It holds 67 names, the same number the test
// counts, so a name left here after its command changed mode shows up as a count of 66.
const std::set<std::string> kAsyncNames = {
    "accept_invite", "add_task_images", "answer_clarifications", "apply_crop", "calendar_events_on",
    "cancel_plan", "capture_text", "claude_mod_install", "clear_api_key", "claude_mod_status", "claude_mod_update",
    "confirm_plan", "delete_calendar_event", "delete_capture", "enhance_task", "export_account_to",
    "export_blocked_project_changes", "feedback_get", "feedback_identity", "feedback_list", "feedback_submit",
    "fetch_task_image", "finish_answer_recording", "finish_plan_dictation", "firebase_sign_in", "gcal_connect",
    "get_task", "get_task_image", "gh_status", "install_update", "invite_delivery", "invite_to_project",
    "list_folders", "list_members", "list_models", "list_projects", "list_task_changes", "list_task_links",
    "list_tasks",
    "list_unapplied_changes", "list_unsendable_changes", "mcp_mint_key", "mcp_revoke_keys", "plan_send", "remove_member",
    "replan_with_agents", "rerun_capture_ai", "research_task", "retry_capture_history_sync",
    "retry_capture_transcript", "retry_learned_spelling_sync", "retry_pending_capture",
    "retry_unapplied_change", "revoke_invite", "rules_discard_conflict", "rules_mutate", "rules_snapshot",
    "rules_sync", "set_api_key", "share_status", "slack_connect", "slack_connect_oauth", "speak_stream", "speak_summary",
    "start_plan_dictation", "sync_log_stats", "update_status"};

// These nine are checked like the Async names. Sync commands have no list of their own: a route
// that is in neither set but has one of these two modes fails by name, and the rest is settled by
// the Sync total.
const std::set<std::string> kInlineNames = {
    "app_info", "delete_all_capture_audio", "forget_learned_spelling", "list_pending_capture_recoveries",
    "record_task_title_correction", "set_folder_collapsed", "set_project_folder", "speak_now", "touched"};

// Joins three checks in one walk: the mode of each route, its lookup by name, and the full list of
// names. A new command has to be added to kAllNames and, unless it is Sync, to the set for its
// mode.
TEST(RouteTable, HoldsEveryCommandOnceWithItsMode) {
  const RouteTable& table = program_routes();
  std::vector<std::string> names;
  std::size_t async = 0, inline_ = 0, sync = 0;
  for (const Route& route : table.routes()) {
    names.emplace_back(route.name);
    // The names are streamed into the failure message, so a wrong mode is reported with the
    // command it belongs to, which the compile-time counts cannot do.
    switch (route.mode) {
      case Mode::Async: ++async; EXPECT_TRUE(kAsyncNames.contains(std::string(route.name))) << route.name; break;
      case Mode::Inline: ++inline_; EXPECT_TRUE(kInlineNames.contains(std::string(route.name))) << route.name; break;
      case Mode::Sync: ++sync; break;
    }
    EXPECT_NE(route.name.size(), 25u) << route.name;
    EXPECT_NE(route.name.size(), 29u) << route.name;
    // Compares addresses, not contents: find() has to return the very entry being walked, so a
    // lookup that landed on another route or on a copy would fail.
    EXPECT_EQ(table.find(route.name), &route);
  }
  // Sorting a separate copy of the names keeps the test independent of the order in which the
  // table stores its routes.
  std::sort(names.begin(), names.end());
  // Vector equality covers missing, extra, misspelt and doubled names at once, since a name held
  // twice would shift everything after it.
  EXPECT_EQ(names, kAllNames);
  EXPECT_EQ(async, 67u);
  EXPECT_EQ(inline_, 9u);
  EXPECT_EQ(sync, 121u);
}

// The two names asserted first are the shortest and the longest in the table, 7 and 31 bytes, so
// both ends of the length range are known to be found before the misses are tried.
TEST(RouteTable, MatchesWholeNamesByteForByte) {
  const RouteTable& table = program_routes();
  ASSERT_NE(table.find("touched"), nullptr);
  ASSERT_NE(table.find("list_pending_capture_recoveries"), nullptr);
  // Each entry is a near miss of its own kind: a prefix of "list_tasks", a wrong capital at the
  // start or the end, one byte too many or too few, the empty name, and a plugin name. "touched\0"
  // is given its length of 8 because a view made from the plain literal would stop at the zero
  // byte and equal the real name.
  for (std::string_view miss : {std::string_view("list_task"), std::string_view("Touched"), std::string_view("touched "),
                                std::string_view("touche"), std::string_view("list_pending_capture_recoveriess"),
                                std::string_view(), std::string_view("touched\0", 8), std::string_view("set_task_duE"),
                                std::string_view("plugin:app|version")}) {
    EXPECT_EQ(table.find(miss), nullptr) << miss;
  }
  // Every 25- and 29-byte name misses, those made from real names included.
  for (const Route& route : table.routes()) {
    std::string name(route.name);
    // Pads short names with underscores and cuts long ones, so one string serves both lengths.
    // "touched" gets 22 underscores, while "list_pending_capture_recoveries" loses its last two
    // letters. The results look like real names from their first byte on, which is a harder test
    // than random text.
    name.resize(29, '_');
    EXPECT_EQ(table.find(std::string_view(name).substr(0, 25)), nullptr);
    EXPECT_EQ(table.find(name), nullptr);
  }
}

TEST(RouteCall, AnswersAnUnknownNameWithItsName) {
  // Covers each way a lookup can miss by length: "sixsix" is one byte shorter than the shortest
  // command, 32 letters are one more than the longest, and the last two names have 25 and 29
  // bytes. The answer has to be the same sentence for all of them, with the name repeated exactly,
  // trailing space included.
  for (const std::string& name : std::vector<std::string>{"list_task", "Touched", "touched ", "sixsix", std::string(32, 'a'),
                                                         "retry_learned_spelling_sy", "list_blocked_project_changess"}) {
    EXPECT_EQ(call_text(name, "{}"), "Command " + name + " not found");
  }
}

// Passes a shell handler of its own to route_call, so the test can see both that the command got
// there and that the handler's reply came back to the caller.
TEST(RouteCall, HandsPluginCommandsToTheShell) {
  testing::Answers answers;
  std::vector<std::string> seen;
  Dispatcher dispatcher{program_routes(), nullptr};
  route_call(
      dispatcher,
      [&](Invocation inv) {
        // Records the name as it arrives. The comparison below expects exactly one entry, so a
        // name stripped of its "plugin:" prefix or a handler run twice would both fail.
        seen.push_back(inv.name);
        inv.responder.resolve("shown");
      },
      testing::invocation("plugin:window|show", std::string("{}"), answers.responder()));
  EXPECT_EQ(seen, std::vector<std::string>{"plugin:window|show"});
  // Has to be an ASSERT, since the next line reads the first reply and must not run when there is
  // none. The test does not wait, so the reply must have been recorded by the time route_call
  // returns.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.replies()[0].value, "shown");

  // Without a shell handler a plugin command is a command nobody bears.
  EXPECT_EQ(call_text("plugin:window|show", "{}"), "Command plugin:window|show not found");
}

// Routes that would run a `claude` found in the system folders; their own
// tests run them on fakes.
const std::set<std::string> kRunsOutsidePrograms = {"claude_mod_update"};

// With no arguments given, a route answers the missing key of its first
// required argument; a route with none required gets to its body.
TEST(RouteTable, EveryRouteCalledWithNoArguments) {
  // Built bodies without arguments whose answers their own tests pin.
  // The store's lists, empty in a fresh store.
  const std::set<std::string> kEmptyLists = {
      "list_blocked_project_changes", "list_folders",  "list_local_deletes", "list_orphaned_images", "list_project_renames",
      "list_projects",                "list_stuck_uploads", "list_tasks",      "project_aliases",
      "todo_lists"};
  // For these only the "ok: " prefix is checked. A command may have arguments and still belong
  // here if all of them are optional, as with set_input_device and list_task_changes.
  const std::set<std::string> kCheckedElsewhere = {
      "accept_ai_consent",        "clear_api_key",        "crash_reports_enabled", "dismiss_widget",
      "get_settings",
      "list_input_devices",       "microphone_permission", "open_microphone_settings", "open_screen_settings",
      "screen_access",            "set_input_device",      "settings_warning",      "storage_stats",
      "turn_off_reply_voice",     "list_dictionary",      "list_learned_spellings", "retry_learned_spelling_sync",
      "mcp_status",               "gh_status",            "claude_mod_status",     "claude_mod_install",
      "firebase_sign_out",        "firebase_status",     "open_account_page",
      "slack_status",             "slack_disconnect",    "mcp_endpoint",         "list_task_changes"};
  // The live capture commands in an idle program.
  const std::map<std::string, std::string> kIdleCapture = {
      {"confirm_capture", "ok: null"},    {"speak_now", "ok: null"},
      {"start_capture_now", "ok: null"},  {"follow_up_now", "ok: null"},
      {"take_voice_notice", "ok: false"}, {"cancel_capture", "ok: null"},
      {"resend_widget_state", "ok: null"}, {"cancel_plan", "ok: null"},
      {"confirm_plan", "No plan is waiting to be confirmed"},
      {"start_answer_recording", "There is no question waiting for an answer"},
      {"cancel_answer_recording", "There is no question waiting for an answer"},
      {"finish_answer_recording", "No pending capture to answer"},
      {"replan_with_agents", "AI_CONSENT_NEEDED"}};
  // The day's plan chat and its dictation, with nothing said today.
  const std::map<std::string, std::string> kQuietPlan = {{"plan_messages", "ok: []"},
                                                         {"plan_clear", "ok: 0"},
                                                         {"start_plan_dictation", "AI_CONSENT_NEEDED"},
                                                         {"finish_plan_dictation", "Nothing was being recorded"},
                                                         {"cancel_plan_dictation", "ok: null"}};
  // The transcript history and recovery of an empty store, signed out.
  const std::map<std::string, std::string> kEmptyHistory = {
      {"list_captures", "ok: []"},
      {"capture_history_status", R"(ok: {"pending":0,"errors":[],"local_only":0,"cursor":0})"},
      {"retry_capture_history_sync", "Sign in to sync transcript history."},
      {"audio_retention_stats", R"(ok: {"bytes":0,"captures":0})"},
      {"delete_all_capture_audio", "ok: 0"},
      {"get_pending_capture_recovery", "ok: null"},
      {"list_pending_capture_recoveries", "ok: []"}};
  // An earlier test may have left this flag up, and the loop expects sentry_test_requested to
  // answer false.
  monitoring::self_test_requested = false;
  // One application serves the whole loop, signed out and with an empty store. Many of the
  // expected answers depend on that, so a command that left tasks, an account or a consent behind
  // would change what later ones say.
  lib::test_support::TestApp app;
  ::vantu::testing::ScopedEnv home("HOME", app.dir.path().c_str());
  // Walks the table itself and not kAllNames, so a newly added command is called here without
  // anyone having to list it.
  for (const Route& route : program_routes().routes()) {
    std::string name(route.name);
    if (kRunsOutsidePrograms.contains(name)) continue;
    // Consent changes what the AI routes answer, so it is given after them.
    if (name == "accept_ai_consent") continue;
    // Arguments are read in order, so the first one that is not optional is the one the error
    // names. rename_task called with {} complains about taskId and never gets as far as title.
    // When all are optional, as in list_captures, the search ends at args.end() and the body is
    // expected to run.
    auto required = std::find_if(route.args.begin(), route.args.end(), [](const ArgSpec& a) { return !a.optional; });
    std::string expected;
    if (required != route.args.end()) {
      // The key and the command name both go into the expected text, so this also checks that the
      // argument keys in the table reach the caller unchanged.
      expected = arg_error(required->key, name, missing_key_reason(name, required->key));
    } else if (name == "request_screen_access") {
      expected = "ok: true";
    } else if (name == "sentry_test_requested") {
      expected = "ok: false";
    } else if (name == "touched") {
      expected = "ok: null";
    } else if (name == "app_info") {
      // Computed from the same application, so this expectation follows the program's details
      // without being edited.
      expected = "ok: " + json::dump(lib::app_info(app.app));
    } else if (name == "list_models") {
      expected = "models fetch: no HTTP client";  // the test program has none, so nothing leaves it
    } else if (name == "import_local_captures") {
      expected = "Sign in before importing transcript history.";
    } else if (name == "list_unapplied_changes" || name == "list_unsendable_changes" || kEmptyLists.contains(name)) {
      expected = "ok: []";
    } else if (name == "export_blocked_project_changes") {
      expected = "ok: null";  // the fake dialog is cancelled
    } else if (name == "firebase_sign_in") {
      // A refused address leaves sign-in unconfigured whatever the build holds.
      ::vantu::testing::ScopedEnv refused("VANTU_GOOGLE_AUTH_URL", "http://refused.example");
      // Called inside this branch because the changed address lasts only as long as the scoped
      // variable. Left to the common check at the end of the loop, the call would run after the
      // setting had been put back, hence the continue.
      EXPECT_EQ(call_text(name, "{}", &app.app), firebase_auth::not_configured_text());
      continue;
    } else if (name == "api_key_status") {
      expected = R"(ok: {"configured":false,"source":"missing","stored":false})";
    } else if (name == "rules_snapshot") {
      expected = R"(ok: {"owner":"local","rules":[],"effective":[],"operations":[],"ready":true})";
    } else if (name == "feedback_identity") {  // nothing stored to restore
      // The expected text is the answer of another route on the same application: with no stored
      // account to restore, feedback_identity has to say the same as firebase_status.
      expected = call_text("firebase_status", "{}", &app.app);
    } else if (name == "update_status") {  // this build names no update feed
      // The current version is written out here, so this text has to change along with the version
      // the route reports, unlike the expectation for app_info.
      expected = R"(ok: {"current":"1.0.74","configured":false,"available":null,"notes":null,"served":null})";
    } else if (name == "install_update") {
      expected = "updates unavailable: Updater does not have any endpoints set.";
    } else if (name == "gcal_status") {
      expected = R"(ok: {"configured":false,"connected":false})";
    } else if (name == "gcal_connect") {  // this build names no client
      expected =
          "This copy of Vantu was built without the Google Calendar configuration, so connecting is off here. "
          "Reinstall from the Vantu website to get one that has it.";
    } else if (name == "gcal_disconnect") {
      expected = "ok: null";
    } else if (auto idle = kIdleCapture.find(name); idle != kIdleCapture.end()) {
      // The map holds successes and refusals alike, so the whole answer is compared:
      // confirm_capture with nothing running succeeds with null, while confirm_plan refuses
      // because no plan is waiting.
      expected = idle->second;
    } else if (auto empty = kEmptyHistory.find(name); empty != kEmptyHistory.end()) {
      expected = empty->second;
    } else if (auto quiet = kQuietPlan.find(name); quiet != kQuietPlan.end()) {
      expected = quiet->second;
    } else if (name == "slack_connect_oauth") {
      expected = "One-click connect is not available in this copy of Vantu, so paste the bot token instead.";
    } else if (name == "mcp_mint_key" || name == "mcp_revoke_keys") {
      expected = "Sharing is off - this copy of Vantu has no sync service to share through";
    } else if (kCheckedElsewhere.contains(name)) {
      EXPECT_TRUE(call_text(name, "{}", &app.app).starts_with("ok: ")) << name;
      continue;
    } else {
      // A command that reaches this branch is taken to be a stub. Once such a command gets a real
      // body, or a new one without required arguments is added, it needs a branch or a list entry
      // above, or the test fails here.
      expected = "Not available yet: " + name;
    }
    // The common check for every branch that set an expected text; branches that made their own
    // check have already moved on.
    EXPECT_EQ(call_text(name, "{}", &app.app), expected) << name;
  }
  // Runs on the same application as the loop and must stay after it, because replan_with_agents
  // and start_plan_dictation are expected to answer AI_CONSENT_NEEDED there.
  EXPECT_TRUE(call_text("accept_ai_consent", "{}", &app.app).starts_with("ok: "));
}

// A byte payload fails the first argument of every route that has one,
// optional or not; a route without arguments never looks.
TEST(RouteTable, EveryRouteCalledWithBytes) {
  lib::test_support::TestApp app;
  ::vantu::testing::ScopedEnv home("HOME", app.dir.path().c_str());
  for (const Route& route : program_routes().routes()) {
    std::string name(route.name);
    if (kRunsOutsidePrograms.contains(name)) continue;
    // Uses call and outcome_text separately because call_text is given its payload as JSON text,
    // while this payload is three raw bytes.
    std::string got = outcome_text(call(program_routes(), name, std::vector<std::uint8_t>{1, 2, 3}, &app.app));
    if (route.args.empty()) {
      // The body runs a second time on the same application, and both answers must agree. The two
      // calls follow each other directly, so it does not matter what earlier commands changed, and
      // accept_ai_consent needs no special place in this test.
      EXPECT_EQ(got, call_text(name, "{}", &app.app));
    } else {
      // Takes the first argument even if it is optional, unlike the test with no arguments.
      // list_captures shows the difference: {} leaves out its optional limit and gives an empty
      // list, but bytes are an error on limit, because no key can be looked up in them at all.
      EXPECT_EQ(got, arg_error(route.args[0].key, name, bytes_payload_reason(name, route.args[0].key)));
    }
  }
}

TEST(Bodies, ShellBodiesReachTheApplication) {
  lib::test_support::TestApp app;
  // Set to zero first, so that any later value above zero must have been written by the touched
  // command.
  app.state().last_touched_ms = 0;
  EXPECT_EQ(call_text("touched", "null", &app.app), "ok: null");
  EXPECT_GT(app.state().last_touched_ms.load(), 0u);
  // Called without an application and still expected to succeed. In the table log_frontend leaves
  // out the last argument that touched passes as true, and touched is the one that refuses below.
  EXPECT_EQ(call_text("log_frontend", R"({"msg":"page ready: /"})"), "ok: null");
  // Without the calling window's handle the routes that need it refuse.
  EXPECT_EQ(call_text("touched", "{}"),
            "invalid args `app` for command `touched`: the calling window has no application handle");
}

// Reading the flag through the command also clears it, so the same request is not reported twice:
// the first call answers true, the second false, and the flag itself is down afterwards.
TEST(Bodies, SentryTestFlagIsTakenOnce) {
  monitoring::self_test_requested = true;
  EXPECT_EQ(call_text("sentry_test_requested", "{}"), "ok: true");
  EXPECT_EQ(call_text("sentry_test_requested", "{}"), "ok: false");
  EXPECT_FALSE(monitoring::self_test_requested.load());
  // The payload is an array and not an object, which would fail any argument lookup. The command
  // takes no arguments, so it never looks and still answers.
  EXPECT_EQ(call_text("request_screen_access", "[1]"), "ok: true");
}

}  // namespace
}  // namespace vantu::ipc
