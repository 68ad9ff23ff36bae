// A field that stays open while the page redraws around it: a reload that
// moves its row draws the input anew, or moves it in the page, and either
// blurs it. The words and the caret stay with the edit, and only the user
// leaving the field counts as leaving it.

let acting = false;
let settle = null;
let watched = null;

// A press or a key is the user at work: the blur it causes comes in the same turn.
function userActs() {
  acting = true;
  clearTimeout(settle);
  settle = setTimeout(() => (acting = false));
}

function watchUser(win) {
  if (!win || watched === win) return;
  watched = win;
  for (const type of ['pointerdown', 'mousedown', 'touchend', 'keydown']) win.addEventListener(type, userActs, true);
}

/**
 * `use:keptField={edit}` on an edit's input: it takes the focus; the first
 * input of an edit selects its text, one drawn again puts the caret back where
 * the one before had it. `edit` is an object that lives as long as the edit.
 */
export function keptField(node, edit) {
  const doc = node.ownerDocument;
  watchUser(doc.defaultView);
  const keep = () => {
    edit.caret = [node.selectionStart ?? 0, node.selectionEnd ?? 0, node.selectionDirection ?? 'none'];
  };
  node.focus();
  if (edit.caret) node.setSelectionRange(...edit.caret);
  else node.select?.();
  keep();
  const types = ['input', 'keyup', 'select', 'pointerup', 'blur'];
  for (const type of types) node.addEventListener(type, keep);
  // A keyed list that moves the input's row moves the input itself: the
  // browser drops its focus to the page without a blur. It takes the focus
  // back, with its caret, unless something else took the focus meanwhile.
  let focused = true;
  const onFocus = () => (focused = true);
  const onBlur = () => (focused = false);
  node.addEventListener('focus', onFocus);
  node.addEventListener('blur', onBlur);
  const moved = new doc.defaultView.MutationObserver(() => {
    const active = doc.activeElement;
    if (!focused || !node.isConnected || active === node || (active && active !== doc.body)) return;
    node.focus();
    if (edit.caret) node.setSelectionRange(...edit.caret);
  });
  moved.observe(doc.body, { childList: true, subtree: true });
  return {
    update(next) {
      edit = next;
    },
    destroy() {
      moved.disconnect();
      for (const type of types) node.removeEventListener(type, keep);
      node.removeEventListener('focus', onFocus);
      node.removeEventListener('blur', onBlur);
    }
  };
}

/**
 * The input's blur handler: `leave` runs, a turn later, when the user left
 * the field. An input a redraw took away leaves its edit to the one drawn in
 * its place; one a redraw moved, whose focus fell to no element while the
 * user did nothing, gets the focus back.
 */
export function onLeave(leave) {
  return (event) => {
    const node = event.currentTarget;
    const byUser = acting;
    setTimeout(() => {
      if (!node.isConnected) return;
      const doc = node.ownerDocument;
      const active = doc.activeElement;
      if (active === node) return;
      if (!byUser && (!active || active === doc.body) && doc.hasFocus()) {
        node.focus();
        return;
      }
      leave();
    });
  };
}
