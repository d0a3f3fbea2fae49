// The project page's layout in the real program's window: side panels stored wider than the
// window holds give way inside it, keep their minimum as the window shrinks and come back as it
// grows, and never cut a pane's header short; the agent settings dialog stays where it opened while the user goes through the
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
    // The explorer gives way too, down to what its header needs.
    assert.ok(narrow.agent.width < initial.agent.width && narrow.tree.width <= initial.tree.width,
      JSON.stringify({ initial, narrow }));

    await resize(initial.window);
    assert.deepEqual(await columns(), initial);
    assert.equal(await js("return localStorage.getItem('ide.layout.agentW')"), '1400');
  });

  // A project opened in a window smaller than the one its layout was made in: the side panels
  // give way, but never so far that a pane's header loses a control (the markdown view's
  // "Source" toggle, the close button, the explorer's buttons).
  test('a project opened in a smaller window keeps every pane header whole', async () => {
    const before = await js('return window.innerWidth');
    await js("localStorage.removeItem('ide.layout.agentW'); localStorage.removeItem('ide.layout.treeW');");
    await resize(800); // the window's minimum
    const small = path.join(dirs.home, 'petit');
    fs.mkdirSync(small, { recursive: true });
    fs.writeFileSync(path.join(small, 'NOTES.md'), '# Notes\n\ntexte\n');
    await js(`window.dispatchEvent(new CustomEvent('${PAGE_EVENTS.openProject}', { detail: { path: arguments[0], target: { kind: 'local' } } }));`, small);
    await page.poll(`return pane?.querySelector('.ws-path')?.textContent === ${JSON.stringify(small)} && !!pane.querySelector('.tree-row[data-path$="/NOTES.md"]');`, 'the project');
    await page.run(`pane.querySelector('.tree-row[data-path$="/NOTES.md"]').dispatchEvent(new MouseEvent('click', { bubbles: true }));`);
    await page.poll("return !pane.querySelector('#md-toggle').hidden && !!pane.querySelector('#editor-preview h1');", 'the markdown file');
    await js('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())))');
    const heads = await page.run(`const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; };
      const head = (panel) => { const p = pane.querySelector(panel); const h = p.querySelector('.panel-head');
        return { panel: box(p), overflow: h.scrollWidth - h.clientWidth,
          controls: [...h.querySelectorAll('button')].filter((b) => b.offsetParent).map((b) => [b.textContent.trim(), ...box(b)]) }; };
      return { file: head('#editor-panel'), tree: head('#tree-panel'), agent: box(pane.querySelector('#agent-section')), window: window.innerWidth };`);
    const says = JSON.stringify(heads);
    assert.ok(heads.agent[1] <= heads.window, says);
    assert.deepEqual(heads.file.controls.map((c) => c[0]), ['Aperçu', 'Source', '✕'], says);
    for (const pane of [heads.file, heads.tree]) {
      assert.equal(pane.overflow, 0, `a header overflows: ${says}`);
      for (const [, left, right] of pane.controls) assert.ok(left >= pane.panel[0] && right <= pane.panel[1], says);
    }
    await resize(before);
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
