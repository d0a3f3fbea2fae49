// Start and end of the real program, started directly (no WebDriver): exit code 0 when its
// window closes, 101 with the launch-error message when it cannot start, and no remote
// inspector without --automation.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freePort, isAlive, makeUserDirs, pollUntil, programPath, testEnv } from './harness.js';

function startProgram(env, args = []) {
  const child = spawn(programPath(), args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

function withDeadline(promise, what, ms = 20000) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, deadline]).finally(() => clearTimeout(timer));
}

function windowOf(pid) {
  try {
    const ids = execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^Varnolt IDE$'], { encoding: 'utf8' });
    return ids.trim().split('\n').filter(Boolean)[0];
  } catch {
    return undefined;
  }
}

// The helper that closes a window as a window manager would (built beside the program).
function closeWindowTool() {
  return process.env.VARNOLT_CLOSE_WINDOW || path.join(path.dirname(programPath()), 'tests', 'e2e_close_window');
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });
}

test('closing the window ends the process with exit code 0, without a remote inspector', async () => {
  const dirs = makeUserDirs();
  const inspectorPort = await freePort();
  const program = startProgram(testEnv(dirs, { env: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` } }));
  try {
    const win = await pollUntil(() => windowOf(program.child.pid), { what: 'the window "main"' });
    assert.equal(await canConnect(inspectorPort), false, 'a remote inspector listens without --automation');
    execFileSync(closeWindowTool(), [win]);
    const { code, signal } = await withDeadline(program.exited, 'the end of the process');
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, program.stderr());
  } finally {
    if (isAlive(program.child.pid)) program.child.kill('SIGKILL');
    fs.rmSync(dirs.root, { recursive: true, force: true });
  }
});

test('without a display the launch fails with exit code 101 and the French message', async () => {
  const dirs = makeUserDirs();
  const program = startProgram(testEnv(dirs, { env: { DISPLAY: null, WAYLAND_DISPLAY: null } }));
  try {
    const { code } = await withDeadline(program.exited, 'the end of the process');
    assert.equal(code, 101);
    assert.match(program.stderr(), /^Échec du lancement de l'application : /m);
  } finally {
    fs.rmSync(dirs.root, { recursive: true, force: true });
  }
});
