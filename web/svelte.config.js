import fs from 'node:fs';
import path from 'node:path';
import adapter from '@sveltejs/adapter-static';

// The build tree names the output folder, so debug and release builds never
// share one; a build by hand goes below the repository's build/ folder.
const out = path.resolve(import.meta.dirname, process.env.VANTU_WEB_OUT ?? '../build/web');

// The fallback page is rendered by the build's server half, which runs from
// the output folder and has to find our packages from there.
const packages = path.join(out, 'node_modules');
if (!fs.existsSync(packages)) {
  fs.mkdirSync(out, { recursive: true });
  fs.symlinkSync(path.join(import.meta.dirname, 'node_modules'), packages, 'dir');
}

/** @type {import('@sveltejs/kit').Config} */
export default {
  kit: {
    outDir: path.join(out, '.svelte-kit'),
    adapter: adapter({ pages: path.join(out, 'build'), assets: path.join(out, 'build'), fallback: 'index.html' }),
    // Absolute asset paths, so a page at "/widget/" still finds "/_app/...".
    paths: { relative: false },
    appDir: '_app',
    alias: { $fonts: 'node_modules/@fontsource-variable' }
  }
};
