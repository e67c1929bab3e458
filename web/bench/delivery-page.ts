// Runs in a Chromium page served on the LAN server's origin: a device with
// 20,000 waiting entries of 1 kB reconnects and its sync session delivers
// them; beside it, a bare loop posts the same bytes in 2 MiB bodies.
import { open_entry_store } from '../src/lib/log/store';
import { MAX_BODY_BYTES } from '../src/lib/log/exchange';
import type { Entry } from '../src/lib/log/entry';
import { open_sync_session } from '../src/lib/log/sync_session';

const entries = (prefix: string, n: number): Entry[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `${prefix}-00bench0/${String(i + 1).padStart(6, '0')}`,
    key: `event/e1/fencer/${prefix}-${i}`,
    value: { name: `Fencer ${i}`, club: 'Club', pad: 'x'.repeat(900) },
    replaces: [],
    at: '2026-10-03T09:00:00.000Z',
  }));

const poster = (url: string, token: string) => (request: { method: 'POST'; headers: Record<string, string>; body: string }) =>
  fetch(url, { ...request, headers: { ...request.headers, authorization: `Bearer ${token}` } });

// Tasks over 50 ms on the page's thread while `run` goes: the page must stay responsive.
async function watched<T>(run: () => Promise<T>): Promise<{ value: T; ms: number; longest: number }> {
  const long: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) long.push(e.duration);
  });
  observer.observe({ type: 'longtask', buffered: false });
  const t0 = performance.now();
  const value = await run();
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 50));
  observer.disconnect();
  return { value, ms, longest: Math.max(0, ...long) };
}

async function prepare(competitionId: string, prefix: string, n: number): Promise<void> {
  const store = await open_entry_store(`competition-${competitionId}`);
  await store.add(entries(prefix, n));
}

async function deliver(competitionId: string, prefix: string, token: string): Promise<{ ms: number; longest: number; waiting: number }> {
  const url = `/api/competitions/${competitionId}/log`;
  const session = await open_sync_session(competitionId, null, poster(url, token), { devicePrefix: prefix });
  const r = await watched(() => session.sync());
  return { ms: r.ms, longest: r.longest, waiting: session.waiting() };
}

async function bare(competitionId: string, prefix: string, token: string, n: number): Promise<{ ms: number; bodies: number }> {
  const url = `/api/competitions/${competitionId}/log`;
  const texts = entries(prefix, n).map((e) => JSON.stringify(e));
  const bodies: string[][] = [];
  let run: string[] = [];
  let bytes = 64;
  for (const t of texts) {
    if (run.length > 0 && bytes + t.length + 1 > MAX_BODY_BYTES) {
      bodies.push(run);
      run = [];
      bytes = 64;
    }
    run.push(t);
    bytes += t.length + 1;
  }
  if (run.length > 0) bodies.push(run);
  const first = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: '{"after":999999999999,"entries":[]}',
  });
  let after = Number((await first.json()).next);
  const t0 = performance.now();
  for (const list of bodies) {
    const reply = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: `{"after":${after},"entries":[${list.join(',')}]}`,
    });
    const text = await reply.text();
    after = Number(/"next":(\d+)/.exec(text.slice(text.lastIndexOf('"next":')))![1]);
  }
  return { ms: performance.now() - t0, bodies: bodies.length };
}

(globalThis as { vantoDelivery?: unknown }).vantoDelivery = { prepare, deliver, bare };
