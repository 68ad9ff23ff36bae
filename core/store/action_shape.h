// The one table of every action kind's and undo record's fields: JSON key,
// member, writing rule and what an absent value means. The writer and the
// readers both walk it, so the two can never disagree on order or keys.
// Private to the action JSON code.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "core/store/actions.h"
#include "shared/base/json.h"

namespace vantu::store::action_shape {

// How a field is written when it holds none (required fields always hold a value).
enum class Write { Always, Null, Omit };

// What an absent field means: json::Presence (Required; Optional: none or
// the empty text; OptionalByName: none in an object, required in an array).
using Need = json::Presence;

// One entry of a table. The member pointer lets the same entry serve for reading into an object
// and writing from it, and M carries the field's type to the code that handles it. The key is a
// view, so it must point at text that outlives the table, as the string literals below do.
template <class C, class M>
struct FieldRule {
  std::string_view key;
  M C::*member;
  Write write;
  Need need;
};

// For a field that has to be given in both forms. Always fits because a value that was read or
// built holds one.
template <class C, class M>
constexpr FieldRule<C, M> req(std::string_view key, M C::*member) {
  return {key, member, Write::Always, Need::Required};
}
// Optional, written as null when none.
template <class C, class M>
constexpr FieldRule<C, M> null(std::string_view key, M C::*member) {
  // Absent from an object or cut off the end of an array, the field reads as none. The writer
  // still shows the key, so its place stays visible.
  return {key, member, Write::Null, Need::Optional};
}
// Optional, left out when none.
template <class C, class M>
constexpr FieldRule<C, M> omit(std::string_view key, M C::*member) {
  // Reads exactly like null(); the difference is in the writing alone.
  return {key, member, Write::Omit, Need::Optional};
}
// Text that reads as empty when absent.
template <class C, class M>
constexpr FieldRule<C, M> empty_default(std::string_view key, M C::*member) {
  // Always, since the member is plain text and has no state for none. An explicit null is
  // therefore refused, while leaving the key out is fine.
  return {key, member, Write::Always, Need::Optional};
}
// An undo record's optional field: always written, required in the array form.
template <class C, class M>
constexpr FieldRule<C, M> record_opt(std::string_view key, M C::*member) {
  // OptionalByName makes position matter: an object may drop the key, but an array has to hold a
  // null there.
  return {key, member, Write::Null, Need::OptionalByName};
}

// Shape<T>: `name` (the variant or record name in errors) and `fields`.
template <class T>
struct Shape;

// True when Shape<T> declares is_record; the value is not looked at, so setting it to false would
// still count as a record. Action kinds must leave the member out. A type without a Shape simply
// gives false.
template <class T>
concept UndoRecord = requires {
  Shape<T>::is_record;
};

// ---- Undo records -----------------------------------------------------------

template <>
struct Shape<PrevTask> {
  static constexpr bool is_record = true;
  // Record names have no "Action::" in front, and they appear as written in messages such as
  // "expected struct PrevTask with 8 elements".
  static constexpr std::string_view name = "PrevTask";
  using R = PrevTask;
  // Order is part of the format, because arrays are read by position. The first seven entries are
  // needed in an array and repeat, using null(), is not, so arrays of seven and of eight both
  // read. Putting a record_opt entry behind repeat would make the seven-element form fail.
  static constexpr auto fields = std::tuple{
      record_opt("title", &R::title),       record_opt("details", &R::details),
      record_opt("priority", &R::priority), record_opt("due_date", &R::due_date),
      record_opt("due_time", &R::due_time), record_opt("project_id", &R::project_id),
      record_opt("status", &R::status),     null("repeat", &R::repeat),
  };
};

template <>
struct Shape<DeletedWith> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "DeletedWith";
  using R = DeletedWith;
  // Nothing here may be missing in either form. An empty object reports `attachments`, the first
  // entry.
  static constexpr auto fields = std::tuple{
      req("attachments", &R::attachments),
      req("links", &R::links),
      req("calendar_event", &R::calendar_event),
  };
};

template <>
struct Shape<Ticked> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "Ticked";
  using R = Ticked;
  // The two required entries have to be named even in an object. An array needs four elements, so
  // ["o","s",null] stops at index 3.
  static constexpr auto fields = std::tuple{
      req("occurrence_id", &R::occurrence_id),
      req("slot", &R::slot),
      record_opt("previous_done_at", &R::previous_done_at),
      record_opt("previous_due_date", &R::previous_due_date),
  };
};

