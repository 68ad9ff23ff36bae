// Context menus of the dashboard: kept inside the window and driven by the
// keyboard the same way everywhere (project, folder and task menus).

const EDGE = 4;

/**
 * Places `menu` at the pointer, its left and top kept 4 px inside every
 * edge of the window, again on every resize. Returns the function that ends it.
 * @param {HTMLElement} menu
 * @param {{x: number, y: number}} at
 */
export function clampToViewport(menu, at) {
  const win = menu.ownerDocument.defaultView;
  function place() {
    const box = menu.getBoundingClientRect();
    const left = Math.max(EDGE, Math.min(at.x, win.innerWidth - box.width - EDGE));
    const top = Math.max(EDGE, Math.min(at.y, win.innerHeight - box.height - EDGE));
    menu.style.left = `${left}px`;
    menu.style.top = `${top}px`;
  }
  place();
  win.addEventListener('resize', place);
  return () => win.removeEventListener('resize', place);
}

// The last pointer position each window saw, and the last move that changed it.
const pointers = new WeakMap();

function tracked(win) {
  let seen = pointers.get(win);
  if (!seen) {
    seen = { at: null, moved: null };
    pointers.set(win, seen);
    win.addEventListener(
      'pointermove',
      (event) => {
        const at = `${event.clientX},${event.clientY}`;
        if (at !== seen.at) seen.moved = event;
        seen.at = at;
      },
      { capture: true, passive: true }
    );
  }
  return seen;
}

/**
 * Whether a pointer move really moved the pointer. A reload that draws a row
 * under a resting pointer gives the row boundary events (mouseenter, mouseover),
 * and some engines a move at the same point: neither is the user hovering.
 * @param {PointerEvent} event
 */
export function pointerMoved(event) {
  return event === tracked(event.target.ownerDocument.defaultView).moved;
}

/**
 * Calls `onMove(event)` for the pointer moves over `element` that moved the
 * pointer (`pointerMoved`). Returns the function that ends it.
 * @param {HTMLElement} element
 * @param {(event: PointerEvent) => void} onMove
 */
export function pointerMoves(element, onMove) {
  tracked(element.ownerDocument.defaultView);
  const move = (event) => {
    if (pointerMoved(event)) onMove(event);
  };
  element.addEventListener('pointermove', move);
  return () => element.removeEventListener('pointermove', move);
}

/**
 * When a reload takes away the focused item of `menu`, the focus goes to its
 * first item instead of dropping to the page, so its keys keep working.
 * Returns the function that ends it.
 * @param {HTMLElement} menu
 */
export function keepMenuFocus(menu) {
  const doc = menu.ownerDocument;
  let had = menu.contains(doc.activeElement);
  const seen = () => (had = menu.contains(doc.activeElement));
  const watch = new doc.defaultView.MutationObserver(() => {
    const active = doc.activeElement;
    if (had && (!active || active === doc.body)) items(menu)[0]?.focus();
    seen();
  });
  watch.observe(menu, { childList: true, subtree: true });
  menu.addEventListener('focusin', seen);
  return () => {
    watch.disconnect();
    menu.removeEventListener('focusin', seen);
  };
}

const items = (menu) =>
  [...menu.querySelectorAll('[role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"]')].filter((el) => !el.disabled);

/**
 * The menu's keys: the first enabled item takes the focus, hovering focuses,
 * Arrow Down and Up wrap around, Home and End go to the ends. When it ends
 * with the focus inside the menu (or nowhere), the focus goes back to what
 * had it before, or, when that is gone, to `fallback()`.
 * @param {HTMLElement} menu
 * @param {() => HTMLElement | null} [fallback]
 */
export function menuKeyboard(menu, fallback = () => null) {
  const doc = menu.ownerDocument;
  const before = doc.activeElement;
  items(menu)[0]?.focus();
  function keydown(event) {
    const list = items(menu);
    if (list.length === 0) return;
    const at = list.indexOf(doc.activeElement);
    let next = null;
    if (event.key === 'ArrowDown') next = list[(at + 1) % list.length];
    else if (event.key === 'ArrowUp') next = list[at <= 0 ? list.length - 1 : at - 1];
    else if (event.key === 'Home') next = list[0];
    else if (event.key === 'End') next = list[list.length - 1];
    if (!next) return;
    event.preventDefault();
    next.focus();
  }
  function hover(event) {
    const item = event.target.closest?.('[role="menuitem"], [role="menuitemcheckbox"]');
    if (item && !item.disabled && menu.contains(item)) item.focus();
  }
  menu.addEventListener('keydown', keydown);
  const endHover = pointerMoves(menu, hover);
  const endKeep = keepMenuFocus(menu);
  return () => {
    menu.removeEventListener('keydown', keydown);
    endHover();
    endKeep();
    const active = doc.activeElement;
    if (active && active !== doc.body && !menu.contains(active)) return;
    if (before && before !== doc.body && doc.contains(before) && !menu.contains(before)) before.focus();
    else fallback()?.focus();
  };
}
