/*
 * Decides whether an answer that sets a reminder has picked a task the user may not have meant,
 * and if so turns that answer into a question. The guard first honours an earlier reply to this
 * question, then lets through anything that is not one plain reminder request on known tasks.
 * After that it compares the words of the request with the task titles in the window, and with
 * project names where titles do not settle it. It asks when the tasks still in play do not come
 * down to the chosen one. The policy's word lists keep common words from counting as a subject.
 */
#include "core/language/reminder_ambiguity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/store/action_json.h"
#include "core/language/guard_phrases.h"
#include "core/language/reminders_correction_patterns.h"
#include "shared/capture_words.h"
#include "shared/base/json.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::reminder_ambiguity {

namespace {

using prompt::LlmResponse;
using store::Action;

// The policy file as it is held in the program, CR LF line ends included.
constexpr std::string_view kPolicyText =
    "{\r\n"
    "  \"waiting_summary\": \"Waiting for you to choose a task for the reminder.\",\r\n"
    "  \"request_noise\": [\"a\",\"an\",\"the\",\"and\",\"for\",\"with\",\"from\",\"that\",\"this\","
    "\"these\",\"those\",\"into\",\"onto\",\"about\",\"over\",\"under\",\"after\",\"before\",\"task\","
    "\"tasks\",\"get\",\"set\",\"add\",\"put\",\"new\",\"one\",\"some\",\"then\",\"them\",\"they\","
    "\"your\",\"our\",\"its\",\"his\",\"her\",\"him\",\"out\",\"off\",\"all\",\"any\",\"not\",\"but\","
    "\"you\",\"are\",\"was\",\"were\",\"will\",\"can\",\"could\",\"would\",\"should\",\"need\",\"needs\","
    "\"please\",\"also\",\"again\",\"today\",\"tomorrow\",\"week\",\"next\",\"now\",\"just\",\"thing\","
    "\"things\",\"have\",\"has\",\"had\",\"been\",\"what\",\"when\",\"where\",\"which\",\"who\",\"how\","
    "\"why\",\"let\",\"lets\",\"help\",\"want\",\"me\",\"i\",\"my\",\"to\",\"at\",\"on\",\"in\",\"up\","
    "\"of\",\"is\",\"it\",\"be\",\"no\",\"minute\",\"minutes\",\"hour\",\"hours\",\"day\",\"days\","
    "\"am\",\"pm\",\"morning\",\"afternoon\",\"evening\",\"tonight\",\"noon\",\"midnight\",\"ahead\","
    "\"remind\",\"reminder\",\"reminders\",\"warning\",\"warnings\",\"nudge\",\"heads\",\"give\","
    "\"turn\",\"cancel\",\"remove\",\"disable\",\"enable\",\"change\",\"update\",\"instead\",\"needed\","
    "\"five\",\"fifteen\",\"thirty\",\"half\",\"two\",\"three\",\"four\",\"ten\",\"twenty\",\"forty\","
    "\"sixty\",\"use\",\"yes\"],\r\n"
    "  \"subject_noise\": [\"call\",\"make\",\"take\",\"check\",\"fix\",\"finish\",\"done\",\"mark\","
    "\"move\",\"work\",\"start\",\"stop\",\"send\",\"look\",\"see\",\"find\",\"know\",\"think\",\"come\","
    "\"back\",\"follow\",\"review\",\"write\",\"read\",\"open\",\"close\",\"create\",\"design\",\"test\","
    "\"prepare\"]\r\n"
    "}\r\n";

// Reads the built-in policy text into a Policy. There is no fallback: if the text does not parse,
// the message goes to stderr and the process aborts, so an edit to the text must keep it valid
// JSON with these three fields.
Policy read_policy_or_stop() {
  static const json::Field<Policy> fields[] = {
      json::field("waiting_summary", &Policy::waiting_summary, json::read_string),
      json::field("request_noise", &Policy::request_noise, json::read_string_list),
      json::field("subject_noise", &Policy::subject_noise, json::read_string_list),
  };
  auto read = json::read_record_text<Policy>(kPolicyText, fields, {"struct Policy", "struct Policy with 3 elements"});
  if (!read) {
    std::fputs(fmt::format("reminder ambiguity policy must parse: {}\n", read.error()).c_str(), stderr);
    std::abort();
  }
  return std::move(*read);
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Serves both as the option shown to the user and as a form recognised in the reply by
// tasks_named_by, so the two stay in step when the format changes.
std::string label_of(const WindowTask& task) { return fmt::format("{} — {}", task.title, task.project); }

std::string joined(std::span<const std::string> words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The key of one piece: outer characters that are neither letters nor digits
// cut off, then lower-cased, a final possessive dropped and folded.
std::string piece_key(std::string_view piece) {
  // next_code_point moves the index it is given, so it works on a copy; `start` follows only when
  // the character is to be cut. The loop from the end does the same with prev_code_point.
  std::size_t start = 0;
  while (start < piece.size()) {
    std::size_t next = start;
    if (unicode::is_alphanumeric(unicode::next_code_point(piece, next))) break;
    start = next;
  }
  std::size_t end = piece.size();
  while (end > start) {
    std::size_t before = end;
    if (unicode::is_alphanumeric(unicode::prev_code_point(piece, before))) break;
    end = before;
  }
  return capture_words::word_key(piece.substr(start, end - start));
}

// True for an empty word list, so a filter without words lets every task through.
bool has_every_word(std::span<const std::string> keys, std::span<const std::string> words) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) { return has_word_form(keys, word); });
}

