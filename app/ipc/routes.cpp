// The program's route table: every command of the web interface with its
// mode and its arguments in reading order. A command whose subsystem is not
// built yet is a stub: it reads its arguments, then answers "Not available
// yet: {command}" and does nothing else.
#include "app/ipc/account_bodies.h"
#include "app/ipc/bodies.h"
#include "app/ipc/capture_bodies.h"
#include "app/ipc/dispatch.h"
#include "app/ipc/feedback_bodies.h"
#include "app/ipc/gcal_bodies.h"
#include "app/ipc/history_bodies.h"
#include "app/ipc/image_bodies.h"
#include "app/ipc/integrations_bodies.h"
#include "app/ipc/model_bodies.h"
#include "app/ipc/plan_bodies.h"
#include "app/ipc/project_bodies.h"
#include "app/ipc/rerun_bodies.h"
#include "app/ipc/route.h"
#include "app/ipc/rules_bodies.h"
#include "app/ipc/settings_arg.h"
#include "app/ipc/settings_bodies.h"
#include "app/ipc/sharing_bodies.h"
#include "app/ipc/slack_bodies.h"
#include "app/ipc/speech_bodies.h"
#include "app/ipc/spellings_bodies.h"
#include "app/ipc/sync_bodies.h"
#include "app/ipc/sync_loop_bodies.h"
#include "app/ipc/task_bodies.h"
#include "app/ipc/todo_bodies.h"
#include "app/ipc/voice_bodies.h"

