// The settings sheet's page state and the reads that fill it. The reads
// take the command caller so that tests can give their own; each one that
// "handles its own failure" puts the error into its card's message and
// resolves, the others reject and so end the sheet's load sequence.

import { invokeCommand } from '../bridge.js';
import { canEditProject, projectDisplayName } from '../access.js';
import { errorText as message } from './words.js';

/** Where outside assistants reach the MCP server when the back end does not say. */
export const DEFAULT_MCP_ENDPOINT = import.meta.env?.VITE_SYNC_URL ? `${import.meta.env.VITE_SYNC_URL}/mcp` : '';

/** A fresh page state; `today` is the calendar day tool's preset (YYYY-MM-DD, UTC). */
export function initialPageState(today = new Date().toISOString().slice(0, 10)) {
  return {
    mcpEndpoint: DEFAULT_MCP_ENDPOINT,
    startupWarning: '',
    crashReportsWereOff: false,
    // Voice
    inputDevices: [],
    sttModels: [],
    recordingStats: null,
    recordingsMessage: '',
    confirmDeleteRecordings: false,
    dictionary: [],
    dictionaryHeard: '',
    dictionaryWritten: '',
    dictionaryError: '',
    // AI and the key
    llmModels: [],
    catalogueNote: '',
    ghStatus: null,
    consentMessage: '',
    keyStatus: null,
    keyError: '',
    keyActionError: '',
    keyInput: '',
    keySaving: false,
    keyMessage: '',
    // Connections
    mintedKey: '',
    mcpKeyBusy: false,
    mcpKeyMessage: '',
    mcpKeyMessageIsWarning: false,
    calendarStatus: null,
    calendarError: '',
    // A failed connect or disconnect, apart from calendarError (the status
    // read's), as for Slack below.
    calendarActionError: '',
    calendarConnecting: false,
    calendarDay: today,
    calendarEvents: null,
    calendarLoading: false,
    calendarMessage: '',
    slackStatus: null,
    slackError: '',
    // A failed connect or disconnect, apart from slackError (the status
    // read's), so that reading the status after it neither hides it nor
    // takes the card's controls away.
    slackActionError: '',
    slackBusy: false,
    slackToken: '',
    mcpBinary: null,
    agentTargets: [],
    agentBusyId: '',
    agentArmedId: '',
    agentMessage: '',
    agentError: '',
    claudeModStatus: null,
    claudeModBusy: false,
    aliases: [],
    aliasProjects: [],
    aliasLabel: '',
    aliasProjectId: '',
    aliasError: '',
    // System and Sync (their cards read these)
    screenAccess: null,
    microphone: null,
    storage: null,
    storageRead: 0, // the latest storage read: an earlier one answering late is dropped
    orphans: [],
    orphansMessage: '',
    attachTargets: [],
    attachChoice: {},
    permissionsChecking: false,
    permissionsMessage: '',
    updateChecking: false,
    updateNote: '',
    installing: false,
    installError: '',
    unappliedChanges: [],
    projectRenames: [],
    localDeletes: [],
    stuckUploads: [],
    unsendableChanges: [],
    renamesError: '',
    localDeletesError: '',
    syncMessage: '',
    syncLog: { seq: 0, checking: false, error: '', flagged: [] },
    // Account
    identity: null,
    identityLoaded: false,
    identityError: '',
    identitySeq: 0,
    accountBusy: false,
    accountNotice: ''
  };
}

/** Recording statistics; on failure none and the message says why. */
export async function readRecordingStats(pg, invoke = invokeCommand) {
  try {
    pg.recordingStats = await invoke('audio_retention_stats');
  } catch (error) {
    pg.recordingStats = null;
    pg.recordingsMessage = `Couldn't read recording stats: ${message(error)}`;
  }
}

/** The dictionary; on failure the list keeps what it showed. */
export async function readDictionary(pg, invoke = invokeCommand) {
  try {
    const list = await invoke('list_dictionary');
    pg.dictionary = Array.isArray(list) ? list : [];
  } catch (error) {
    pg.dictionaryError = `Couldn't load the dictionary: ${message(error)}`;
  }
}

/** The OpenRouter key status. */
export async function readKeyStatus(pg, invoke = invokeCommand) {
  try {
    pg.keyStatus = await invoke('api_key_status');
    pg.keyError = '';
  } catch (error) {
    pg.keyError = message(error);
  }
}

/** The Google Calendar status. */
export async function readCalendarStatus(pg, invoke = invokeCommand) {
  try {
    pg.calendarStatus = await invoke('gcal_status');
    pg.calendarError = '';
  } catch (error) {
    pg.calendarError = message(error);
  }
}

// The action's failure is kept apart from the status read that follows, so
// that read neither clears it nor takes the card's buttons away.
async function calendarAction(pg, command, invoke, connecting) {
  pg.calendarActionError = '';
  if (connecting) pg.calendarConnecting = true;
  try {
    await invoke(command);
  } catch (error) {
    pg.calendarActionError = message(error);
  }
  if (connecting) pg.calendarConnecting = false;
  await readCalendarStatus(pg, invoke);
}

/** "Connect Google Calendar": returns once the browser approval has ended. */
export function connectCalendar(pg, invoke = invokeCommand) {
  return calendarAction(pg, 'gcal_connect', invoke, true);
}

/** "Disconnect" of Google Calendar. */
export function disconnectCalendar(pg, invoke = invokeCommand) {
  return calendarAction(pg, 'gcal_disconnect', invoke, false);
}

/** The Slack status. */
export async function readSlackStatus(pg, invoke = invokeCommand) {
  try {
    pg.slackStatus = await invoke('slack_status');
    pg.slackError = '';
  } catch (error) {
    pg.slackError = message(error);
  }
}

