// The switches Chromium starts with wherever we drive it, in benchmarks and
// tests alike: headless, and nothing of its own on the network or the
// processor beside the page.
export const CHROMIUM_ARGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