template <>
struct Shape<PrevEstimate> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "PrevEstimate";
  // The optional value sits in a record of its own so that two cases stay apart: no record at all,
  // and a record whose value was none, written as "value": null. {} reads as the second case,
  // while [] is an error.
  static constexpr auto fields = std::tuple{record_opt("value", &PrevEstimate::value)};
};

template <>
struct Shape<PrevReminder> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "PrevReminder";
  // Follows the same rule as PrevEstimate: the record can be present and hold none.
  static constexpr auto fields = std::tuple{record_opt("value", &PrevReminder::value)};
};

template <>
struct Shape<PrevTodoList> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "PrevTodoList";
  // An object with just an id is refused for its missing name.
  static constexpr auto fields = std::tuple{req("id", &PrevTodoList::id), req("name", &PrevTodoList::name)};
};

template <>
struct Shape<AfterTick> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "AfterTick";
  // Both entries are optional by name, so {} reads, but an array needs two elements.
  static constexpr auto fields =
      std::tuple{record_opt("done_at", &AfterTick::done_at), record_opt("due_date", &AfterTick::due_date)};
};

// ---- Action kinds -----------------------------------------------------------

template <>
struct Shape<Action::CreateProject> {
  // The name includes "Action::" because it is printed as it stands after "struct variant" in
  // length errors.
  static constexpr std::string_view name = "Action::CreateProject";
  using A = Action::CreateProject;
  // The second entry may be cut off, so ["create_project","Home"] reads. When none, created_id is
  // written as null.
  static constexpr auto fields = std::tuple{req("name", &A::name), null("created_id", &A::created_id)};
};

template <>
struct Shape<Action::CreateTask> {
  static constexpr std::string_view name = "Action::CreateTask";
  using A = Action::CreateTask;
  // In an array estimate_minutes is the seventh value after the tag, so the unused optional fields
  // before it need nulls. The last two entries are left out of the output when they hold none.
  static constexpr auto fields = std::tuple{
      req("project", &A::project),
      req("title", &A::title),
      null("details", &A::details),
      null("priority", &A::priority),
      null("due_date", &A::due_date),
      null("due_time", &A::due_time),
      null("estimate_minutes", &A::estimate_minutes),
      omit("repeat", &A::repeat),
      omit("created_id", &A::created_id),
  };
};

template <>
struct Shape<Action::DeleteTask> {
  static constexpr std::string_view name = "Action::DeleteTask";
  using A = Action::DeleteTask;
  // previous and lost hold undo records with shapes of their own, and the reader applies those
  // rules inside them. With no record, their keys are not written.
  static constexpr auto fields = std::tuple{
      req("task_id", &A::task_id),    req("title", &A::title), null("project", &A::project),
      omit("previous", &A::previous), omit("lost", &A::lost),
  };
};

template <>
struct Shape<Action::CompleteTask> {
  static constexpr std::string_view name = "Action::CompleteTask";
  using A = Action::CompleteTask;
  // stopped_repeat is text and changed is a boolean, so an array that gives text in third place is
  // refused.
  static constexpr auto fields = std::tuple{req("task_id", &A::task_id), omit("stopped_repeat", &A::stopped_repeat),
                                            omit("changed", &A::changed)};
};

template <>
struct Shape<Action::TickOccurrence> {
  static constexpr std::string_view name = "Action::TickOccurrence";
  using A = Action::TickOccurrence;
  // ticked is read through Shape<Ticked>, including that record's stricter array form.
  static constexpr auto fields =
      std::tuple{req("task_id", &A::task_id), omit("ticked", &A::ticked), omit("after", &A::after)};
};

template <>
struct Shape<Action::CreateFolder> {
  static constexpr std::string_view name = "Action::CreateFolder";
  using A = Action::CreateFolder;
  static constexpr auto fields = std::tuple{req("name", &A::name), null("created_id", &A::created_id)};
};

template <>
struct Shape<Action::MoveProjectToFolder> {
  static constexpr std::string_view name = "Action::MoveProjectToFolder";
  using A = Action::MoveProjectToFolder;
  // folder keeps none and empty text apart, both of which can be read.
  static constexpr auto fields = std::tuple{req("project", &A::project), null("folder", &A::folder)};
};

template <>
struct Shape<Action::RenameProject> {
  static constexpr std::string_view name = "Action::RenameProject";
  using A = Action::RenameProject;
  // from comes ahead of to; swapping the entries would silently reverse renames given as arrays,
  // as both are text.
  static constexpr auto fields = std::tuple{req("from", &A::from), req("to", &A::to)};
};

template <>
struct Shape<Action::RenameFolder> {
  static constexpr std::string_view name = "Action::RenameFolder";
  using A = Action::RenameFolder;
  static constexpr auto fields = std::tuple{req("from", &A::from), req("to", &A::to)};
};

