// Keeps keyboard focus inside a modal container while it is open: every
// dialog of the dashboard and the narrow window's drawer share this trap.

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]';

function focusables(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter(
    (el) => !el.disabled && el.getAttribute('tabindex') !== '-1'
  );
}

/**
 * Starts the trap on `container`: focuses the container when it has a
 * tabindex, else its first focusable descendant; Tab and Shift+Tab wrap.
 * Returns the function that ends it and gives the focus back to the element
 * that had it before, when that element is still in the document.
 * @param {HTMLElement} container
 */
export function focusTrap(container) {
  const doc = container.ownerDocument;
  const before = doc.activeElement;
  if (container.hasAttribute('tabindex')) container.focus();
  else focusables(container)[0]?.focus();

  function keydown(event) {
    if (event.key !== 'Tab') return;
    const list = focusables(container);
    if (list.length === 0) return;
    const first = list[0];
    const last = list[list.length - 1];
    const active = doc.activeElement;
    if (event.shiftKey) {
      if (active === first || active === container || !container.contains(active)) {
        event.preventDefault();
        last.focus();
      }
    } else if (active === last) {
      event.preventDefault();
      first.focus();
    }
  }
  doc.addEventListener('keydown', keydown, true);
  return () => {
    doc.removeEventListener('keydown', keydown, true);
    if (before && before instanceof doc.defaultView.HTMLElement && doc.contains(before)) before.focus();
  };
}
