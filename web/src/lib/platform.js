// Which system the web view runs on, worked out once at start.

/** "mac", "windows", "linux" or "other", from a platform and user-agent text. */
export function detectPlatform(text) {
  if (typeof text !== 'string') return 'other';
  if (/Mac|iPhone|iPad/.test(text)) return 'mac';
  if (text.includes('Win')) return 'windows';
  if (text.includes('Linux') || text.includes('X11')) return 'linux';
  return 'other';
}

const nav = globalThis.navigator;
export const currentPlatform = nav ? detectPlatform(`${nav.platform ?? ''} ${nav.userAgent ?? ''}`) : 'other';
export const isMac = currentPlatform === 'mac';

const DISPLAY_NAMES = { mac: 'macOS', windows: 'Windows', linux: 'Linux', other: 'your system' };
export const platformDisplayName = DISPLAY_NAMES[currentPlatform];

/** Where secrets are kept on a platform, as texts say it. */
export function credentialStoreNameOf(platform) {
  if (platform === 'mac') return 'the macOS keychain';
  if (platform === 'windows') return 'Windows Credential Manager';
  return 'the system keyring';
}
export const credentialStoreName = credentialStoreNameOf(currentPlatform);
