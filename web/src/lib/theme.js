// The colour theme on the root element's data-theme: "light" or "dark" as the
// settings say, or the system's scheme, followed while "system" is chosen.

/**
 * A theme follower for `root`; `matchMedia` is the web view's. `apply(theme)`
 * sets the attribute and keeps at most one listener on the system scheme.
 */
export function createThemeFollower(root, matchMedia) {
  let stopFollowing = () => {};
  const set = (value) => root.setAttribute('data-theme', value);
  return {
    apply(theme) {
      stopFollowing();
      stopFollowing = () => {};
      if (theme === 'light' || theme === 'dark') {
        set(theme);
        return;
      }
      const query = matchMedia?.('(prefers-color-scheme: dark)');
      if (!query) {
        set('light');
        return;
      }
      const follow = () => set(query.matches ? 'dark' : 'light');
      follow();
      query.addEventListener('change', follow);
      stopFollowing = () => query.removeEventListener('change', follow);
    },
    stop() {
      stopFollowing();
      stopFollowing = () => {};
    }
  };
}
