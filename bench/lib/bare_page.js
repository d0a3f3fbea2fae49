// A bare WebKitGTK page beside the program under test: WebKit's own MiniBrowser, driven through
// WebKitWebDriver on the same display, holding an empty document with xterm.js, its stylesheet
// and its Unicode 11 add-on, and nothing of the program. The page benchmarks lay a terminal into
// it as into the program's page, so that what the program's page adds shows beside it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Builder } from 'selenium-webdriver';
import { descendantPids, freePort, pollUntil, repoRoot, testEnv } from '../../tests/e2e/harness.js';
import { webProcessPid } from './processes.js';

// WebKitGTK's MiniBrowser, in the library's own folder.
function miniBrowser() {
  for (const lib of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib64', '/usr/lib']) {
    const file = path.join(lib, 'webkit2gtk-4.1', 'MiniBrowser');
    if (fs.existsSync(file)) return file;
  }
  throw new Error('no WebKitGTK MiniBrowser (webkit2gtk-4.1) found');
}

const driverReady = (port) =>
  fetch(`http://127.0.0.1:${port}/status`).then(
    (r) => r.ok,
    () => false,
  );

export const xtermSource = (file) => fs.readFileSync(path.join(repoRoot, 'node_modules', file), 'utf8');

// xterm.js, its fit and Unicode 11 add-ons as globals of the page the driver shows, and its
// stylesheet (which the program's page bundles already).
export async function loadXterm(driver, { css = false } = {}) {
  for (const file of ['@xterm/xterm/lib/xterm.js', '@xterm/addon-fit/lib/addon-fit.js', '@xterm/addon-unicode11/lib/addon-unicode11.js'])
    await driver.executeScript(xtermSource(file));
  if (css)
    await driver.executeScript(
      'const s = document.createElement("style"); s.textContent = arguments[0]; document.head.appendChild(s);',
      xtermSource('@xterm/xterm/css/xterm.css'),
    );
}

// Starts the bare page in a window of `width` x `height` with the environment `env` (the program's
// painting choice), in the program's folders `dirs`. Resolves with {driver, webPid, browserPid,
// stop}.
export async function startBarePage({ dirs, env = {}, width = 1280, height = 800 }) {
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: testEnv(dirs, { env }),
    stdio: 'ignore',
  });
  const stopDriver = () => {
    try {
      process.kill(driverProc.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
  let driver;
  try {
    await pollUntil(() => driverReady(port), { what: 'WebKitWebDriver for the bare page' });
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] } })
      .build();
    // A turn of 100 MB takes seconds, tens of them on a loaded machine.
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.get('about:blank');
    await driver.manage().window().setRect({ width, height });
    await driver.executeScript(
      'document.body.style.cssText = "margin: 0; background: #1e1e1e; height: 100vh; overflow: hidden";',
    );
    await loadXterm(driver, { css: true });
  } catch (err) {
    stopDriver();
    throw err;
  }
  const browserPid = descendantPids(driverProc.pid).find((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'MiniBrowser';
    } catch {
      return false;
    }
  });
  return {
    driver,
    webPid: webProcessPid(driverProc.pid),
    browserPid,
    async stop() {
      const tree = descendantPids(driverProc.pid);
      await Promise.race([driver.quit().catch(() => {}), new Promise((r) => setTimeout(r, 5000))]);
      for (const pid of tree) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      stopDriver();
    },
  };
}
