// The screenshot crop's arithmetic: where the image sits in its area, a
// pointer point as fractions of it, the drag rectangle and the keyboard's
// moves and resizes. Selections are {x, y, w, h} in fractions 0..1.

export const MIN_SELECTION = 0.02;

const clamp = (v) => Math.min(1, Math.max(0, v));

/** Where an image of natural size (iw × ih) is drawn in an area (aw × ah), aspect kept. */
export function imageBoxOf(aw, ah, iw, ih) {
  if (!(aw > 0 && ah > 0 && iw > 0 && ih > 0)) return null;
  const r = Math.min(aw / iw, ah / ih);
  return { x: (aw - iw * r) / 2, y: (ah - ih * r) / 2, w: iw * r, h: ih * r };
}

/** A point (px, py) of the area as clamped fractions of the image box (of the area while there is none). */
export function pointFraction(px, py, box, aw, ah) {
  const b = box ?? { x: 0, y: 0, w: aw, h: ah };
  return { x: clamp(b.w > 0 ? (px - b.x) / b.w : 0), y: clamp(b.h > 0 ? (py - b.y) / b.h : 0) };
}

/** The rectangle between the drag's start and the point. */
export function dragSelection(start, point) {
  return {
    x: Math.min(start.x, point.x),
    y: Math.min(start.y, point.y),
    w: Math.abs(point.x - start.x),
    h: Math.abs(point.y - start.y)
  };
}

/** The selection kept when the drag ends: null when too small. */
export function endDrag(selection) {
  return selection && selection.w >= MIN_SELECTION && selection.h >= MIN_SELECTION ? selection : null;
}

const ARROWS = { ArrowRight: [1, 0], ArrowLeft: [-1, 0], ArrowDown: [0, 1], ArrowUp: [0, -1] };

/** Whether a key is one of the four arrows. */
export function isArrowKey(key) {
  return Object.hasOwn(ARROWS, key);
}

/**
 * The selection after an arrow key (`shift` steps 0.1, else 0.02; `alt`
 * resizes, else moves); with no selection the first arrow creates the
 * centred half-size one.
 */
export function arrowSelection(selection, key, { shift = false, alt = false } = {}) {
  const dir = ARROWS[key];
  if (!dir) return selection;
  if (!selection) return { x: 0.25, y: 0.25, w: 0.5, h: 0.5 };
  const s = shift ? 0.1 : 0.02;
  const { x, y, w, h } = selection;
  if (alt) {
    const w2 = dir[0] ? clamp(w + dir[0] * s) : w;
    const h2 = dir[1] ? clamp(h + dir[1] * s) : h;
    return { x, y, w: Math.max(MIN_SELECTION, Math.min(w2, 1 - x)), h: Math.max(MIN_SELECTION, Math.min(h2, 1 - y)) };
  }
  const x2 = dir[0] ? clamp(x + dir[0] * s) : x;
  const y2 = dir[1] ? clamp(y + dir[1] * s) : y;
  return { x: Math.min(x2, 1 - w), y: Math.min(y2, 1 - h), w, h };
}

/** The arguments of `apply_crop` for a mode. */
export function cropArguments(mode, selection) {
  if (mode === 'selection' && selection) {
    return { mode, x: selection.x, y: selection.y, w: selection.w, h: selection.h };
  }
  return { mode, x: null, y: null, w: null, h: null };
}

/** The selection box in area pixels with its size label, or null. */
export function selectionBox(selection, box) {
  if (!selection || !box) return null;
  const w = selection.w * box.w;
  const h = selection.h * box.h;
  return {
    left: box.x + selection.x * box.w,
    top: box.y + selection.y * box.h,
    width: w,
    height: h,
    label: w > 0 && h > 0 ? `${Math.round(w)}×${Math.round(h)}` : ''
  };
}