template <>
struct Shape<Action::DeleteFolder> {
  static constexpr std::string_view name = "Action::DeleteFolder";
  static constexpr auto fields = std::tuple{req("name", &Action::DeleteFolder::name)};
};

template <>
struct Shape<Action::AddDictionary> {
  static constexpr std::string_view name = "Action::AddDictionary";
  using A = Action::AddDictionary;
  // Arrays of one to six values read. The entries that may be cut off stand at the end, so a new
  // one belongs behind `after`, where older arrays keep their meaning.
  static constexpr auto fields =
      std::tuple{req("heard", &A::heard), null("written", &A::written), null("previous", &A::previous),
                 omit("created_id", &A::created_id), omit("entry_id", &A::entry_id), omit("after", &A::after)};
};

template <>
struct Shape<Action::RemoveDictionary> {
  static constexpr std::string_view name = "Action::RemoveDictionary";
  static constexpr auto fields = std::tuple{req("heard", &Action::RemoveDictionary::heard)};
};

template <>
struct Shape<Action::ArchiveProject> {
  static constexpr std::string_view name = "Action::ArchiveProject";
  using A = Action::ArchiveProject;
  static constexpr auto fields = std::tuple{req("name", &A::name), omit("changed", &A::changed)};
};

template <>
struct Shape<Action::UnarchiveProject> {
  static constexpr std::string_view name = "Action::UnarchiveProject";
  using A = Action::UnarchiveProject;
  static constexpr auto fields = std::tuple{req("name", &A::name), omit("changed", &A::changed)};
};

template <>
struct Shape<Action::ArchiveFolder> {
  static constexpr std::string_view name = "Action::ArchiveFolder";
  using A = Action::ArchiveFolder;
  // Has one entry more than UnarchiveFolder, which shows in the element count of its length
  // errors: 3 against 2.
  static constexpr auto fields = std::tuple{req("name", &A::name), omit("changed", &A::changed),
                                            omit("projects_archived", &A::projects_archived)};
};

template <>
struct Shape<Action::UnarchiveFolder> {
  static constexpr std::string_view name = "Action::UnarchiveFolder";
  using A = Action::UnarchiveFolder;
  static constexpr auto fields = std::tuple{req("name", &A::name), omit("changed", &A::changed)};
};

template <>
struct Shape<Action::SetEstimate> {
  static constexpr std::string_view name = "Action::SetEstimate";
  using A = Action::SetEstimate;
  // minutes is required and refuses null, so this action cannot express clearing an estimate by
  // leaving the number out.
  static constexpr auto fields =
      std::tuple{req("task_id", &A::task_id), req("minutes", &A::minutes), omit("previous", &A::previous),
                 omit("after", &A::after)};
};

template <>
struct Shape<Action::SetReminder> {
  static constexpr std::string_view name = "Action::SetReminder";
  using A = Action::SetReminder;
  // offset is required but stands third, so an array needs at least three values, and a shorter
  // one reports length 2. Objects may leave out both task fields.
  static constexpr auto fields = std::tuple{
      empty_default("task_id", &A::task_id),
      null("task_title", &A::task_title),
      req("offset", &A::offset),
      omit("previous", &A::previous),
      omit("after", &A::after),
  };
};

template <>
struct Shape<Action::ProposePlan> {
  static constexpr std::string_view name = "Action::ProposePlan";
  // The value is a sequence of texts: a single string is refused, as is a number among the lines.
  static constexpr auto fields = std::tuple{req("lines", &Action::ProposePlan::lines)};
};

template <>
struct Shape<Action::MoveMatching> {
  static constexpr std::string_view name = "Action::MoveMatching";
  using A = Action::MoveMatching;
  // about is a sequence and project is text, so the array form is
  // ["move_matching",["lunch"],"garden"].
  static constexpr auto fields = std::tuple{req("about", &A::about), req("project", &A::project)};
};

template <>
struct Shape<Action::LinkTasks> {
  static constexpr std::string_view name = "Action::LinkTasks";
  using A = Action::LinkTasks;
  // kind is the one required field and follows four optional ones. An array therefore needs a
  // value or null for each of the four before it, or it reports length 4.
  static constexpr auto fields = std::tuple{
      null("from_task_id", &A::from_task_id),
      null("from_title", &A::from_title),
      null("to_task_id", &A::to_task_id),
      null("to_title", &A::to_title),
      req("kind", &A::kind),
      omit("link_id", &A::link_id),
  };
};

