// The page's lint: the recommended rules over the page, its tests, the end-to-end harness, the
// benchmarks' and build scripts, each with the globals of where it runs.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['web/dist/**', 'build/**', 'node_modules/**', 'tests/agents/**', '.tools/**'] },
  js.configs.recommended,
  {
    files: ['web/src/**/*.js'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: ['tests/**/*.{js,mjs}', 'bench/**/*.{js,mjs}', 'scripts/**/*.mjs', '*.config.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  // Page tests run in a page; the end-to-end tests and benchmarks hand functions to the page.
  {
    files: ['tests/page/**/*.js', 'tests/e2e/**/*.js', 'bench/**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    rules: { 'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none' }] },
  },
];
