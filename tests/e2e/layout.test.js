// The project page's layout in the real program's window: side panels stored wider than the
// window holds give way inside it, keep their minimum as the window shrinks and come back as it
// grows; the agent settings dialog stays where it opened while the user goes through the
// providers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { makeUserDirs, pollUntil, startIde } from './harness.js';
import { openProjectAtBoot, pageOf } from './terminal_page.js';
import { PAGE_EVENTS } from '../../web/src/kit/events.js';

describe('the layout in the window', () => {
  let ide;
  let dirs;
  let page;
  const js = (body, ...args) => ide.driver.executeScript(body, ...args);

  before(async () => {
    dirs = makeUserDirs();
    const project = path.join(dirs.home, 'projet');
    fs.mkdirSync(project, { recursive: true });
    openProjectAtBoot(dirs, project);
    ide = await startIde({ dirs });
    page = pageOf(ide);
    await page.showIde();
  });

  after(async () => {
    await ide?.stop();
  });

  const mainWindow = () =>
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Varnolt IDE$'], { encoding: 'utf8' }).trim().split('\n')[0];

  async function resize(width) {
    execFileSync('xdotool', ['windowsize', mainWindow(), String(width), '800']);
    await pollUntil(async () => (await js('return window.innerWidth')) === width, { what: `a window ${width} px wide` });
    // The page lays itself out again on the next frames.
    await js('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))');
  }

  // Where the visible project's columns and the agent panel's settings button are.
  const columns = () =>
    page.run(`const w = (sel) => { const r = pane.querySelector(sel).getBoundingClientRect(); return { left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width) }; };
      return { window: window.innerWidth, tree: w('#tree-panel'), file: w('#editor-panel'), agent: w('#agent-section'), settings: w('.agent-settings') };`);

  function assertFits(c) {
    assert.ok(c.agent.right <= c.window, `the agent section ends at ${c.agent.right} in a window ${c.window} px wide`);
    assert.ok(c.settings.right <= c.window, `the settings button ends at ${c.settings.right}`);
    assert.ok(c.tree.width >= 120 && c.agent.width >= 120, JSON.stringify(c));
    assert.ok(c.file.width >= 160, `the file pane is ${c.file.width} px wide`);
  }

  test('an agent section stored wider than the window gives way inside it, and comes back as the window grows', async () => {
    // A width dragged to on a larger screen, met by the window's default size.
    await js("localStorage.setItem('ide.layout.agentW', '1400');");
    const wide = path.join(dirs.home, 'large');
    fs.mkdirSync(wide, { recursive: true });
    await js(`window.dispatchEvent(new CustomEvent('${PAGE_EVENTS.openProject}', { detail: { path: arguments[0], target: { kind: 'local' } } }));`, wide);
    await page.poll(`return pane?.querySelector('.ws-path')?.textContent === ${JSON.stringify(wide)} && !!pane.querySelector('.agent-settings');`, 'the project');
    const initial = await columns();
    assertFits(initial);
    assert.ok(initial.agent.width > 2 * initial.tree.width, `the agent section keeps the larger share: ${JSON.stringify(initial)}`);

    await resize(900);
    const narrow = await columns();
    assertFits(narrow);
    assert.ok(narrow.agent.width < initial.agent.width && narrow.tree.width < initial.tree.width, JSON.stringify(narrow));

    await resize(initial.window);
    assert.deepEqual(await columns(), initial);
    assert.equal(await js("return localStorage.getItem('ide.layout.agentW')"), '1400');
  });

  test('the agent settings dialog stays where it opened while the provider changes', async () => {
    const settings = await page.run("return pane.querySelector('.agent-settings');");
    await ide.driver.actions().move({ origin: settings }).click().perform();
    const box = () => js(`const m = document.querySelector('.settings-modal');
      if (!m) return null; const r = m.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];`);
    const opened = await pollUntil(box, { what: 'the dialog' });
    const tabs = await pollUntil(async () => {
      const found = await ide.driver.findElements(By.css('.settings-modal .settings-tab'));
      return found.length > 1 ? found : null;
    }, { what: 'the provider tabs' });
    const seen = [];
    for (const tab of [...tabs.slice(1), tabs[0]]) {
      await ide.driver.actions().move({ origin: tab }).click().perform();
      await pollUntil(() => js('return arguments[0].classList.contains("active")', tab), { what: 'the tab chosen' });
      seen.push(await box());
    }
    assert.deepEqual(seen, seen.map(() => opened));
    await js('document.querySelector(\'.settings-modal [data-act="cancel"]\').click();');
  });
});