/** The Claude Code mod status; a failure reads as "no Claude Code" with the reason. */
export async function readClaudeMod(pg, invoke = invokeCommand) {
  try {
    pg.claudeModStatus = await invoke('claude_mod_status');
  } catch (error) {
    pg.claudeModStatus = { state: 'no_claude', why: message(error) };
  }
}

/** The coding agents, then the mod status when Claude Code has the server. */
export async function readAgents(pg, invoke = invokeCommand) {
  try {
    const status = await invoke('mcp_status');
    pg.mcpBinary = status?.binary ?? null;
    pg.agentTargets = Array.isArray(status?.targets) ? status.targets : [];
    pg.agentError = '';
  } catch (error) {
    pg.agentError = message(error);
    return;
  }
  if (pg.agentTargets.some((t) => t.id === 'claude-code' && t.installed)) await readClaudeMod(pg, invoke);
}

/** The folder aliases and the projects an alias may name. */
export async function readAliases(pg, invoke = invokeCommand) {
  try {
    const aliases = await invoke('project_aliases');
    pg.aliases = Array.isArray(aliases) ? aliases : [];
    const projects = await invoke('list_projects');
    pg.aliasProjects = (Array.isArray(projects) ? projects : []).filter((p) => !p.archived && canEditProject(p));
    if (!pg.aliasProjectId && pg.aliasProjects.length > 0) pg.aliasProjectId = pg.aliasProjects[0].id;
  } catch (error) {
    pg.aliasError = message(error);
  }
}

/**
 * Storage figures and the recovered files; the tasks a file may go back to
 * are read once, the first time there is a file to offer them for.
 */
export async function readStorage(pg, invoke = invokeCommand) {
  const read = ++pg.storageRead;
  const latest = () => read === pg.storageRead;
  invoke('storage_stats').then(
    (stats) => latest() && (pg.storage = stats ?? null),
    () => latest() && (pg.storage = null)
  );
  let orphans = [];
  try {
    const listed = await invoke('list_orphaned_images');
    orphans = Array.isArray(listed) ? listed : [];
  } catch {
    // None offered.
  }
  if (!latest()) return;
  pg.orphans = orphans;
  if (pg.orphans.length > 0 && pg.attachTargets.length === 0) {
    try {
      const tasks = await invoke('list_tasks', { projectId: null });
      pg.attachTargets = (Array.isArray(tasks) ? tasks : [])
        .filter((t) => canEditProject(t))
        .map((t) => ({ id: t.id, title: t.title, project: projectDisplayName(t.project_name, t.project_id) }));
    } catch {
      pg.attachTargets = [];
    }
  }
}

// One of the Sync section's lists: a failure empties it and, when the line
// is still empty, says so there.
async function readSyncList(pg, invoke, command, field, line, prefix) {
  try {
    const list = await invoke(command);
    pg[field] = Array.isArray(list) ? list : [];
  } catch (error) {
    pg[field] = [];
    if (!pg[line]) pg[line] = prefix + message(error);
  }
}

/** Changes of shared projects that could not be applied. */
export const readUnappliedChanges = (pg, invoke = invokeCommand) =>
  readSyncList(pg, invoke, 'list_unapplied_changes', 'unappliedChanges', 'syncMessage',
    'Could not check for changes that did not go through: ');

/** Changes made here that a push skips because they can never be sent as they stand. */
export const readUnsendableChanges = (pg, invoke = invokeCommand) =>
  readSyncList(pg, invoke, 'list_unsendable_changes', 'unsendableChanges', 'syncMessage',
    'Could not check for changes that cannot be sent: ');

/** Projects that had to be renamed. */
export const readProjectRenames = (pg, invoke = invokeCommand) =>
  readSyncList(pg, invoke, 'list_project_renames', 'projectRenames', 'renamesError',
    'Could not check for renamed projects: ');

/** The signed-in account's deletes of shared projects that stayed on this device. */
export const readLocalDeletes = (pg, invoke = invokeCommand) =>
  readSyncList(pg, invoke, 'list_local_deletes', 'localDeletes', 'localDeletesError',
    'Could not check for projects deleted on this device only: ');

/** Attached files that did not reach the others. */
export const readStuckUploads = (pg, invoke = invokeCommand) =>
  readSyncList(pg, invoke, 'list_stuck_uploads', 'stuckUploads', 'syncMessage',
    'Could not check for files waiting to be sent: ');

/** Reads who is signed in for the Account section; only the newest read counts. */
export async function readIdentity(pg, invoke = invokeCommand, current = () => true) {
  const seq = ++pg.identitySeq;
  try {
    const identity = await invoke('feedback_identity');
    if (seq !== pg.identitySeq || !current()) return;
    pg.identity = identity;
    pg.identityError = '';
  } catch (error) {
    if (seq !== pg.identitySeq || !current()) return;
    pg.identityError = message(error);
  }
  pg.identityLoaded = true;
}

/**
 * The value the rules and spellings panels follow: undefined while the
 * identity is unread or a sign-in or sign-out runs, else the signed-in uid, or null when signed out.
 */
export function accountKeyOf(pg) {
  if (!pg.identityLoaded || pg.accountBusy) return undefined;
  return pg.identity?.signed_in && pg.identity.uid ? pg.identity.uid : null;
}

/**
 * Runs `steps` one after the other and stops at the first that rejects;
 * resolves with that error's message, or null when every step ran.
 * @param {Array<() => Promise<unknown>>} steps
 * @param {() => boolean} [open] false once the sheet closed: the rest is skipped
 */
export async function runLoadSequence(steps, open = () => true) {
  for (const step of steps) {
    if (!open()) return null;
    try {
      await step();
    } catch (error) {
      return message(error);
    }
  }
  return null;
}
