// What the dashboard frame holds besides the lists: the view, which layers
// are open (settings, account, sharing, palette, drawer, menus, the
// share-on-move question), the recording flag, the speak error and the
// update status. Memory only; every page load starts closed.

import { invokeCommand } from '$lib/bridge.js';

export const VIEWS = [
  { value: 'list', label: 'Daily desk' },
  { value: 'timeline', label: 'Timeline' },
  { value: 'calendar', label: 'Calendar' },
  { value: 'todos', label: 'Lists' },
  { value: 'transcripts', label: 'Transcripts' },
  { value: 'plan', label: 'Plan' }
];

export class DashboardUi {
  view = $state('list');
  settingsOpen = $state(false);
  settingsReveal = $state(null);
  accountOpen = $state(false);
  sharingProjectId = $state(null);
  paletteOpen = $state(false);
  drawerOpen = $state(false);
  recordingLive = $state(false);
  speakError = $state('');
  updateStatus = $state(null);
  updateCheckError = $state('');
  narrow = $state(false);
  wide = $state(true);
  // The open project or folder menu: {kind, id, x, y}; its armed delete and error line.
  menu = $state(null);
  menuArmed = $state(false);
  menuError = $state('');
  // The pending share-on-move question: {folderId, projectId, projectName, move}.
  shareQuestion = $state(null);

  #invoke;
  #drawerReturn = null;
  onAuthRead = () => {};

  constructor({ invoke = invokeCommand } = {}) {
    this.#invoke = invoke;
  }

  /** Shows a view; the open task, project, scope and filters stay. */
  openView(view) {
    if (this.accountOpen) this.onAuthRead();
    this.settingsOpen = false;
    this.accountOpen = false;
    this.sharingProjectId = null;
    this.closeDrawer();
    this.view = view;
  }

  /** Opens the settings panel, asked to reveal `reveal` when given. */
  openSettings(reveal = null) {
    this.closeDrawer();
    this.sharingProjectId = null;
    this.accountOpen = false;
    this.settingsReveal = reveal;
    this.settingsOpen = true;
  }

  closeSettings() {
    this.settingsOpen = false;
    this.settingsReveal = null;
  }

  /** Ctrl+",": toggles the settings panel; opening it closes the account dialog. */
  toggleSettings() {
    if (this.settingsOpen) this.closeSettings();
    else {
      this.accountOpen = false;
      this.settingsOpen = true;
    }
  }

  /** The sidebar's account button. */
  openAccount() {
    this.closeDrawer();
    this.sharingProjectId = null;
    this.closeSettings();
    this.accountOpen = true;
    this.onAuthRead();
  }

  closeAccount() {
    this.accountOpen = false;
    this.onAuthRead();
  }

  /** The sharing dialog of a project; the settings panel closes. */
  openSharing(projectId) {
    this.closeMenus();
    this.closeSettings();
    this.sharingProjectId = projectId;
  }

  openPalette() {
    this.paletteOpen = true;
  }

  /** Remembers the focused element and opens the drawer. */
  openDrawer() {
    this.#drawerReturn = globalThis.document?.activeElement ?? null;
    this.drawerOpen = true;
  }

  /** Closes the drawer; the focus goes back where it was when that is still shown. */
  closeDrawer() {
    if (!this.drawerOpen) return;
    this.drawerOpen = false;
    const back = this.#drawerReturn;
    this.#drawerReturn = null;
    if (back?.isConnected && back.getClientRects().length > 0) queueMicrotask(() => back.focus());
  }

  /** Opens a project or folder menu at the pointer; any other closes, deletion disarms. */
  openMenu(kind, id, x, y) {
    this.menu = { kind, id, x, y };
    this.menuArmed = false;
    this.menuError = '';
  }

  closeMenus() {
    this.menu = null;
    this.menuArmed = false;
    this.menuError = '';
  }

  /** Both speak buttons: a failure shows under both until the next press. */
  async speak() {
    this.speakError = '';
    try {
      await this.#invoke('speak_now');
    } catch (error) {
      this.speakError = String(error?.message ?? error);
    }
  }
}
