// Debian's Chromium driven through playwright-core, for tests and benchmarks
// that need a real browser engine. Pages are served from loopback.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, request, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { build } from 'esbuild';
import { chromium, type BrowserContext } from 'playwright-core';

import { CHROMIUM_ARGS } from '../../bench/chromium_args.mjs';

/** The chromium executable on PATH, or null. */
export function find_chromium(): string | null {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
    } catch {
      // not this one
    }
  }
  return null;
}

/** Bundles one entry file into a script for the page. */
export async function bundle(entry: string): Promise<string> {
  const out = await build({ entryPoints: [entry], bundle: true, format: 'iife', write: false, target: 'es2022', logLevel: 'silent' });
  return out.outputFiles[0].text;
}

export interface ServedPage {
  url: string;
  close(): Promise<void>;
}

/** Serves a page with the script on 127.0.0.1 (IndexedDB needs a real origin). */
export async function serve(script: string): Promise<ServedPage> {
  const server: Server = createServer((req, res) => {
    if (req.url === '/app.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(script);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><meta charset="utf-8"><title>test</title><script src="/app.js"></script>');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};

/**
 * Serves a web build folder as the LAN server does: a path without a file gets
 * index.html; `api`, when given, answers a request first (true when it did).
 * `host` is the address it listens on (a private one inside a test's network
 * namespace, where the page is then no secure context).
 */
export async function serve_folder(folder: string, api?: (req: IncomingMessage, res: ServerResponse) => boolean, host = '127.0.0.1'): Promise<ServedPage> {
  const { existsSync, readFileSync, statSync } = await import('node:fs');
  const server: Server = createServer((req, res) => {
    if (api?.(req, res)) return;
    const url = new URL(req.url ?? '/', 'http://x');
    let file = path.join(folder, decodeURIComponent(url.pathname));
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) file = path.join(folder, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://${host}:${port}/`,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        // Event streams stay open until their page goes.
        server.closeAllConnections();
      }),
  };
}

/**
 * An `api` answer for serve_folder that passes every request of the LAN
 * server's routes (/api/, and the referee and captain log routes) on to
 * `origin` and streams the reply back as it comes (event streams included),
 * so that the page and its API share one origin.
 */
export function forward_api(origin: string): (req: IncomingMessage, res: ServerResponse) => boolean {
  const to = new URL(origin);
  return (req, res) => {
    const url = req.url ?? '';
    if (!url.startsWith('/api/') && !/^\/(referee|captain)\/[^/]+\/log$/.test(url)) return false;
    const upstream = request({ host: to.hostname, port: to.port, method: req.method, path: req.url, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    });
    upstream.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    res.on('close', () => upstream.destroy());
    req.pipe(upstream);
    return true;
  };
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/**
 * Headless Chromium with a fresh profile of its own; nothing reaches the
 * network. `args` are further command-line switches.
 */
export async function launch(executablePath: string, args: string[] = []): Promise<Browser> {
  const profile = mkdtempSync(path.join(tmpdir(), 'vanto-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
