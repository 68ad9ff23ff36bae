// An action that calls `onNear` while its node is within a screen of its
// scrolling box's view: the end of a list drawn in parts asks for more as the
// user scrolls toward it. Each new `drawn` watches again, so a tall window
// keeps asking, one turn at a time, until the end is out of reach.

function scrollingBox(node) {
  for (let box = node.parentElement; box; box = box.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(box).overflowY)) return box;
  }
  return null;
}

/** @param {HTMLElement} node @param {{drawn: number, onNear: () => void}} params */
export function nearView(node, params) {
  let current = params;
  if (typeof IntersectionObserver === 'undefined') {
    // No observer (a test's document): draw on, a turn at a time.
    let timer = setTimeout(() => current.onNear());
    return {
      update(next) {
        current = next;
        clearTimeout(timer);
        timer = setTimeout(() => current.onNear());
      },
      destroy: () => clearTimeout(timer)
    };
  }
  const observer = new IntersectionObserver(
    (entries) => {
      if (entries.some((e) => e.isIntersecting)) current.onNear();
    },
    { root: scrollingBox(node), rootMargin: '100% 0px' }
  );
  observer.observe(node);
  return {
    update(next) {
      current = next;
      observer.unobserve(node);
      observer.observe(node);
    },
    destroy: () => observer.disconnect()
  };
}
