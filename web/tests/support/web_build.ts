// Where the tests find the production build: the one CTest names, else web/build.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_ROOT = fileURLToPath(new URL('../..', import.meta.url));

export const BUILD = process.env.VANTO_WEB_OUT ? path.resolve(process.env.VANTO_WEB_OUT) : path.join(WEB_ROOT, 'build');

/** The build holds the application's page. */
export const has_web_build = (): boolean => existsSync(path.join(BUILD, 'index.html'));