namespace vantu::ipc {

namespace {

// Each entry ties a body, given as the template argument, to the name callers send, given as the
// string. The two can differ: dismiss_local_delete_note is reached as "dismiss_local_delete", and
// list_local_delete_notes as "list_local_deletes". Callers depend on the string and on the
// argument keys, so renaming only the function changes nothing for them, while changing a string
// or key breaks them. std::array deduces one element type from its entries, so route and quick
// must yield the same type whatever arguments a command takes. The entries are grouped by subject
// for reading; the table gets them in the order sorted_routes returns.
constexpr auto kProgramRoutes = sorted_routes(std::array{
    // The program itself, settings and consents, the model key, microphones, reading aloud.
    route<accept_ai_consent>("accept_ai_consent", Mode::Sync, true),
    route<api_key_status>("api_key_status", Mode::Sync),
    route<app_info>("app_info", Mode::Inline, true),
    route<clear_api_key>("clear_api_key", Mode::Async, true),
    route<crash_reports_enabled>("crash_reports_enabled", Mode::Sync, true),
    route<get_settings>("get_settings", Mode::Sync, true),
    route<list_input_devices>("list_input_devices", Mode::Sync, true),
    route<list_models>("list_models", Mode::Async, true),
    route<log_frontend, Text<"msg">>("log_frontend", Mode::Sync),
    route<microphone_permission>("microphone_permission", Mode::Sync, true),
    route<open_microphone_settings>("open_microphone_settings", Mode::Sync, true),
    route<open_screen_settings>("open_screen_settings", Mode::Sync, true),
    route<request_screen_access>("request_screen_access", Mode::Sync),
    route<screen_access>("screen_access", Mode::Sync),
    route<sentry_test_requested>("sentry_test_requested", Mode::Sync),
    route<set_ai_consent, Bool<"on">>("set_ai_consent", Mode::Sync, true),
    route<set_api_key, Text<"key">>("set_api_key", Mode::Async, true),
    route<set_input_device, OptText<"name">>("set_input_device", Mode::Sync, true),
    route<settings_warning>("settings_warning", Mode::Sync, true),
    route<speak_stream, Text<"text">>("speak_stream", Mode::Async, true),
    route<speak_summary, Text<"text">>("speak_summary", Mode::Async, true),
    route<storage_stats>("storage_stats", Mode::Sync, true),
    route<touched>("touched", Mode::Inline, true),
    route<turn_off_reply_voice>("turn_off_reply_voice", Mode::Sync, true),
    route<update_settings, SettingsArg<"settings">>("update_settings", Mode::Sync, true),
    // Captures: running, answering, cropping, undoing; kept audio; the transcript history; the widget.
    route<answer_clarifications, AnswerPairsArg<"answers">>("answer_clarifications", Mode::Async, true),
    route<apply_crop, Text<"mode">, OptNumber<"x">, OptNumber<"y">, OptNumber<"w">, OptNumber<"h">>("apply_crop",
                                                                                                Mode::Async, true),
    route<audio_retention_stats>("audio_retention_stats", Mode::Sync, true),
    route<cancel_answer_recording>("cancel_answer_recording", Mode::Sync, true),
    route<cancel_capture>("cancel_capture", Mode::Sync, true),
    route<cancel_plan>("cancel_plan", Mode::Async, true),
    route<capture_history_status>("capture_history_status", Mode::Sync, true),
    route<capture_text, Text<"text">>("capture_text", Mode::Async, true),
    route<confirm_capture>("confirm_capture", Mode::Sync, true),
    route<confirm_plan>("confirm_plan", Mode::Async, true),
    route<delete_all_capture_audio>("delete_all_capture_audio", Mode::Inline, true),
    route<delete_capture, Text<"captureId">>("delete_capture", Mode::Async, true),
    route<delete_capture_audio, Text<"captureId">>("delete_capture_audio", Mode::Sync, true),
    route<discard_pending_capture, Text<"captureId">>("discard_pending_capture", Mode::Sync, true),
    route<dismiss_widget>("dismiss_widget", Mode::Sync, true),
    route<edit_capture_transcript, Text<"captureId">, Text<"text">>("edit_capture_transcript", Mode::Sync, true),
    route<export_capture_audio, Text<"captureId">, Text<"path">>("export_capture_audio", Mode::Sync, true),
    route<finish_answer_recording>("finish_answer_recording", Mode::Async, true),
    route<follow_up_now>("follow_up_now", Mode::Sync, true),
    route<get_capture_audio, Text<"captureId">>("get_capture_audio", Mode::Sync, true),
    route<get_pending_capture_recovery>("get_pending_capture_recovery", Mode::Sync, true),
    route<list_captures, OptInt<"limit">>("list_captures", Mode::Sync, true),
    route<list_pending_capture_recoveries>("list_pending_capture_recoveries", Mode::Inline, true),
    route<replan_with_agents, OptSpokenReplanArg<"spoken">>("replan_with_agents", Mode::Async, true),
    route<rerun_capture_ai, Text<"captureId">>("rerun_capture_ai", Mode::Async, true),
    route<resend_widget_state>("resend_widget_state", Mode::Sync, true),
    route<resize_widget_fit, Number<"height">, Bool<"wide">>("resize_widget_fit", Mode::Sync, true),
    route<retry_capture_history_sync>("retry_capture_history_sync", Mode::Async, true),
    route<retry_capture_transcript, Text<"captureId">>("retry_capture_transcript", Mode::Async, true),
    route<retry_pending_capture, Text<"captureId">>("retry_pending_capture", Mode::Async, true),
    route<speak_now>("speak_now", Mode::Inline, true),
    route<start_answer_recording>("start_answer_recording", Mode::Sync, true),
    route<start_capture_now>("start_capture_now", Mode::Sync, true),
    route<take_voice_notice>("take_voice_notice", Mode::Sync, true),
    route<undo_capture, Text<"captureId">>("undo_capture", Mode::Sync, true),
    // Tasks and what hangs off them: comments, occurrences, links, the calendar event, images, uploads.
    route<abandon_upload, Text<"attachmentId">>("abandon_upload", Mode::Sync, true),
    route<add_comment, Text<"taskId">, Text<"body">>("add_comment", Mode::Sync, true),
    route<add_task_images, Text<"taskId">, TextList<"paths">>("add_task_images", Mode::Async, true),
    route<adopt_orphaned_image, Text<"id">, Text<"taskId">>("adopt_orphaned_image", Mode::Sync, true),
    route<delete_comment, Text<"commentId">>("delete_comment", Mode::Sync, true),
    route<delete_task, Text<"taskId">>("delete_task", Mode::Sync, true),
    route<delete_task_image, Text<"id">>("delete_task_image", Mode::Sync, true),
    route<enhance_task, Text<"taskId">>("enhance_task", Mode::Async, true),
    route<fetch_task_image, Text<"id">>("fetch_task_image", Mode::Async, true),
    quick(route<get_task, Text<"taskId">>("get_task", Mode::Async, true)),
    route<get_task_image, Text<"id">, OptU32<"max">>("get_task_image", Mode::Async, true),
    route<list_comments, Text<"taskId">>("list_comments", Mode::Sync, true),
    route<list_occurrences, Text<"taskId">>("list_occurrences", Mode::Sync, true),
    route<list_orphaned_images>("list_orphaned_images", Mode::Sync, true),
    route<list_stuck_uploads>("list_stuck_uploads", Mode::Sync, true),
    quick(route<list_task_changes, OptText<"projectId">, OptText<"since">, OptInt<"first">, OptText<"after">,
                OptInt<"limit">>("list_task_changes", Mode::Async, true)),
    route<list_task_images, Text<"taskId">>("list_task_images", Mode::Sync, true),
    quick(route<list_task_links, Text<"taskId">>("list_task_links", Mode::Async, true)),
    quick(route<list_tasks, OptText<"projectId">>("list_tasks", Mode::Async, true)),
    route<make_repeating, Text<"taskId">, Text<"repeat">>("make_repeating", Mode::Sync, true),
    route<move_task, Text<"taskId">, Text<"projectId">>("move_task", Mode::Sync, true),
    route<open_task_location, Text<"taskId">>("open_task_location", Mode::Sync, true),
    route<remove_task_link, Text<"linkId">>("remove_task_link", Mode::Sync, true),
    route<rename_task, Text<"taskId">, Text<"title">>("rename_task", Mode::Sync, true),
    route<research_task, Text<"taskId">>("research_task", Mode::Async, true),
    route<retry_upload, Text<"attachmentId">>("retry_upload", Mode::Sync, true),
    route<set_task_details, Text<"taskId">, OptText<"details">>("set_task_details", Mode::Sync, true),
    route<set_task_due, Text<"taskId">, OptText<"dueDate">, OptText<"dueTime">>("set_task_due", Mode::Sync, true),
    route<set_task_estimate, Text<"taskId">, OptInt<"minutes">>("set_task_estimate", Mode::Sync, true),
    route<set_task_origin, Text<"taskId">, Text<"origin">>("set_task_origin", Mode::Sync, true),
    route<set_task_priority, Text<"taskId">, Text<"priority">>("set_task_priority", Mode::Sync, true),
    route<set_task_reminder, Text<"taskId">, Text<"offset">>("set_task_reminder", Mode::Sync, true),
    route<set_task_status, Text<"taskId">, Text<"status">>("set_task_status", Mode::Sync, true),
    route<stop_repeating, Text<"taskId">>("stop_repeating", Mode::Sync, true),
    route<task_calendar_link, Text<"taskId">>("task_calendar_link", Mode::Sync, true),
    route<task_location, Text<"taskId">>("task_location", Mode::Sync, true),
    // Projects, folders, spoken aliases, rename clashes, set-aside changes; to-do lists; the day's plan chat.
    route<add_project_alias, Text<"label">, Text<"projectId">>("add_project_alias", Mode::Sync, true),
    route<cancel_plan_dictation>("cancel_plan_dictation", Mode::Sync, true),
    route<create_folder, Text<"name">>("create_folder", Mode::Sync, true),
    route<delete_folder, Text<"folderId">>("delete_folder", Mode::Sync, true),
    route<delete_project, Text<"projectId">>("delete_project", Mode::Sync, true),
    route<delete_project_alias, Text<"label">>("delete_project_alias", Mode::Sync, true),
    route<dismiss_project_rename, Text<"projectId">>("dismiss_project_rename", Mode::Sync, true),
    route<dismiss_local_delete_note, Text<"projectId">>("dismiss_local_delete", Mode::Sync, true),
    route<fill_project_origins, Text<"projectId">, Text<"origin">>("fill_project_origins", Mode::Sync, true),
    route<finish_plan_dictation>("finish_plan_dictation", Mode::Async, true),
    route<list_blocked_project_changes>("list_blocked_project_changes", Mode::Sync, true),
    quick(route<list_folders>("list_folders", Mode::Async, true)),
    route<list_local_delete_notes>("list_local_deletes", Mode::Sync, true),
    route<list_project_renames>("list_project_renames", Mode::Sync, true),
    quick(route<list_projects>("list_projects", Mode::Async, true)),
    route<move_folder, Text<"folderId">, Int<"direction">>("move_folder", Mode::Sync, true),
    route<move_project, Text<"projectId">, Int<"direction">>("move_project", Mode::Sync, true),
    route<place_project, Text<"projectId">, OptText<"folderId">, OptText<"before">>("place_project", Mode::Sync, true),
    route<plan_clear>("plan_clear", Mode::Sync, true),
    route<plan_messages>("plan_messages", Mode::Sync, true),
    route<plan_send, Text<"text">, OptBool<"includeAgents">>("plan_send", Mode::Async, true),
    route<project_aliases>("project_aliases", Mode::Sync, true),
    route<rename_folder, Text<"folderId">, Text<"name">>("rename_folder", Mode::Sync, true),
    route<rename_project, Text<"projectId">, Text<"name">>("rename_project", Mode::Sync, true),
    route<set_folder_archived, Text<"folderId">, Bool<"archived">>("set_folder_archived", Mode::Sync, true),
    route<set_folder_collapsed, Text<"folderId">, Bool<"collapsed">>("set_folder_collapsed", Mode::Inline, true),
    route<set_project_ai_excluded, Text<"projectId">, Bool<"excluded">>("set_project_ai_excluded", Mode::Sync, true),
    route<set_project_archived, Text<"projectId">, Bool<"archived">>("set_project_archived", Mode::Sync, true),
    route<set_project_folder, Text<"projectId">, OptText<"folderId">>("set_project_folder", Mode::Inline, true),
    route<set_project_tasks_origin, Text<"projectId">, Text<"origin">>("set_project_tasks_origin", Mode::Sync, true),
    route<start_plan_dictation>("start_plan_dictation", Mode::Async, true),
    route<todo_add_entry, Text<"listId">, Text<"body">>("todo_add_entry", Mode::Sync, true),
    route<todo_create_list, Text<"name">>("todo_create_list", Mode::Sync, true),
    route<todo_delete_list, Text<"listId">>("todo_delete_list", Mode::Sync, true),
    route<todo_entries, Text<"listId">>("todo_entries", Mode::Sync, true),
    route<todo_lists>("todo_lists", Mode::Sync, true),
    route<todo_promote_entry, Text<"entryId">, Text<"project">>("todo_promote_entry", Mode::Sync, true),
    route<todo_remove_entry, Text<"entryId">>("todo_remove_entry", Mode::Sync, true),
    route<todo_rename_list, Text<"listId">, Text<"name">>("todo_rename_list", Mode::Sync, true),
    route<todo_set_done, Text<"entryId">, Bool<"done">>("todo_set_done", Mode::Sync, true),
    // Sync of shared projects and transcripts; rules; learned spellings and the dictionary.
    route<delete_dictionary, Text<"id">>("delete_dictionary", Mode::Sync, true),
    route<discard_unapplied_change, Text<"opId">>("discard_unapplied_change", Mode::Sync, true),
    route<export_blocked_project_changes>("export_blocked_project_changes", Mode::Async, true),
    route<forget_learned_spelling, Text<"id">, OptText<"ownerUid">>("forget_learned_spelling", Mode::Inline, true),
    route<import_local_captures, OptTextList<"captureIds">>("import_local_captures", Mode::Sync, true),
    route<list_dictionary>("list_dictionary", Mode::Sync, true),
    route<list_learned_spellings, OptText<"ownerUid">>("list_learned_spellings", Mode::Sync, true),
    quick(route<list_unapplied_changes>("list_unapplied_changes", Mode::Async, true)),
    quick(route<list_unsendable_changes>("list_unsendable_changes", Mode::Async, true)),
    route<record_task_title_correction, Text<"taskId">, Text<"beforeTitle">, Text<"afterTitle">, OptText<"ownerUid">>(
        "record_task_title_correction", Mode::Inline, true),
    route<retry_learned_spelling_sync, OptText<"ownerUid">>("retry_learned_spelling_sync", Mode::Async, true),
    route<retry_unapplied_change, Text<"opId">>("retry_unapplied_change", Mode::Async, true),
    route<rules_discard_conflict, Text<"owner">, Text<"opId">>("rules_discard_conflict", Mode::Async, true),
    route<rules_mutate, Text<"owner">, MutationArg<"mutation">>("rules_mutate", Mode::Async, true),
    route<rules_snapshot>("rules_snapshot", Mode::Async, true),
    route<rules_sync, Text<"owner">>("rules_sync", Mode::Async, true),
    route<sync_log_stats, Text<"projectId">>("sync_log_stats", Mode::Async, true),
    route<upsert_dictionary, Text<"heard">, OptText<"written">>("upsert_dictionary", Mode::Sync, true),
    // Integrations (calendar, chat, coding assistants), diagnostics, feedback, updates.
    route<calendar_events_on, Text<"date">>("calendar_events_on", Mode::Async, true),
    route<claude_mod_install>("claude_mod_install", Mode::Async, true),
    route<claude_mod_status>("claude_mod_status", Mode::Async, true),
    route<claude_mod_update>("claude_mod_update", Mode::Async, true),
    route<delete_calendar_event, Text<"eventId">, OptText<"taskId">>("delete_calendar_event", Mode::Async, true),
    route<feedback_get, Text<"ownerUid">, Text<"requestId">>("feedback_get", Mode::Async, true),
    route<feedback_identity>("feedback_identity", Mode::Async),
    route<feedback_list, Text<"ownerUid">>("feedback_list", Mode::Async, true),
    route<feedback_submit, Text<"ownerUid">, JsonArg<"payload">>("feedback_submit", Mode::Async, true),
    route<gcal_connect>("gcal_connect", Mode::Async, true),
    route<gcal_disconnect>("gcal_disconnect", Mode::Sync, true),
    route<gcal_status>("gcal_status", Mode::Sync, true),
    route<gh_status>("gh_status", Mode::Async, true),
    route<install_update>("install_update", Mode::Async, true),
    route<mcp_endpoint>("mcp_endpoint", Mode::Sync, true),
    route<mcp_install_into, Text<"harness">>("mcp_install_into", Mode::Sync, true),
    route<mcp_mint_key>("mcp_mint_key", Mode::Async, true),
    route<mcp_remove_from, Text<"harness">>("mcp_remove_from", Mode::Sync, true),
    route<mcp_revoke_keys>("mcp_revoke_keys", Mode::Async, true),
    route<mcp_status>("mcp_status", Mode::Sync),
    route<slack_connect, Text<"token">>("slack_connect", Mode::Async, true),
    route<slack_connect_oauth>("slack_connect_oauth", Mode::Async, true),
    route<slack_disconnect>("slack_disconnect", Mode::Sync, true),
    route<slack_status>("slack_status", Mode::Sync, true),
    route<update_status>("update_status", Mode::Async, true),
    // Accounts and sharing.
    route<accept_invite, Text<"link">>("accept_invite", Mode::Async, true),
    route<export_account_to, Text<"path">>("export_account_to", Mode::Async, true),
    route<firebase_sign_in>("firebase_sign_in", Mode::Async, true),
    route<firebase_sign_out>("firebase_sign_out", Mode::Sync, true),
    route<firebase_status>("firebase_status", Mode::Sync),
    route<folder_shares_on_drop, Text<"folderId">, Text<"projectId">>("folder_shares_on_drop", Mode::Sync, true),
    route<forget_invite, Text<"inviteId">>("forget_invite", Mode::Sync, true),
    route<invite_delivery, Text<"projectId">, Text<"token">>("invite_delivery", Mode::Async, true),
    route<invite_link, Text<"inviteId">>("invite_link", Mode::Sync, true),
    route<invite_to_project, Text<"projectId">, Text<"projectName">, Text<"email">, Text<"role">>("invite_to_project",
                                                                                            Mode::Async, true),
    route<list_members, Text<"projectId">>("list_members", Mode::Async, true),
    route<open_account_page>("open_account_page", Mode::Sync, true),
    route<open_invite_email, Text<"inviteId">>("open_invite_email", Mode::Sync, true),
    route<remove_member, Text<"projectId">, Text<"userId">>("remove_member", Mode::Async, true),
    route<revoke_invite, Text<"projectId">, Text<"email">>("revoke_invite", Mode::Async, true),
    route<share_folder, Text<"folderId">>("share_folder", Mode::Sync, true),
    route<share_project, Text<"projectId">>("share_project", Mode::Sync, true),
    route<share_status, Text<"projectId">>("share_status", Mode::Async, true)
});

// Counts the routes of one mode during compilation, for the assertion on the totals further down.
// The order of the entries does not matter to it, and a mode that no route uses gives 0 rather
// than an error.
constexpr std::size_t count_mode(Mode mode) {
  std::size_t n = 0;
  // The comparison binds tighter than the conditional, so a route adds 1 when its mode matches and
  // 0 when it does not. For Mode::Inline nine routes match, touched and app_info among them, and
  // the other 188 leave n as it is.
  for (const Route& r : kProgramRoutes) n += r.mode == mode ? 1 : 0;
  return n;
}

// Names are lower-case ASCII letters and underscores, distinct, within the
// length gate, and never 25 or 29 bytes long.
constexpr bool names_well_formed() {
  // Stops at the first name that breaks a rule and returns a bare false. The failed assertion
  // therefore does not say which name or which rule it was, so look first at the entry that was
  // last added or renamed.
  for (std::size_t i = 0; i < kProgramRoutes.size(); ++i) {
    // The size tested below is in bytes. The letter check further down admits only ASCII, so for a
    // name that passes, bytes and characters are the same count.
    std::string_view name = kProgramRoutes[i].name;
    // Both limits are themselves allowed lengths. The shortest name in the table is "touched" with
    // 7 bytes and the longest is "list_pending_capture_recoveries" with 31, so kShortest cannot
    // rise above 7 and kLongest cannot fall below 31 while those commands keep their names.
    if (name.size() < RouteTable::kShortest || name.size() > RouteTable::kLongest) return false;
    // These two lengths lie inside the allowed range but are barred, because the table's tests
    // expect a lookup of any 25- or 29-byte name to miss. It is easy to run into:
    // "retry_capture_transcript" has 24 bytes, so a plural form with one more "s" would have 25
    // and stop the build. "list_blocked_project_changes" has 28, so one more letter there would
    // make 29. Pick a shorter or longer name in such a case.
    if (name.size() == 25 || name.size() == 29) return false;
    // Checks every byte, so a stray character in the middle or at the end of a name is caught as
    // well as one at the start.
    for (char c : name) {
      // Digits, capitals, hyphens and spaces all fail here. So do ':' and '|', which means no
      // route can ever have a name like "plugin:window|show", and the commands handed to the shell
      // cannot collide with an entry of this table.
      if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    // Compares neighbours only, so it finds a duplicate because sorting by name puts equal names
    // side by side; on an unsorted array two equal names far apart would pass. The i > 0 test must
    // come first: at i = 0 the index i - 1 would wrap round to the largest std::size_t and read
    // outside the array, which is not allowed in a constant expression.
    if (i > 0 && kProgramRoutes[i - 1].name == name) return false;
  }
  // Reached only when no name broke a rule. An empty table would get here too, which is why the
  // size is asserted separately.
  return true;
}

// Pins the number of commands, so an entry that is lost or added unnoticed, in a merge for
// instance, stops the build. A deliberate change has to update this figure, one of the mode counts
// below and the name lists in the tests, since those spell out the same commands.
static_assert(kProgramRoutes.size() == 197);
// The three counts add up to the table size, 67 + 9 + 121 = 197, so no route carries a mode
// outside these three. Moving one command from Sync to Async keeps the size but gives 68 and 120,
// so the build fails until both figures are changed on purpose. The tests repeat the totals and
// also list the Async and Inline names, which catches two commands swapping modes, something the
// counts alone would miss.
static_assert(count_mode(Mode::Async) == 67 && count_mode(Mode::Inline) == 9 && count_mode(Mode::Sync) == 121);
// Makes the naming rules a condition of building at all, so the lookup never has to cope at run
// time with a name that is too long, doubled or of a barred length.
static_assert(names_well_formed());

// Works like count_mode but on the quick flag, which is separate from the mode: a route wrapped in
// quick() is still counted under the mode it was declared with.
constexpr std::size_t count_quick() {
  std::size_t n = 0;
  // The flag is read straight from the finished entry, so a route counts only if the table really
  // carries the mark after sorting.
  for (const Route& r : kProgramRoutes) n += r.quick ? 1 : 0;
  return n;
}
// The eight are get_task, list_task_changes, list_task_links, list_tasks, list_folders,
// list_projects, list_unapplied_changes and list_unsendable_changes, and all of them are Async.
// Dropping or adding a quick() wrapper changes neither the table size nor the mode counts, so this
// is the only assertion here that notices it.
static_assert(count_quick() == 8);

// Being constexpr, the table is complete before any code runs and needs no filling at start-up.
// The array it is built from has static storage as well, so it lives as long as the table does.
constexpr RouteTable kProgramTable{kProgramRoutes};

}  // namespace

// The table has internal linkage, so other source files reach it through this function. The
// reference names the same constant on each call and stays good for the whole run, even when asked
// for during the start-up of other globals. Pointers to its routes can be kept too: the tests
// compare the address that find() returns with the entry met while walking routes().
const RouteTable& program_routes() { return kProgramTable; }

}  // namespace vantu::ipc
