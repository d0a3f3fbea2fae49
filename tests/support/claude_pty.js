// The real `claude` program in a pseudo-terminal of our own (tests/support/pty_run.py), talking to
// the fake Messages API: every byte it writes is kept, and a headless terminal of the same size
// reads them, so a caller can wait for a screen by its text and save the bytes that drew it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { claudeEnvironment, claudeHomeConfig } from './fake_messages_api.js';

const require = createRequire(import.meta.url);
const { Terminal } = require('@xterm/headless');

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const claudeBinary = path.join(repoRoot, 'tests', 'agents', 'node_modules', '.bin', 'claude');

// Throws with the way to install it when the pinned program is not there: a test that needs it
// fails, it does not pass by skipping.
export function requireClaude() {
  if (!fs.existsSync(claudeBinary)) {
    throw new Error(`the real claude program is missing (${claudeBinary}): run scripts/deps.sh --test-agents`);
  }
  return claudeBinary;
}

// A temp HOME whose .claude.json trusts the given folders (none: the trust screen shows).
export function makeClaudeHome(trustedFolders) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'claude-home-'));
  fs.writeFileSync(path.join(home, '.claude.json'), JSON.stringify(claudeHomeConfig(trustedFolders), null, 2));
  return home;
}

// Starts the program: {rows, cols, cwd, home, baseUrl, args, binary (the pinned one unless
// given)}. Returns the session.
export function startClaude({ rows, cols, cwd, home, baseUrl, args = [], binary = claudeBinary }) {
  if (binary === claudeBinary) requireClaude();
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    TERM: 'xterm-256color',
    COLORTERM: 'truecolor',
    LANG: 'C.UTF-8',
    ...claudeEnvironment(baseUrl),
  };
  const child = spawn('python3', [path.join(here, 'pty_run.py'), String(rows), String(cols), binary, ...args], {
    cwd, env, stdio: ['pipe', 'pipe', 'inherit'],
  });
  const term = new Terminal({ rows, cols, allowProposedApi: true, scrollback: 0 });
  const chunks = [];
  let exited = null;
  const listeners = new Set();
  child.stdout.on('data', (data) => {
    chunks.push(data);
    term.write(data, () => { for (const l of listeners) l(); });
  });
  child.on('exit', (code) => { exited = code ?? 1; for (const l of listeners) l(); });
  // Answers the terminal's own queries (cursor position, device attributes) as a terminal would.
  term.onData((reply) => { if (exited === null) child.stdin.write(reply); });

  const screen = () => {
    const lines = [];
    const buf = term.buffer.active;
    for (let y = 0; y < rows; y += 1) lines.push(buf.getLine(buf.viewportY + y)?.translateToString(true) ?? '');
    return lines.join('\n');
  };
  return {
    rows, cols,
    screen,
    bytes: () => Buffer.concat(chunks),
    get exited() { return exited; },
    // Resolves with the screen once test(screen) holds; rejects after timeoutMs.
    waitFor(test, timeoutMs = 20000, what = String(test)) {
      const check = typeof test === 'function' ? test : (s) => (test instanceof RegExp ? test.test(s) : s.includes(test));
      return new Promise((resolve, reject) => {
        const done = () => {
          const s = screen();
          if (check(s)) { finish(); resolve(s); } else if (exited !== null) { finish(); reject(new Error(`claude ended (${exited}) before ${what}:\n${s}`)); }
        };
        const timer = setTimeout(() => { finish(); reject(new Error(`no ${what} within ${timeoutMs} ms:\n${screen()}`)); }, timeoutMs);
        const finish = () => { clearTimeout(timer); listeners.delete(done); };
        listeners.add(done);
        done();
      });
    },
    type(keys) { child.stdin.write(keys); },
    async close() {
      if (exited === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => { if (exited !== null) resolve(); else child.once('exit', resolve); });
      }
      term.dispose();
    },
  };
}
