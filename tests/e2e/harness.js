// End-to-end harness: starts WebKitWebDriver on a free port with an environment of the test's
// own (temporary HOME and XDG folders, extra PATH entries for fake programs, extra variables),
// opens a session on the built program started with --automation, and stops the driver and
// the program by their own pids.
//
//   const ide = await startIde({ env: { VARNOLT_TEST_PICK_FOLDER: '/tmp/x' } });
//   const r = await ide.invoke('app_version');   // { ok: true, value: '0.1.0' }
//   await ide.stop();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');

// The built program: VARNOLT_IDE_BINARY (set by CTest), else build/varnolt-ide.
export function programPath() {
  return process.env.VARNOLT_IDE_BINARY || path.join(repoRoot, 'build', 'varnolt-ide');
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh folder tree standing for the user's home and XDG folders.
export function makeUserDirs(prefix = 'varnolt-e2e-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    config: path.join(root, 'config'),
    data: path.join(root, 'data'),
    cache: path.join(root, 'cache'),
  };
  for (const d of [dirs.home, dirs.config, dirs.data, dirs.cache]) fs.mkdirSync(d, { recursive: true });
  return dirs;
}

// The environment of a program under test: the dirs, PATH with extra entries first, extras.
// User folders that outlive one run of the program (a restart sees what the last run saved):
// each run gets a scratch root of its own, which is all that stop() removes.
export function restartableDirs(base, run) {
  const dirs = {
    root: path.join(base, `run-${run}`),
    home: path.join(base, 'home'),
    config: path.join(base, 'config'),
    data: path.join(base, 'data'),
    cache: path.join(base, 'cache'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true });
  return dirs;
}

// This process's environment as a user's desktop has it. CI runs set CI markers (CI,
// CONTINUOUS_INTEGRATION, CI_*), which the agent programs take for "nobody at the keyboard":
// gemini then refuses to start its interface and claude skips drawing a resumed conversation.
export function desktopEnv() {
  const out = { ...process.env };
  for (const name of Object.keys(out)) {
    if (name === 'CI' || name === 'CONTINUOUS_INTEGRATION' || name.startsWith('CI_')) delete out[name];
  }
  return out;
}

export function testEnv(dirs, { path: extraPath = [], env = {} } = {}) {
  const out = desktopEnv();
  delete out.WEBKIT_INSPECTOR_SERVER;
  Object.assign(out, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    PATH: [...extraPath, process.env.PATH || '/usr/bin:/bin'].join(':'),
  });
  for (const [k, v] of Object.entries(env)) {
    if (v === undefined || v === null) delete out[k];
    else out[k] = String(v);
  }
  return out;
}

// Whether the program paints a user's page directly on this machine, as the host decides: no GPU render node
// (so any OpenGL is a software rasteriser) and neither of WebKit's compositing variables set;
// under WebDriver the program itself keeps compositing.
export function paintsDirectly(env = process.env) {
  const chosen = (name) => Boolean(env[name]) && env[name] !== '0';
  if (chosen('WEBKIT_FORCE_COMPOSITING_MODE') || chosen('WEBKIT_DISABLE_COMPOSITING_MODE')) return false;
  try {
    return !fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  } catch {
    return true;
  }
}

export async function pollUntil(check, { timeoutMs = 20000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

// The children of every process, by parent, from one reading of /proc.
function childrenByParent() {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return children;
}

const childPids = (pid) => childrenByParent().get(pid) ?? [];

// Every process below pid: the program and the web, network and GPU processes it started, and
// the sessions' processes. /proc is read once: a program with a thousand sessions has thousands.
export function descendantPids(pid) {
  const children = childrenByParent();
  const out = [];
  const pending = [pid];
  while (pending.length) {
    for (const child of children.get(pending.pop()) ?? []) {
      out.push(child);
      pending.push(child);
    }
  }
  return out;
}

// Alive and not a zombie waiting for its parent.
export function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[ZX]/.test(stat.slice(stat.lastIndexOf(')') + 2));
  } catch {
    return false;
  }
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function driverReady(port) {
  try {
    const res = await fetch(`http://127.0.0.1:${port}/status`);
    return res.ok;
  } catch {
    return false;
  }
}

// Starts the driver and a session on the program. Options: env (extra variables; null
// removes one), path (extra PATH entries), args (extra program arguments), dirs (reuse a tree).
export async function startIde({ env = {}, path: extraPath = [], args = [], dirs = makeUserDirs() } = {}) {
  const port = await freePort();
  const environment = testEnv(dirs, { path: extraPath, env });
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: environment,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErr = '';
  driverProc.stderr.on('data', (d) => {
    driverErr += d;
  });
  const stopDriver = () => {
    if (isAlive(driverProc.pid)) driverProc.kill('SIGKILL');
  };
  try {
    await pollUntil(() => driverReady(port), { what: 'WebKitWebDriver' });
  } catch (e) {
    stopDriver();
    throw new Error(`${e.message}: ${driverErr}`);
  }

  const capabilities = {
    browserName: 'Varnolt IDE',
    'webkitgtk:browserOptions': { binary: programPath(), args: ['--automation', ...args] },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
  } catch (e) {
    stopDriver();
    throw e;
  }
  await driver.manage().setTimeouts({ script: 20000 });
  const programPids = childPids(driverProc.pid);

  const ide = {
    driver,
    dirs,
    port,
    env: environment,
    driverPid: driverProc.pid,
    programPids,

    // Calls window.__host.invoke in the page; resolves to {ok, value} or {ok: false, error}.
    invoke(cmd, args = {}) {
      return driver.executeAsyncScript(
        function (cmd, args) {
          const done = arguments[arguments.length - 1];
          window.__host.invoke(cmd, args).then(
            (value) => done({ ok: true, value: value === undefined ? null : value }),
            (error) => done({ ok: false, error }),
          );
        },
        cmd,
        args,
      );
    },

    // Runs an async function body in the page: `done` is its callback.
    runAsync(body, ...params) {
      return driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; ${body}`, ...params);
    },

    async stop() {
      // Taken while the processes are still below the driver: once the session ends, the web
      // processes of a program that is gone no longer are.
      const before = descendantPids(driverProc.pid);
      try {
        await Promise.race([driver.quit(), new Promise((r) => setTimeout(r, 5000))]);
      } catch {
        // the session may already be gone
      }
      // The web processes write their caches until they are gone: end them all and wait before
      // the folder is removed.
      const tree = [...new Set([...programPids, ...before, ...descendantPids(driverProc.pid)])];
      for (const pid of tree) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      stopDriver();
      await pollUntil(() => !tree.some(running), { timeoutMs: 10000, what: 'the program to end' }).catch(() => {});
      await pollUntil(
        () => {
          try {
            fs.rmSync(dirs.root, { recursive: true, force: true });
            return true;
          } catch {
            return false;
          }
        },
        { timeoutMs: 10000, intervalMs: 100, what: 'the removal of the test folders' },
      );
    },
  };
  return ide;
}

// Shows the IDE half: mission control is the last view the boot shows, so this waits for it
// before pressing the top bar's "IDE" button.
export async function showIde(ide) {
  await pollUntil(() => ide.driver.executeScript('const p = document.querySelector(".mc-page"); return !!p && !p.hidden'), {
    what: 'mission control at the end of the boot',
  });
  await ide.driver.executeScript('document.querySelector(".mc-topbar .nav-ide").click()');
  await pollUntil(() => ide.driver.executeScript('return document.getElementById("app").style.display !== "none"'), {
    what: 'the IDE half',
  });
}
