// The page is built from web/ into one static folder that the program embeds. VARNOLT_WEB_OUT
// lets the native build choose that folder.
import { defineConfig } from 'vite';
import { resolve } from 'node:path';

export default defineConfig({
  root: resolve(import.meta.dirname, 'web'),
  base: './',
  build: {
    outDir: process.env.VARNOLT_WEB_OUT || resolve(import.meta.dirname, 'web/dist'),
    emptyOutDir: true,
    chunkSizeWarningLimit: 8192,
  },
  test: {
    root: import.meta.dirname,
    include: ['tests/page/**/*.test.js'],
    environment: 'happy-dom',
    // The suites run beside the native ones in CI; the large-folder cases need room on a busy machine.
    testTimeout: 30000,
  },
});