bool all_ids_equal(std::span<const std::string_view> ids, std::string_view id) {
  return std::all_of(ids.begin(), ids.end(), [&](std::string_view each) { return each == id; });
}

// The reminder request is plain: it starts with a request phrase, speaks of
// a reminder, and names no second subject or standing rule.
bool is_single_reminder_request(std::string_view transcript) {
  // Anchored at the start, hence the trimmed transcript below; the other two patterns may match
  // anywhere.
  static const regex::Regex reminder_request(
      R"((?i)^(please\s+)?((can|could|would)\s+you\s+)?(please\s+)?(remind\s+me|nudge\s+me|give\s+me|i\s+(want|need|would\s+like)|no\s+reminder\s+needed|set\b|add\b|create\b|change\b|update\b|adjust\b|cancel\b|remove\b|disable\b|enable\b|turn\s+(off|on)\b))");
  static const regex::Regex reminder_word(R"((?i)\b(remind|reminders?|nudge|warning|heads\s+up)\b)");
  // A hit here turns the request down. "Set a reminder for the report" passes all three tests,
  // while "Remind me to send the report" fails on "remind me to".
  static const regex::Regex several_subjects(
      R"((?i)\b(both|all|each|every|always|whenever|future|rules?|and|also|quoted?|clipboard|copied|example|says|said)\b|\bfrom\s+now\s+on\b|\b(two|three|several)\s+(tasks?|reminders?)\b|\b(add|create|record)\s+(a\s+|new\s+|another\s+)?task\b|\bremind\s+me\s+to\b|[;\n])");
  return reminder_request.is_match(unicode::trim(transcript)) && reminder_word.is_match(transcript) &&
         !several_subjects.is_match(transcript);
}

