// The hotkey recorder's reading of one key press.

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);
const ARROWS = { ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right' };

/**
 * What a key-down means to an armed recorder: "cancel" for Escape, null for
 * a lone modifier (keep waiting), else the combination as the settings store
 * it ("Ctrl+Alt+Space"): modifiers in the order Ctrl, Alt, Shift, Cmd, then
 * the key's name.
 * @param {{key: string, code?: string, ctrlKey?: boolean, altKey?: boolean, shiftKey?: boolean, metaKey?: boolean}} event
 * @returns {'cancel' | null | string}
 */
export function readHotkeyPress(event) {
  const { key, code } = event;
  if (key === 'Escape') return 'cancel';
  if (MODIFIER_KEYS.has(key)) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push('Cmd');
  let name;
  if (key === ' ' || code === 'Space') name = 'Space';
  else if (Object.hasOwn(ARROWS, key)) name = ARROWS[key];
  else if ([...key].length === 1) name = key.toUpperCase();
  else name = key;
  parts.push(name);
  return parts.join('+');
}
