// What the sidebar's rows and menus do: each action calls its command and
// reports in the sidebar's note. Nothing here changes the loaded lists
// except a folder's collapse; the back end's "store-changed" reloads them.

import { canEditProject, ownsProject, projectDisplayName, readOnlyReason } from '$lib/access.js';

const errorText = (error) => String(error?.message ?? error ?? '');
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export const OWNER_ONLY = "Only the project owner can share it with a folder's members.";

/** The sidebar's actions over the page's list state, frame state and command transport. */
export function sidebarActions(desk, ui, invoke) {
  const c = sidebarContext(desk, ui, invoke);
  const actions = {
    editableFolder: (id) => c.folderProjects(id).every((p) => canEditProject(p)),
    ownsFolder: (id) => c.folderProjects(id).every((p) => ownsProject(p)),
    ...folderRowActions(c),
    ...renameActions(c),
    ...moveActions(c, () => actions),
    ...menuSettingActions(c),
    ...deleteActions(c)
  };
  return actions;
}

// What every action below stands on: the lookups in the loaded lists, the
// sidebar's note, and the two ways a menu's entry runs.
function sidebarContext(desk, ui, invoke) {
  const note = (kind, text) => desk.showSidebarNote(kind, text);
  const fail = (error) => note('err', errorText(error));
  const project = (id) => desk.projects.find((p) => p.id === id) ?? null;

  // Closes the menu, runs the call and notes its outcome.
  async function menuAction(call, okText) {
    ui.closeMenus();
    try {
      const result = await call();
      if (okText) note('ok', typeof okText === 'function' ? okText(result) : okText);
      return result;
    } catch (error) {
      fail(error);
      return undefined;
    }
  }

  // Runs `action` only while the project may still be edited; else only closes the menu.
  const whileEditable = (p, action) => {
    if (!canEditProject(project(p.id) ?? p)) {
      ui.closeMenus();
      return Promise.resolve();
    }
    return action();
  };

  return {
    desk,
    ui,
    invoke,
    note,
    fail,
    project,
    folder: (id) => desk.folders.find((f) => f.id === id) ?? null,
    name: (p) => projectDisplayName(p.name, p.id),
    folderProjects: (id) => desk.projects.filter((p) => p.folder_id === id),
    menuAction,
    whileEditable
  };
}

function folderRowActions({ invoke, fail, folder }) {
  return {
    async toggleFolder(f) {
      const collapsed = !f.collapsed;
      try {
        await invoke('set_folder_collapsed', { folderId: f.id, collapsed });
        const row = folder(f.id);
        if (row) row.collapsed = collapsed;
      } catch (error) {
        fail(error);
      }
    },

    async createFolder(text) {
      const trimmed = text.trim();
      if (!trimmed) return;
      try {
        await invoke('create_folder', { name: trimmed });
      } catch (error) {
        fail(error);
      }
    }
  };
}

// A rename field sends only what the user typed: one left as it opened
// (`from`) ends without a call, whatever another program named the item since.
function renameActions({ desk, invoke, project }) {
  const untouched = (text, from) => from !== undefined && text.trim() === from.trim();
  return {
    /** Saves a project rename: the error to show under the input, or null when the rename ends. */
    async renameProject(p, text, from = undefined) {
      const current = project(p.id) ?? p;
      if (untouched(text, from)) return null;
      if (!canEditProject(current)) return readOnlyReason(current);
      if (text.trim() === '' || text.trim() === current.name) return null;
      try {
        await invoke('rename_project', { projectId: p.id, name: text });
      } catch (error) {
        return errorText(error);
      }
      await desk.reloadOrShow();
      return null;
    },

    /** Saves a folder rename; an empty name still reaches the back end, whose refusal shows. */
    async renameFolder(f, text, from = undefined) {
      if (untouched(text, from) || text.trim() === f.name) return null;
      try {
        await invoke('rename_folder', { folderId: f.id, name: text });
      } catch (error) {
        return errorText(error);
      }
      await desk.reloadOrShow();
      return null;
    }
  };
}