// The ids of the answer's reminders when the answer is reminders on window
// tasks, named by id, with at most due-date and due-time updates of those
// tasks; none otherwise.
std::optional<std::vector<std::string_view>> reminder_ids(const LlmResponse& answer,
                                                          std::span<const WindowTask> window) {
  // The reminders are gathered in a first pass, so that an update may stand before the reminder it
  // belongs to. The views point into the answer's actions and end with them.
  std::vector<std::string_view> ids;
  for (const auto& action : answer.actions) {
    const auto* reminder = action.get_if<Action::SetReminder>();
    if (reminder == nullptr) continue;
    if (reminder->task_id.empty()) return std::nullopt;
    // A reminder that also carries a title is not purely named by id, so the guard leaves such an
    // answer alone.
    if (reminder->task_title && !unicode::trim(*reminder->task_title).empty()) return std::nullopt;
    bool known =
        std::any_of(window.begin(), window.end(), [&](const WindowTask& t) { return t.id == reminder->task_id; });
    // This check is what lets the guard use the result of window_task without testing it for null.
    if (!known) return std::nullopt;
    ids.push_back(reminder->task_id);
  }
  // Callers can count on at least one id, which matters because all_ids_equal is true for an empty
  // list.
  if (ids.empty()) return std::nullopt;
  for (const auto& action : answer.actions) {
    if (action.is<Action::SetReminder>()) continue;
    const auto* update = action.get_if<Action::UpdateTask>();
    if (update == nullptr || std::find(ids.begin(), ids.end(), update->task_id) == ids.end()) return std::nullopt;
    // An update may accompany a reminder just as long as it touches nothing beyond the due date
    // and time.
    if (reminders::correction::changes_more_than_due(store::action_to_value(action))) return std::nullopt;
  }
  return ids;
}

// The pointer refers to the caller's window and is null when no task has the id.
const WindowTask* window_task(std::span<const WindowTask> window, std::string_view id) {
  auto it = std::find_if(window.begin(), window.end(), [&](const WindowTask& t) { return t.id == id; });
  return it == window.end() ? nullptr : &*it;
}

// The window tasks that one answer names by id, title or option label.
std::vector<const WindowTask*> tasks_named_by(std::string_view source, std::span<const WindowTask> window) {
  // Ids must match exactly after trimming, while titles and labels are compared folded. Several
  // tasks can share a title, so the caller has to look at how many come back.
  std::string_view trimmed = unicode::trim(source);
  std::string key = capture_words::fold_key(trimmed);
  std::vector<const WindowTask*> named;
  for (const auto& task : window) {
    if (task.id == trimmed || capture_words::fold_key(task.title) == key ||
        capture_words::fold_key(label_of(task)) == key) {
      named.push_back(&task);
    }
  }
  return named;
}

}  // namespace

const Policy& policy() {
  // Built on the first call and kept for the rest of the run.
  static const Policy held = read_policy_or_stop();
  return held;
}

// Gives distinct keys in order of first appearance. A piece with "-" or "/" adds its whole key and
// then its parts: "either/or" also yields "either" and "or".
std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> keys;
  auto add = [&](std::string_view piece) {
    std::string key = piece_key(piece);
    if (!key.empty() && !contains(keys, key)) keys.push_back(std::move(key));
  };
  auto add_piece = [&](std::string_view piece) {
    add(piece);
    std::size_t start = 0;
    // Runs one step past the end so that the last part is added too. For a piece without a
    // separator that part is the whole piece again, and the check for duplicates drops it.
    for (std::size_t i = 0; i <= piece.size(); ++i) {
      if (i == piece.size() || piece[i] == '-' || piece[i] == '/') {
        add(piece.substr(start, i - start));
        start = i + 1;
      }
    }
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // Remembers where the character begins, since `pos` has moved past it by the time it is known
    // to be white space.
    std::size_t here = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      if (here > start) add_piece(text.substr(start, here - start));
      start = pos;
    }
  }
  if (start < text.size()) add_piece(text.substr(start));
  return keys;
}

// Expects a key from word_keys, as the noise lists are compared exactly. "2024" fails as all
// digits and "the" as request noise; "call" counts unless drop_subject_noise is set. Length is
// counted in characters, not bytes.
bool is_significant_word(std::string_view word, bool drop_subject_noise) {
  if (unicode::char_count(word) < 3) return false;
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  if (contains(policy().request_noise, word)) return false;
  return !drop_subject_noise || !contains(policy().subject_noise, word);
}

