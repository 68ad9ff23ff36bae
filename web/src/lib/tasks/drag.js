// Where a dragged project or task would land, read from the elements under
// the pointer (topmost first) and the rows' data attributes: `data-pid` and
// `data-fid` on project rows, `data-folderhdr` on folder rows and
// `data-droparea` on the navigation areas. Rows marked `data-archived` are
// not targets of their own.

export const DRAG_THRESHOLD = 6;
export const GHOST_OFFSET = { x: 10, y: 8 };

const PROJECT_ROW = '[data-pid]:not([data-archived])';
const FOLDER_ROW = '[data-folderhdr]:not([data-archived])';

/** Whether the pointer has moved far enough from the press to start a drag. */
export function pastThreshold(start, x, y) {
  return Math.hypot(x - start.x, y - start.y) >= DRAG_THRESHOLD;
}

/**
 * The project a dragged task would move to, or null: the first project row
 * under the pointer decides, and it is none when that is the task's own
 * project or one the user may not edit.
 * @param {Element[]} elements
 * @param {{project_id: string}} task
 * @param {(projectId: string) => boolean} editable
 */
export function taskDropTarget(elements, task, editable) {
  for (const el of elements) {
    const row = el.closest?.('[data-pid]');
    if (!row) continue;
    const id = row.getAttribute('data-pid');
    return id === task.project_id || !editable(id) ? null : id;
  }
  return null;
}

/**
 * Where a dragged project would go: {folderId, beforeId, barKey}, or null.
 * @param {Element[]} elements the elements under the pointer, topmost first
 * @param {number} y the pointer's height in the window
 * @param {string} draggedId
 * @param {(folderId: string | null) => string[]} siblings the project ids of a folder (null: the root), in order
 */
export function projectDropTarget(elements, y, draggedId, siblings) {
  for (const el of elements) {
    const folderRow = el.closest?.(FOLDER_ROW);
    if (folderRow) {
      const folderId = folderRow.getAttribute('data-folderhdr');
      return { folderId, beforeId: null, barKey: `f-${folderId}` };
    }
    const row = el.closest?.(PROJECT_ROW);
    if (row) {
      const id = row.getAttribute('data-pid');
      if (id === draggedId) return null;
      const folderId = row.getAttribute('data-fid') || null;
      const box = row.getBoundingClientRect();
      if (y < box.top + box.height / 2) return { folderId, beforeId: id, barKey: `b-${id}` };
      const list = siblings(folderId);
      const at = list.indexOf(id);
      const following = at >= 0 && at + 1 < list.length ? list[at + 1] : null;
      if (following === draggedId) return null;
      if (following) return { folderId, beforeId: following, barKey: `b-${following}` };
      return { folderId, beforeId: null, barKey: `a-${id}` };
    }
    if (el.closest?.('[data-droparea]')) {
      const last = siblings(null).filter((id) => id !== draggedId).at(-1);
      return { folderId: null, beforeId: null, barKey: last ? `a-${last}` : '' };
    }
  }
  return null;
}
