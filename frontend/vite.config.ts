import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  // The host program serves this page from the root of its own URL scheme,
  // so the default absolute base ('/') resolves assets correctly.
  server: {
    fs: {
      // The version shown in the page lives in the repository's VERSION file,
      // one level above this project. Vite checks `?raw` imports against this
      // list with the query attached, so naming the file alone never matches:
      // the repository folder has to be allowed (secrets stay under fs.deny).
      allow: ['..'],
    },
  },
  worker: {
    // The preview's parsing worker loads highlight.js only when a document needs it.
    format: 'es',
  },
  build: {
    // Only current embedded WebKit and Chromium engines load this page.
    target: 'es2022',
    // Maps would be shipped inside the program for nobody to use.
    sourcemap: false,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts'],
    passWithNoTests: true,
  },
});
