/*
 * Carries a transcript from raw words to the organizer. The account and the rules are fixed first,
 * then the words are corrected, the clipboard and code context gathered, and everything saved as a
 * recovery payload before the organizer gets it. The generation is tested again after slow steps,
 * and a superseded capture returns success without a message. A usable screenshot ends the call
 * early: the picture goes into context_slot and the payload into awaiting, while the widget shows
 * the crop state.
 */
#include "app/capture/commands/run_capture.h"

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "app/capture/commands/live_control.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/records/awaiting.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/context_clipboard.h"
#include "app/capture/run/context_screenshot.h"
#include "app/capture/run/control.h"
#include "app/capture/run/held_screenshot.h"
#include "app/capture/run/keep_failed.h"
#include "app/capture/run/widget_state.h"
#include "app/capture/run/word_tests.h"
#include "app/model/code_context.h"
#include "app/model/redact.h"
#include "app/model/request_route.h"
#include "app/rules/snapshot.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/base/ids.h"
#include "core/text/text.h"
#include "core/store/dictionary.h"
#include "shared/base/unicode.h"
#include "shared/capture_checks.h"

namespace vantu::pipeline {
namespace {

// Both fields stay empty when no folder matches. run_capture asks for one of the two at most,
// depending on whether the words ask for a review.
struct CodeContext {
  std::optional<std::string> excerpts;
  std::optional<std::string> history;
};

// The code project the transcript names, read off the asynchronous threads.
CodeContext read_code_context(const std::filesystem::path& root, const std::string& transcript, bool want_excerpts,
                              bool want_commits) {
  CodeContext out;
  auto folder = tools::find_project_folder(root, transcript);
  if (!folder) {
    logging::logger(kPipelineTarget)->info("codebase context: no project directory matched the transcript");
    return out;
  }
  // Redacted here, before the text can reach the payload, which is saved and then handed to the
  // organizer.
  if (want_excerpts) out.excerpts = redact::redact_secrets(tools::relevant_excerpts(*folder, transcript));
  if (want_commits) {
    // A folder without a readable history leaves the field empty and does not fail the capture.
    if (auto history = tools::github_history(*folder)) out.history = redact::redact_secrets(*history);
  }
  return out;
}

// The full image is kept for the crop; the smaller-purpose preview is what the widget is sent.
struct Screenshot {
  platform::RgbaImage image;
  std::string preview;  // JPEG as Base64
};
// Starts as a failure, so a result nobody filled in cannot pass for a picture.
struct ShotOutcome {
  std::expected<Screenshot, std::string> shot = std::unexpected(std::string());
};

}  // namespace

std::string apply_dictionary_corrections(const lib::AppHandle& app, std::string_view transcript) {
  // The lock is held inside this lambda alone, so the text work below runs without it.
  auto entries = [&] {
    auto db = app.state().store.lock();
    return store::list_dictionary(*db);
  }();
  std::vector<store::DictionaryEntry> list;
  if (entries) {
    list = std::move(*entries);
  } else {
    logging::logger(kPipelineTarget)
        ->warn("dictionary lookup failed (corrections skipped): {}", store::sqlite_error_message(entries.error()));
  }
  // Spoken times are rewritten before the dictionary is applied, so its entries are matched
  // against the rewritten text. The second trim removes white space a replacement may leave at
  // either end.
  std::string spoken = text::normalize_spoken_times(unicode::trim(transcript));
  std::string corrected = store::apply_dictionary(spoken, list);
  return std::string(unicode::trim(corrected));
}

std::expected<void, std::string> run_capture(CaptureInput input, std::chrono::steady_clock::time_point started,
                                             std::string_view transcript, const lib::AppHandle& app,
                                             std::uint64_t generation) {
  auto& state = app.state();
  if (!is_capture_current(state, generation)) return {};
  // The session is refreshed before the stamp is taken, so the stamp describes the refreshed
  // session. A caller that brings its own stamp skips both, and the check below tells whether that
  // account is still the current one.
  if (!input.account) net::refresh_ai_session(state, process_auth());
  AccountStamp account = input.account ? *input.account : auth_coordinator::take_stamp(process_auth());
  if (auto same = auth_coordinator::check_same_account(process_auth(), account); !same) return same;
  auto snapshot = rules::snapshot_for_capture(app);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // Checked again because the account may have changed while the rules were read; the payload
  // would then pair one account's stamp with another's rules.
  if (auto same = auth_coordinator::check_same_account(process_auth(), account); !same) return same;

  std::string corrected = apply_dictionary_corrections(app, transcript);
  // Tested before the widget is shown, so a capture dismissed in the meantime does not bring the
  // window back.
  if (!is_capture_current(state, generation)) return {};
  // The capture's first state brings the widget up: a typed capture starts
  // with it hidden, and what follows (a question, a plan to confirm, the
  // result's countdown) must never wait in a window nobody sees.
  lib::show_capture_widget(app);
  std::string kind = input.input_kind.value_or("typed");
  // A plan shows its preparing stage without the transcript; the other kinds show the corrected
  // words.
  if (kind == "plan") {
    emit_widget_state(app, "processing", json::Value{{"stage", "preparing"}, {"step", "reading"}});
  } else {
    emit_widget_state(app, "processing", json::Value{{"stage", "organizing"}, {"transcript", corrected}});
  }

  // One copy serves the whole call, so a settings change halfway cannot mix old and new choices.
  auto triage = state.settings.with([](const settings::Settings& s) { return s.triage; });
  std::optional<std::string> clip_text;
  std::optional<std::string> clip_image;
  // The clipboard is read only when the settings allow it, the words refer to pasted content and
  // the platform has one.
  if (triage.enabled && triage.clipboard && refers_to_pasted_content(corrected) && app.platform().clipboard) {
    auto clip = clipboard_ctx::capture_clipboard(*app.platform().clipboard);
    if (clip.clip_text) clip_text = redact::redact_secrets(*clip.clip_text);
    clip_image = std::move(clip.clip_image_png_b64);
  }
  // Chooses between commits and excerpts. With both settings on, a review request gets the commit
  // history and no excerpts, and any other request gets excerpts and no history.
  bool review = asks_to_review_list(corrected);
  CodeContext code;
  if (triage.enabled && (triage.codebase || triage.github) && triage.projects_root) {
    auto got = app.runtime().blocking.run(
        [root = std::filesystem::path(*triage.projects_root), words = corrected,
         excerpts = triage.codebase && !review, commits = triage.github && review] {
          return read_code_context(root, words, excerpts, commits);
        });
    // Code context is optional: a failed job is logged and the capture goes on with both fields
    // empty.
    if (got) {
      code = std::move(*got);
    } else {
      logging::logger(kPipelineTarget)->warn("codebase context task failed ({})", got.error());
      logging::logger(kPipelineTarget)->info("codebase context: no project directory matched the transcript");
    }
  }

  capture_recovery::Pending payload;
  // An id from the caller is kept, so the payload is filed under that same capture.
  payload.capture_id = input.capture_id.value_or(ids::new_ulid());
  payload.created_at = utc_now_rfc3339();
  payload.account = account;
  payload.input_kind = kind;
  // `corrected` is moved from here on; later steps must read payload.transcript, as the screenshot
  // test does.
  payload.transcript = std::move(corrected);
  payload.clip_text = std::move(clip_text);
  payload.clip_image_png_b64 = std::move(clip_image);
  payload.code_context = std::move(code.excerpts);
  payload.github_history = std::move(code.history);
  payload.answers = std::move(input.answers);
  payload.stt_ms = input.stt_ms;
  payload.stt_audio_seconds = input.stt_audio_seconds;
  payload.stt_cost_usd = input.stt_cost_usd;
  payload.gen = generation;
  payload.rules_snapshot = std::move(*snapshot);
  payload.include_agents = input.include_agents;
  payload.plan_only = input.plan_only;
  payload.started = started;
  payload.audio_wav = std::move(input.kept_audio);
  payload.daily_plan_day = std::move(input.daily_plan_day);

  // Saved before the screenshot and the organizer, so a failure in either leaves the words on
  // record. If the save itself fails, the capture stops here and keep_failed_capture supplies the
  // sentence to show.
  if (auto saved = capture_recovery::store_payload(app, payload); !saved) {
    return std::unexpected(capture_recovery::keep_failed_capture(app, std::move(payload), std::move(saved.error())));
  }

  if (triage.enabled && triage.screenshots && mentions_screen(payload.transcript) && app.platform().screen_capture) {
    // The job's own failure and the screenshot's are told apart: only the
    // latter lets the capture go on without a screenshot.
    auto got = app.runtime().blocking.run([screen = app.platform().screen_capture]() {
      ShotOutcome out;
      auto image = screenshot::capture_primary_display(*screen);
      if (!image) {
        out.shot = std::unexpected(std::move(image.error()));
        return out;
      }
      auto preview = screenshot::check_not_blank(*image, true, 900, 70);
      if (!preview) {
        out.shot = std::unexpected(std::move(preview.error()));
        return out;
      }
      out.shot = Screenshot{std::move(*image), std::move(*preview)};
      return out;
    });
    // The job itself failed, so the capture ends with that error; its payload has already been
    // saved.
    if (!got) return std::unexpected(std::move(got.error()));
    auto& shot = got->shot;
    if (!shot) {
      logging::logger(kPipelineTarget)->warn("intent screenshot failed ({}) - continuing without", shot.error());
      // The note travels with the payload, so the organizer step receives the reason no picture
      // came along.
      payload.notes.push_back("No screenshot: " + shot.error());
    } else {
      // Taking the picture takes time. Without this test a superseded capture would put its own
      // picture and payload into slots a newer one may be using.
      if (!is_capture_current(state, generation)) return {};
      auto preview = "data:image/jpeg;base64," + shot->preview;
      // Both slots are filled before the crop event goes out, so a reply to that event finds the
      // picture and the payload in place.
      state.context_slot.set(std::make_shared<HeldScreenshot>(HeldScreenshot{std::move(shot->image)}));
      state.awaiting.set(std::make_shared<AwaitingCapture>(AwaitingCapture{std::move(payload)}));
      set_widget_size_for_preview(app, 680, 520);
      emit_widget_state(app, "crop", json::Value{{"preview", std::move(preview)}});
      // Success here means waiting for the crop; the organizer has not run yet.
      return {};
    }
  }
  return run_organizer(std::move(payload), app);
}

}  // namespace vantu::pipeline
