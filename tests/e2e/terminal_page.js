// Page helpers for the end-to-end files of the terminals: folders of fake agent programs, a
// project opened at boot, and the visible project pane's agent and shell tabs.
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil, repoRoot, showIde } from './harness.js';

const fakeAgent = path.join(repoRoot, 'tests', 'fakes', 'terminal', 'fake_agent');
export const CONFIG_SUB = 'com.tavrendel.ide';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A folder of fake agent programs holding only the given providers.
export function agentBin(root, providers) {
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  for (const p of providers) fs.symlinkSync(fakeAgent, path.join(bin, p));
  return bin;
}

export function openProjectAtBoot(dirs, project) {
  const cfg = path.join(dirs.config, CONFIG_SUB);
  fs.mkdirSync(cfg, { recursive: true });
  fs.writeFileSync(
    path.join(cfg, 'open_projects.json'),
    JSON.stringify({ items: [{ path: project, target: { kind: 'local' } }], active: 0 }),
  );
}

// Page helpers over the visible project pane.
export function pageOf(ide) {
  const run = (body, ...args) =>
    ide.driver.executeScript(`const pane = document.querySelector('.project-pane:not([hidden])'); ${body}`, ...args);
  const poll = (body, what, opts = {}) => pollUntil(() => run(body), { what, ...opts });
  return {
    run,
    poll,
    async showIde() {
      await showIde(ide);
      await poll('return !!pane && !!pane.querySelector(".agent-launchers");', 'the agent panel');
    },
    // The text on screen of the shown terminal host of a panel ('agent' or 'term').
    screen(kind) {
      return run(
        `const h = [...pane.querySelectorAll('.${kind}-termhost')].find((x) => x.style.display === 'block');
         const rows = h && h.querySelector('.xterm-rows');
         return rows ? [...rows.children].map((r) => r.textContent).join('\\n') : '';`,
      );
    },
    tabIds(kind) {
      return run(`return [...pane.querySelectorAll('.${kind}-tab')].map((t) => t.dataset.id);`);
    },
    titles(kind) {
      return run(`return [...pane.querySelectorAll('.${kind}-tab-label')].map((t) => t.textContent);`);
    },
    launch(provider) {
      return run(`pane.querySelector('.agent-launch[data-provider="${provider}"]').click();`);
    },
    // The element of the shown terminal of a panel, for a click that focuses it.
    screenElement(kind) {
      return run(
        `const h = [...pane.querySelectorAll('.${kind}-termhost')].find((x) => x.style.display === 'block');
         return h.querySelector('.xterm-screen');`,
      );
    },
  };
}

