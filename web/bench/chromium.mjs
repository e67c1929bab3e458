// The flags every benchmark starts Chromium with: headless, and nothing of
// its own on the network or the processor beside the page measured.
export const CHROMIUM_ARGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
