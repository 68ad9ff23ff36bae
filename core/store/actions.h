// The organizer's actions: one change each, with the undo record the applier
// fills in as it carries the change out.
//
// `Action` wraps a std::variant of 31 plain structs, one per kind, in the
// fixed variant order of the "type" names below (that order is also the
// order of the names in the unknown-variant error). Request fields are what
// the organizer asks for; record fields are filled in place when the action
// is applied or carried out and are exactly what undo needs. Both travel in
// one JSON form (core/store/action_json.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantu::store {

using OptText = std::optional<std::string>;

// ---- Undo records -----------------------------------------------------------

// The task row as it was before an update or a deletion; NULL columns are none.
struct PrevTask {
  OptText title{};
  OptText details{};
  OptText priority{};
  OptText due_date{};
  OptText due_time{};
  OptText project_id{};
  OptText status{};
  OptText repeat{};
  bool operator==(const PrevTask&) const = default;
};

// What the database removed together with a deleted task and cannot restore.
struct DeletedWith {
  std::int64_t attachments = 0;
  std::int64_t links = 0;
  bool calendar_event = false;
  bool operator==(const DeletedWith&) const = default;
};

// The occurrence a tick_occurrence ticked and what it and the task held before.
struct Ticked {
  std::string occurrence_id{};
  std::string slot{};
  OptText previous_done_at{};
  OptText previous_due_date{};
  bool operator==(const Ticked&) const = default;
};

struct PrevEstimate {
  std::optional<std::int64_t> value{};
  bool operator==(const PrevEstimate&) const = default;
};

struct PrevReminder {
  OptText value{};
  bool operator==(const PrevReminder&) const = default;
};

struct PrevTodoList {
  std::string id{};
  std::string name{};
  bool operator==(const PrevTodoList&) const = default;
};

// What a tick_occurrence wrote: the occurrence's done time and the task's
// next due date.
struct AfterTick {
  OptText done_at{};
  OptText due_date{};
  bool operator==(const AfterTick&) const = default;
};

// ---- Kinds ------------------------------------------------------------------

enum class ActionKind : std::uint8_t {
  CreateProject,
  CreateTask,
  DeleteTask,
  CompleteTask,
  TickOccurrence,
  CreateFolder,
  MoveProjectToFolder,
  RenameProject,
  RenameFolder,
  DeleteFolder,
  AddDictionary,
  RemoveDictionary,
  ArchiveProject,
  UnarchiveProject,
  ArchiveFolder,
  UnarchiveFolder,
  SetEstimate,
  SetReminder,
  ProposePlan,
  MoveMatching,
  LinkTasks,
  UnlinkTasks,
  PostToSlack,
  CreateCalendarEvent,
  TodoAdd,
  TodoCheck,
  TodoRemove,
  TodoPromote,
  TodoRenameList,
  TodoDeleteList,
  UpdateTask,
};

inline constexpr std::size_t kActionKindCount = 31;

// The "type" names on the wire, indexed by ActionKind.
inline constexpr std::array<std::string_view, kActionKindCount> kActionTypeNames = {
    "create_project",
    "create_task",
    "delete_task",
    "complete_task",
    "tick_occurrence",
    "create_folder",
    "move_project_to_folder",
    "rename_project",
    "rename_folder",
    "delete_folder",
    "add_dictionary",
    "remove_dictionary",
    "archive_project",
    "unarchive_project",
    "archive_folder",
    "unarchive_folder",
    "set_estimate",
    "set_reminder",
    "propose_plan",
    "move_matching",
    "link_tasks",
    "unlink_tasks",
    "post_to_slack",
    "create_calendar_event",
    "todo_add",
    "todo_check",
    "todo_remove",
    "todo_promote",
    "todo_rename_list",
    "todo_delete_list",
    "update_task",
};

constexpr std::string_view action_type_name(ActionKind kind) {
  return kActionTypeNames[static_cast<std::size_t>(kind)];
}