// Moving a project into or out of a folder, and the question a move that
// would share it asks first. `self()` is the whole action set, so a move
// goes through whatever share check it holds.
function moveActions({ ui, invoke, note, fail, project, name, menuAction }, self) {
  return {
    /** A project into a folder (or out of one), asking first when the move would share it. */
    async moveProjectWithShareCheck(folderId, projectId, projectName, move) {
      if (folderId) {
        let shares;
        try {
          shares = await invoke('folder_shares_on_drop', { folderId, projectId });
        } catch (error) {
          note('err', `Couldn't check whether this move would share the project. ${errorText(error)}`);
          return;
        }
        if (shares === true) {
          if (!ownsProject(project(projectId))) note('err', OWNER_ONLY);
          else ui.shareQuestion = { folderId, projectId, projectName, move };
          return;
        }
      }
      try {
        await move();
      } catch (error) {
        fail(error);
      }
    },

    /** The share-on-move dialog's confirmation: ownership again, then the move. */
    async confirmShareMove() {
      const q = ui.shareQuestion;
      ui.shareQuestion = null;
      if (!q) return;
      if (!ownsProject(project(q.projectId))) {
        note('err', OWNER_ONLY);
        return;
      }
      try {
        await q.move();
      } catch (error) {
        fail(error);
      }
    },

    moveTo(p, folderId) {
      ui.closeMenus();
      return self().moveProjectWithShareCheck(folderId, p.id, name(p), () =>
        invoke('set_project_folder', { projectId: p.id, folderId })
      );
    },

    moveProject: (p, direction) => menuAction(() => invoke('move_project', { projectId: p.id, direction })),
    moveFolder: (f, direction) => menuAction(() => invoke('move_folder', { folderId: f.id, direction }))
  };
}

// The menus' settings of a project or folder: AI context, tasks' origin,
// archiving and sharing a folder.
function menuSettingActions({ desk, invoke, name, menuAction, whileEditable }) {
  return {
    setAiExcluded: (p) =>
      menuAction(
        () => invoke('set_project_ai_excluded', { projectId: p.id, excluded: !p.ai_excluded }),
        p.ai_excluded
          ? `'${name(p)}' is back in AI context`
          : `'${name(p)}' is now kept out of AI context - you can no longer manage its tasks by voice`
      ),

    setTasksOrigin: (p, origin) =>
      whileEditable(p, () =>
        menuAction(
          () => invoke('set_project_tasks_origin', { projectId: p.id, origin }),
          (n) =>
            `${plural(Number(n) || 0, 'task')} in '${name(p)}' now read as made by ${origin === 'mcp' ? 'an agent' : 'you'}`
        )
      ),

    setProjectArchived: (p, archived) =>
      whileEditable(p, async () => {
        await menuAction(
          () => invoke('set_project_archived', { projectId: p.id, archived }),
          archived ? `Archived '${name(p)}' - find it under Archived` : `'${name(p)}' is back`
        );
        if (archived && desk.selectedProjectId === p.id) await desk.selectProject(null);
      }),

    setFolderArchived: (f, archived) =>
      menuAction(
        () => invoke('set_folder_archived', { folderId: f.id, archived }),
        archived ? `Archived folder '${f.name}' with its projects` : `Folder '${f.name}' is back`
      ),

    shareFolder: (f) =>
      menuAction(
        () => invoke('share_folder', { folderId: f.id }),
        (n) =>
          Number(n) > 0
            ? `"${f.name}" is a shared folder now - ${plural(Number(n), 'project')} shared. Anything you put in it will be shared too.`
            : `"${f.name}" is a shared folder now. Everything in it was already shared, and anything you add will be too.`
      )
  };
}

function deleteActions({ desk, ui, invoke, note, fail, name }) {
  let deleting = false;
  return {
    /** Two clicks: the first arms, the second deletes the project. */
    async deleteProject(p) {
      if (!ui.menuArmed) {
        ui.menuArmed = true;
        return;
      }
      if (deleting) return;
      deleting = true;
      desk.deletingProject(p.id);
      try {
        const n = await invoke('delete_project', { projectId: p.id });
        ui.closeMenus();
        note('ok', `Deleted '${name(p)}' (${plural(Number(n) || 0, 'task')})`);
        if (desk.selectedProjectId === p.id) await desk.selectProject(null);
      } catch (error) {
        desk.deletingProject(null);
        ui.menuArmed = false;
        ui.menuError = errorText(error);
        fail(error);
      } finally {
        deleting = false;
      }
    },

    /** Two clicks: the first arms, the second deletes the folder. */
    async deleteFolder(f) {
      if (!ui.menuArmed) {
        ui.menuArmed = true;
        return;
      }
      try {
        await invoke('delete_folder', { folderId: f.id });
        ui.closeMenus();
        note('ok', `Deleted folder '${f.name}' - its projects are back at the root`);
      } catch (error) {
        ui.menuArmed = false;
        ui.menuError = errorText(error);
        fail(error);
      }
    }
  };
}
