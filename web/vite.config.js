import fs from 'node:fs';
import path from 'node:path';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

// The interface's version is the program's: read from its one constant.
function programVersion() {
  const header = fs.readFileSync(path.resolve(import.meta.dirname, '../app/base/app_context.h'), 'utf8');
  const match = /kAppVersion = "([^"]+)"/.exec(header);
  if (!match) throw new Error('app/base/app_context.h names no kAppVersion');
  return match[1];
}

export default defineConfig({
  plugins: [sveltekit()],
  define: { __APP_VERSION__: JSON.stringify(programVersion()) },
  test: {
    // A DOM costs each file about a second: the files that mount components
    // or read the window ask for one with `@vitest-environment jsdom`.
    environment: 'node',
    include: ['src/**/*.test.js']
  },
  // Svelte's browser build under Vitest, so components mount in jsdom.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined
});