// The kind whose "type" name is exactly `type` (case-sensitive, no aliases).
constexpr std::optional<ActionKind> action_kind_from_type(std::string_view type) {
  for (std::size_t i = 0; i < kActionKindCount; ++i) {
    if (kActionTypeNames[i] == type) return static_cast<ActionKind>(i);
  }
  return std::nullopt;
}

// ---- The action -------------------------------------------------------------

// The kinds' fields, one struct each; named as Action::CreateTask and so on.
namespace action_kinds {

struct CreateProject {
  std::string name{};
  OptText created_id{};  // record
  bool operator==(const CreateProject&) const = default;
};
struct CreateTask {
  std::string project{};
  std::string title{};
  OptText details{};
  OptText priority{};
  OptText due_date{};
  OptText due_time{};
  std::optional<std::int64_t> estimate_minutes{};
  OptText repeat{};
  OptText created_id{};  // record
  bool operator==(const CreateTask&) const = default;
};
struct DeleteTask {
  std::string task_id{};
  std::string title{};
  OptText project{};
  std::optional<PrevTask> previous{};  // record
  std::optional<DeletedWith> lost{};   // record
  bool operator==(const DeleteTask&) const = default;
};
struct CompleteTask {
  std::string task_id{};
  OptText stopped_repeat{};        // record
  std::optional<bool> changed{};  // record: false when the task was done already; none in older logs
  bool operator==(const CompleteTask&) const = default;
};
struct TickOccurrence {
  std::string task_id{};
  std::optional<Ticked> ticked{};  // record
  std::optional<AfterTick> after{};  // record: what the tick wrote; none in older logs
  bool operator==(const TickOccurrence&) const = default;
};
struct CreateFolder {
  std::string name{};
  OptText created_id{};  // record
  bool operator==(const CreateFolder&) const = default;
};
struct MoveProjectToFolder {
  std::string project{};
  OptText folder{};  // none: out of any folder
  bool operator==(const MoveProjectToFolder&) const = default;
};
struct RenameProject {
  std::string from{};
  std::string to{};
  bool operator==(const RenameProject&) const = default;
};
struct RenameFolder {
  std::string from{};
  std::string to{};
  bool operator==(const RenameFolder&) const = default;
};
struct DeleteFolder {
  std::string name{};
  bool operator==(const DeleteFolder&) const = default;
};
struct AddDictionary {
  std::string heard{};
  OptText written{};
  OptText previous{};    // record: the written form before; "" for an entry that had none
  OptText created_id{};  // record: the entry this action made
  OptText entry_id{};    // record: the entry this action changed; none in older logs
  OptText after{};       // record: the written form it left on that entry, "" for none; none in older logs
  bool operator==(const AddDictionary&) const = default;
};
struct RemoveDictionary {
  std::string heard{};
  bool operator==(const RemoveDictionary&) const = default;
};
struct ArchiveProject {
  std::string name{};
  std::optional<bool> changed{};  // record: false when it was in that state already; none in older logs
  bool operator==(const ArchiveProject&) const = default;
};
struct UnarchiveProject {
  std::string name{};
  std::optional<bool> changed{};  // record: false when it was in that state already; none in older logs
  bool operator==(const UnarchiveProject&) const = default;
};
struct ArchiveFolder {
  std::string name{};
  std::optional<bool> changed{};  // record: false when it was in that state already; none in older logs
  // record: in a folder that stood archived already, the projects this
  // archived along with it (the folder itself was left as it was)
  std::optional<std::vector<std::string>> projects_archived{};
  bool operator==(const ArchiveFolder&) const = default;
};
struct UnarchiveFolder {
  std::string name{};
  std::optional<bool> changed{};  // record: false when it was in that state already; none in older logs
  bool operator==(const UnarchiveFolder&) const = default;
};
struct SetEstimate {
  std::string task_id{};
  std::int64_t minutes = 0;
  std::optional<PrevEstimate> previous{};  // record
  std::optional<PrevEstimate> after{};     // record: the estimate it wrote; none in older logs
  bool operator==(const SetEstimate&) const = default;
};
struct SetReminder {
  std::string task_id{};  // empty when named by title; the resolved id after application
  OptText task_title{};
  std::string offset{};
  std::optional<PrevReminder> previous{};  // record
  std::optional<PrevReminder> after{};     // record: the offset it wrote; none in older logs
  bool operator==(const SetReminder&) const = default;
};
struct ProposePlan {
  std::vector<std::string> lines{};
  bool operator==(const ProposePlan&) const = default;
};
struct MoveMatching {
  std::vector<std::string> about{};
  std::string project{};
  bool operator==(const MoveMatching&) const = default;
};
struct LinkTasks {
  OptText from_task_id{};
  OptText from_title{};
  OptText to_task_id{};
  OptText to_title{};
  std::string kind{};
  OptText link_id{};  // record
  bool operator==(const LinkTasks&) const = default;
};
struct UnlinkTasks {
  std::string from_task_id{};
  std::string to_task_id{};
  bool operator==(const UnlinkTasks&) const = default;
};
struct PostToSlack {
  std::string channel{};
  std::string text{};
  std::optional<bool> posted{};  // record, set by the capture pipeline
  bool operator==(const PostToSlack&) const = default;
};
struct CreateCalendarEvent {
  OptText task_id{};
  OptText task_title{};
  std::string title{};
  std::string date{};
  std::string start_time{};
  std::optional<std::int64_t> duration_minutes{};
  std::optional<bool> created{};  // record, set by the capture pipeline
  bool operator==(const CreateCalendarEvent&) const = default;
};
struct TodoAdd {
  std::string list{};
  std::string body{};
  OptText created_id{};  // record
  bool operator==(const TodoAdd&) const = default;
};
struct TodoCheck {
  std::string list{};
  std::string entry{};
  OptText entry_id{};                   // request when given, record after application
  std::optional<bool> done{};           // none means done
  std::optional<bool> previous_done{};  // record
  bool operator==(const TodoCheck&) const = default;
};
struct TodoRemove {
  std::string list{};
  std::string entry{};
  OptText entry_id{};
  bool operator==(const TodoRemove&) const = default;
};
struct TodoPromote {
  std::string list{};
  std::string entry{};
  OptText entry_id{};
  std::string project{};
  OptText title{};
  OptText priority{};
  OptText due_date{};
  OptText due_time{};
  OptText created_id{};                 // record
  std::optional<bool> previous_done{};  // record: the line's tick before; none in older logs
  bool operator==(const TodoPromote&) const = default;
};
struct TodoRenameList {
  std::string list{};
  std::string name{};
  std::optional<PrevTodoList> previous{};  // record
  std::optional<PrevTodoList> after{};     // record: the name it wrote; none in older logs
  bool operator==(const TodoRenameList&) const = default;
};
struct TodoDeleteList {
  std::string list{};
  bool operator==(const TodoDeleteList&) const = default;
};
struct UpdateTask {
  std::string task_id{};  // empty when named by title; the resolved id after application
  OptText task_title{};
  OptText title{};
  OptText project{};
  OptText details{};
  std::optional<PrevTask> previous{};  // record
  OptText append_details{};
  OptText priority{};
  OptText status{};
  OptText due_date{};
  OptText due_time{};
  OptText repeat{};
  OptText merged_details{};  // record: the details as rewritten when appended lines replaced labelled ones
  std::optional<PrevTask> after{};  // record: the task row just after the update; none in older logs
  bool operator==(const UpdateTask&) const = default;
};

}  // namespace action_kinds

