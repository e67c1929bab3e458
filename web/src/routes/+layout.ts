// Views need the browser (the desktop host, local storage, the LAN client),
// so nothing is rendered on a server or ahead of time.
export const ssr = false;
export const prerender = false;