// Accepts the same word or its "ing" form in either direction, with a final "e" dropped: "call"
// meets "calling" and "write" meets "writing". Doubled letters are not handled, so "run" does not
// meet "running".
bool has_word_form(std::span<const std::string> words, std::string_view word) {
  std::string w(word);
  for (const std::string& e : words) {
    if (e == w || e == w + "ing" || w == e + "ing") return true;
    if (w.ends_with('e') && e == w.substr(0, w.size() - 1) + "ing") return true;
    if (e.ends_with('e') && w == e.substr(0, e.size() - 1) + "ing") return true;
  }
  return false;
}

bool project_is_named(std::string_view text, std::string_view project) {
  // The outer spaces let a name match at either end of the text and keep it to whole words: " in
  // home " is not found in " in homework ".
  std::string padded = fmt::format(" {} ", joined(word_keys(text)));
  std::string name = joined(word_keys(project));
  if (name.empty()) return false;
  for (std::string_view form : {" in {} ", " in the {} ", " under {} ", " from {} ", " {} project "}) {
    // The pattern comes from a loop variable, so fmt needs runtime() to accept it.
    if (padded.find(fmt::format(fmt::runtime(form), name)) != std::string::npos) return true;
  }
  return false;
}

// Replaces the actions and proposals with one question listing the given tasks. Clearing the
// actions ends any view into them, while the task pointers refer to the window and stay valid.
void reminder_subject_question(LlmResponse& answer, std::span<const WindowTask* const> tasks,
                               std::optional<std::string_view> language) {
  std::vector<std::string> options;
  for (const WindowTask* task : tasks) {
    std::string label = label_of(*task);
    // Tasks with the same title and project would look alike, so they share one option.
    if (!contains(options, label)) options.push_back(std::move(label));
  }
  std::string list_or(guard_phrases::phrase(language, "list_or"));
  std::string listed;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) listed += list_or;
    listed += options[i];
  }
  std::string question =
      guard_phrases::render_question(language, "reminder_prefix", "reminder_question", {{"options", listed}});
  // Added after the list is built, so the question's sentence names tasks and the skip choice
  // appears among the options alone.
  options.emplace_back(guard_phrases::phrase(language, "skip"));

  answer.actions.clear();
  answer.rule_proposals.clear();
  answer.clarifications.clear();
  answer.clarifications.push_back({std::string(kQuestionId), std::move(question), std::move(options)});
  answer.summary = policy().waiting_summary;
}