struct Action {
  using CreateProject = action_kinds::CreateProject;
  using CreateTask = action_kinds::CreateTask;
  using DeleteTask = action_kinds::DeleteTask;
  using CompleteTask = action_kinds::CompleteTask;
  using TickOccurrence = action_kinds::TickOccurrence;
  using CreateFolder = action_kinds::CreateFolder;
  using MoveProjectToFolder = action_kinds::MoveProjectToFolder;
  using RenameProject = action_kinds::RenameProject;
  using RenameFolder = action_kinds::RenameFolder;
  using DeleteFolder = action_kinds::DeleteFolder;
  using AddDictionary = action_kinds::AddDictionary;
  using RemoveDictionary = action_kinds::RemoveDictionary;
  using ArchiveProject = action_kinds::ArchiveProject;
  using UnarchiveProject = action_kinds::UnarchiveProject;
  using ArchiveFolder = action_kinds::ArchiveFolder;
  using UnarchiveFolder = action_kinds::UnarchiveFolder;
  using SetEstimate = action_kinds::SetEstimate;
  using SetReminder = action_kinds::SetReminder;
  using ProposePlan = action_kinds::ProposePlan;
  using MoveMatching = action_kinds::MoveMatching;
  using LinkTasks = action_kinds::LinkTasks;
  using UnlinkTasks = action_kinds::UnlinkTasks;
  using PostToSlack = action_kinds::PostToSlack;
  using CreateCalendarEvent = action_kinds::CreateCalendarEvent;
  using TodoAdd = action_kinds::TodoAdd;
  using TodoCheck = action_kinds::TodoCheck;
  using TodoRemove = action_kinds::TodoRemove;
  using TodoPromote = action_kinds::TodoPromote;
  using TodoRenameList = action_kinds::TodoRenameList;
  using TodoDeleteList = action_kinds::TodoDeleteList;
  using UpdateTask = action_kinds::UpdateTask;

