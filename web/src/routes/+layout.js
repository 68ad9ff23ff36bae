// A client-rendered single-page interface: nothing runs on a server or at
// build time, and every path loads the same start-up document.
export const ssr = false;
export const prerender = false;
