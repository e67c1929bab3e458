import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

import { splashPage } from './vite-plugins/splash-page';

export default defineConfig({
  plugins: [sveltekit(), splashPage()],
  // The development URL that development builds of the program load.
  server: { port: 1420, strictPort: true },
  // Flags stay files of their own (the policy allows no data: images).
  build: { assetsInlineLimit: (file) => (file.endsWith('.svg') ? false : undefined) },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts', 'test/**/*.test.ts', 'vite-plugins/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['test/setup.ts'],
    globalSetup: ['test/prerequisites.ts'],
  },
});