  // Alternatives in ActionKind order.
  using Variant =
      std::variant<CreateProject, CreateTask, DeleteTask, CompleteTask, TickOccurrence, CreateFolder,
                   MoveProjectToFolder, RenameProject, RenameFolder, DeleteFolder, AddDictionary, RemoveDictionary,
                   ArchiveProject, UnarchiveProject, ArchiveFolder, UnarchiveFolder, SetEstimate, SetReminder,
                   ProposePlan, MoveMatching, LinkTasks, UnlinkTasks, PostToSlack, CreateCalendarEvent, TodoAdd,
                   TodoCheck, TodoRemove, TodoPromote, TodoRenameList, TodoDeleteList, UpdateTask>;

  // Index of alternative T in Variant; variant size when T is none of them.
  template <class T, class V = Variant>
  struct IndexOf;
  template <class T, class... Ts>
  struct IndexOf<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
      std::size_t i = 0;
      (void)((std::is_same_v<T, Ts> ? true : (++i, false)) || ...);
      return i;
    }();
  };
  template <class T>
  static constexpr bool is_kind = IndexOf<std::remove_cvref_t<T>>::value < std::variant_size_v<Variant>;

  Variant value;

  Action() = default;  // an empty create_project, to be assigned over
  // Implicit, so that a kind's struct can stand wherever an Action is wanted.
  template <class T>
    requires is_kind<T>
  Action(T&& kind_value) : value(std::forward<T>(kind_value)) {}

  ActionKind kind() const { return static_cast<ActionKind>(value.index()); }
  std::string_view type_name() const { return action_type_name(kind()); }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), value);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), value);
  }

  bool operator==(const Action&) const = default;
};

static_assert(std::variant_size_v<Action::Variant> == kActionKindCount);

// The kind of each alternative, for code that is written per struct.
template <class T>
requires Action::is_kind<T>
constexpr ActionKind kind_of() { return static_cast<ActionKind>(Action::IndexOf<T>::value); }

static_assert(kind_of<Action::CreateProject>() == ActionKind::CreateProject);
static_assert(kind_of<Action::UpdateTask>() == ActionKind::UpdateTask);
static_assert(!Action::is_kind<Action> && !Action::is_kind<PrevTask>);

}  // namespace vantu::store