template <>
struct Shape<Action::UnlinkTasks> {
  static constexpr std::string_view name = "Action::UnlinkTasks";
  using A = Action::UnlinkTasks;
  // Both ids are required, unlike in LinkTasks, and there are no titles to stand in for them.
  static constexpr auto fields = std::tuple{req("from_task_id", &A::from_task_id), req("to_task_id", &A::to_task_id)};
};

template <>
struct Shape<Action::PostToSlack> {
  static constexpr std::string_view name = "Action::PostToSlack";
  using A = Action::PostToSlack;
  // posted is a boolean and appears in the output only when set.
  static constexpr auto fields =
      std::tuple{req("channel", &A::channel), req("text", &A::text), omit("posted", &A::posted)};
};

template <>
struct Shape<Action::CreateCalendarEvent> {
  static constexpr std::string_view name = "Action::CreateCalendarEvent";
  using A = Action::CreateCalendarEvent;
  // The required fields begin at index 2, so an array with the tag alone reports length 2 and the
  // shortest one that reads holds five values.
  static constexpr auto fields = std::tuple{
      null("task_id", &A::task_id), null("task_title", &A::task_title), req("title", &A::title),
      req("date", &A::date),        req("start_time", &A::start_time),  null("duration_minutes", &A::duration_minutes),
      omit("created", &A::created),
  };
};

template <>
struct Shape<Action::TodoAdd> {
  static constexpr std::string_view name = "Action::TodoAdd";
  using A = Action::TodoAdd;
  static constexpr auto fields =
      std::tuple{req("list", &A::list), req("body", &A::body), null("created_id", &A::created_id)};
};

template <>
struct Shape<Action::TodoCheck> {
  static constexpr std::string_view name = "Action::TodoCheck";
  using A = Action::TodoCheck;
  // done may be none, so leaving it out differs from giving false.
  static constexpr auto fields = std::tuple{
      req("list", &A::list),
      req("entry", &A::entry),
      null("entry_id", &A::entry_id),
      null("done", &A::done),
      omit("previous_done", &A::previous_done),
  };
};

template <>
struct Shape<Action::TodoRemove> {
  static constexpr std::string_view name = "Action::TodoRemove";
  using A = Action::TodoRemove;
  static constexpr auto fields =
      std::tuple{req("list", &A::list), req("entry", &A::entry), null("entry_id", &A::entry_id)};
};

template <>
struct Shape<Action::TodoPromote> {
  static constexpr std::string_view name = "Action::TodoPromote";
  using A = Action::TodoPromote;
  static constexpr auto fields = std::tuple{
      req("list", &A::list),          req("entry", &A::entry),        null("entry_id", &A::entry_id),
      req("project", &A::project),    null("title", &A::title),       null("priority", &A::priority),
      null("due_date", &A::due_date), null("due_time", &A::due_time), null("created_id", &A::created_id),
      omit("previous_done", &A::previous_done),
  };
};

template <>
struct Shape<Action::TodoRenameList> {
  static constexpr std::string_view name = "Action::TodoRenameList";
  using A = Action::TodoRenameList;
  // previous is read as a PrevTodoList, so an object there needs both id and name.
  static constexpr auto fields =
      std::tuple{req("list", &A::list), req("name", &A::name), omit("previous", &A::previous),
                 omit("after", &A::after)};
};

template <>
struct Shape<Action::TodoDeleteList> {
  static constexpr std::string_view name = "Action::TodoDeleteList";
  static constexpr auto fields = std::tuple{req("list", &Action::TodoDeleteList::list)};
};

template <>
struct Shape<Action::UpdateTask> {
  static constexpr std::string_view name = "Action::UpdateTask";
  using A = Action::UpdateTask;
  // No entry is required, so the tag alone is a complete action; a req() here would end that.
  // previous sits in the middle and is written as null when none, while after is last and left
  // out. A new field at the end leaves the positions of existing arrays alone.
  static constexpr auto fields = std::tuple{
      empty_default("task_id", &A::task_id),
      null("task_title", &A::task_title),
      null("title", &A::title),
      null("project", &A::project),
      null("details", &A::details),
      null("previous", &A::previous),
      null("append_details", &A::append_details),
      null("priority", &A::priority),
      null("status", &A::status),
      null("due_date", &A::due_date),
      null("due_time", &A::due_time),
      omit("repeat", &A::repeat),
      omit("merged_details", &A::merged_details),
      omit("after", &A::after),
  };
};

// Counts the table entries at compile time, so it follows the table by itself: 14 for
// Action::UpdateTask, 1 for PrevEstimate. remove_cvref_t strips the const that constexpr puts on
// `fields`. A type without a Shape does not compile here.
template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Shape<T>::fields)>>;

}  // namespace vantu::store::action_shape
