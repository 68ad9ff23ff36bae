// Who may change what, as the rows the back end sends say it, and the names
// and sentences the views show for it.

/** Whether a project's name says nothing: empty after trimming, or its own id. */
export function isUntitledProject(name, id) {
  const trimmed = String(name ?? '').trim();
  return trimmed === '' || trimmed === id;
}

/** The name to show for a project. */
export function projectDisplayName(name, id) {
  return isUntitledProject(name, id) ? 'Untitled project' : name;
}

/** Whether the user may change a project (or a task row carrying its project's access). */
export function canEditProject(row) {
  if (!row || row.membership_role === 'viewer') return false;
  if (typeof row.can_edit === 'boolean') return row.can_edit;
  return row.shared === false;
}

/** Whether the user may change a task, given its project when known. */
export function canEditTask(task, project = null) {
  if (!task || task.can_edit === false || task.membership_role === 'viewer') return false;
  if (project && !canEditProject(project)) return false;
  return canEditProject(task) || canEditProject(project);
}

/** Whether the user owns the project (by the given role when there is one). */
export function ownsProject(project, role = undefined) {
  if (role !== undefined && role !== null) return role === 'owner';
  if (!canEditProject(project)) return false;
  return project.membership_role === 'owner' || (project.shared === false && !project.membership_role);
}

/** Why the user cannot change a row. */
export function readOnlyReason(row) {
  if (row?.read_only_reason) return row.read_only_reason;
  if (row?.membership_role === 'viewer') return 'Ask the project owner for Editor access to make changes.';
  return 'Editing access has not been confirmed for this project.';
}