// Returns true when it has changed the answer and false when the answer stands. It rests on word
// overlap alone, so an answer it cannot judge is let through.
bool reminder_subject_guard(std::string_view transcript, LlmResponse& answer, std::span<const WindowTask> window,
                            std::span<const AnsweredPair> answered, std::optional<std::string_view> language) {
  // Only the last reminder-subject question counts.
  std::optional<std::string_view> reminder_answer;
  // Walks from the newest pair back. A skip ends the matter before the transcript is looked at,
  // and what the model proposed is dropped with it.
  for (auto it = answered.rbegin(); it != answered.rend(); ++it) {
    if (!guard_phrases::starts_with_prefix(it->first, "reminder_prefix")) continue;
    if (guard_phrases::is_skip_any_case(it->second)) {
      answer.actions.clear();
      answer.rule_proposals.clear();
      answer.clarifications.clear();
      answer.summary = std::string(kSkippedSummary);
      return true;
    }
    reminder_answer = it->second;
    break;
  }
  // An answer that already asks something, or does nothing, needs no further question.
  if (!answer.clarifications.empty() || answer.actions.empty()) return false;
  if (!is_single_reminder_request(transcript)) return false;
  auto ids = reminder_ids(answer, window);
  if (!ids) return false;

  // A reply to the reminder question outranks all other replies and is then used alone; without
  // one, every reply counts, newest first.
  std::vector<std::string_view> sources;
  if (reminder_answer) {
    sources.push_back(*reminder_answer);
  } else {
    for (auto it = answered.rbegin(); it != answered.rend(); ++it) sources.push_back(it->second);
  }

  // After this call `ids` points at cleared actions, so each use returns at once.
  auto ask = [&](std::span<const WindowTask* const> tasks) {
    reminder_subject_question(answer, tasks, language);
    return true;
  };

  // A reply that names exactly one task settles it. If all reminders are on that task the answer
  // stands; otherwise the question offers that task. A reply naming none or several tasks is
  // passed over here, but its words still count below.
  for (std::string_view source : sources) {
    std::vector<const WindowTask*> named = tasks_named_by(source, window);
    if (named.size() != 1) continue;
    if (all_ids_equal(*ids, named.front()->id)) return false;
    return ask(named);
  }

  std::string request = std::string(transcript) + " ";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) request += ' ';
    request += sources[i];
  }
  std::vector<std::string> request_words = word_keys(request);

  // Each reminder is checked by itself; `continue` means that this one gives no cause to ask.
  for (std::string_view id : *ids) {
    const WindowTask* target = window_task(window, id);
    std::vector<std::string> subject;
    // Keeps the title words that the request also uses. For "Write quarterly report" and a request
    // about "the report" that leaves "report", since "write" is subject noise.
    for (auto& key : word_keys(target->title)) {
      if (is_significant_word(key, true) && has_word_form(request_words, key)) subject.push_back(std::move(key));
    }
    if (subject.empty()) continue;

    // The target itself qualifies, as its title supplied the words. A single candidate is
    // therefore the target.
    std::vector<const WindowTask*> candidates;
    for (const auto& task : window) {
      if (has_every_word(word_keys(task.title), subject)) candidates.push_back(&task);
    }
    if (candidates.empty()) continue;

    // Here the question was asked before. Words such as "call" now count, and the project is
    // searched too, because a reply may rest on either. If the reply does not lead to the chosen
    // task alone, the full list of candidates is offered again.
    if (reminder_answer) {
      std::vector<std::string> answer_words;
      for (auto& key : word_keys(*reminder_answer)) {
        if (is_significant_word(key, false)) answer_words.push_back(std::move(key));
      }
      std::vector<const WindowTask*> narrowed;
      for (const WindowTask* task : candidates) {
        if (has_every_word(word_keys(fmt::format("{} {}", task->title, task->project)), answer_words)) {
          narrowed.push_back(task);
        }
      }
      if (narrowed.size() == 1 && all_ids_equal(*ids, narrowed.front()->id)) return false;
      return ask(candidates);
    }

    if (candidates.size() == 1) continue;
    // Tasks whose titles fold to the same key cannot be told apart by title, and no question is
    // asked for them.
    std::string first_title = capture_words::fold_key(candidates.front()->title);
    if (std::all_of(candidates.begin(), candidates.end(),
                    [&](const WindowTask* t) { return capture_words::fold_key(t->title) == first_title; })) {
      continue;
    }

    // Collects request words from all candidate titles, subject noise included. With "Budget
    // review" and "Budget draft" and a request for "the budget review", the subject is "budget"
    // but the shared words also hold "review", which rules out the draft.
    std::vector<std::string> shared;
    std::vector<std::string_view> named_projects;
    for (const WindowTask* task : candidates) {
      for (auto& key : word_keys(task->title)) {
        if (is_significant_word(key, false) && has_word_form(request_words, key)) shared.push_back(std::move(key));
      }
      if (project_is_named(request, task->project)) named_projects.push_back(task->project);
    }
    std::vector<const WindowTask*> narrowed;
    // A candidate must hold every shared word and, if the request names any candidate's project,
    // belong to one so named.
    for (const WindowTask* task : candidates) {
      if (!has_every_word(word_keys(task->title), shared)) continue;
      if (!named_projects.empty() &&
          std::find(named_projects.begin(), named_projects.end(), task->project) == named_projects.end()) {
        continue;
      }
      narrowed.push_back(task);
    }
    if (narrowed.size() == 1 && all_ids_equal(*ids, narrowed.front()->id)) continue;
    // When the filters contradict each other and leave nothing, the unfiltered candidates are
    // offered, so the question has at least one task to choose.
    return ask(narrowed.empty() ? candidates : narrowed);
  }
  return false;
}

}  // namespace vantu::reminder_ambiguity
