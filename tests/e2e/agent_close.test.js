// Agents in the middle of a turn are stopped only once the user agreed, in the real program on
// an X server of its own: a real click on a working agent's tab cross asks, and so does the
// window manager's close of the window, naming how many agents are working, and so does the
// wall's cross of a project whose agent works. Ctrl+PageUp and
// Ctrl+PageDown switch between agent tabs without typing into the agents.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import fs from 'node:fs';
import path from 'node:path';
import { makeUserDirs, pollUntil, programPath, running, startIde } from './harness.js';
import { agentBin, openProjectAtBoot, pageOf, sleep } from './terminal_page.js';
import { startPrivateDisplay } from './private_display.js';
import { PAGE_EVENTS } from '../../web/src/kit/events.js';

const closeWindowTool = () =>
  process.env.VARNOLT_CLOSE_WINDOW || path.join(path.dirname(programPath()), 'tests', 'e2e_close_window');

describe('closing agents that are working', () => {
  let ide;
  let dirs;
  let display;
  let records;
  let page;
  let project;

  before(async () => {
    dirs = makeUserDirs();
    records = path.join(dirs.root, 'records');
    fs.mkdirSync(records);
    project = path.join(dirs.home, 'projet');
    fs.mkdirSync(project, { recursive: true });
    openProjectAtBoot(dirs, project);
    display = await startPrivateDisplay();
    ide = await startIde({ dirs, path: [agentBin(dirs.root, ['claude'])], env: { DISPLAY: display.name, FAKE_AGENT_DIR: records } });
    page = pageOf(ide);
    await page.showIde();
  });

  after(async () => {
    await ide?.stop();
    display?.stop();
  });

  const onDisplay = () => ({ ...process.env, DISPLAY: display.name });
  const mainWindow = () =>
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Varnolt IDE$'], { encoding: 'utf8', env: onDisplay() })
      .trim()
      .split('\n')[0];
  const question = () =>
    pollUntil(
      () => ide.driver.executeScript(`const m = document.querySelector('.modal');
        return m && [m.querySelector('.modal-title').textContent, m.querySelector('.modal-msg').textContent];`),
      { what: 'a question' },
    );
  const answer = (act) => ide.driver.executeScript(`document.querySelector('.modal [data-act="${act}"]').click();`);
  const noQuestion = () => ide.driver.executeScript(`return !document.querySelector('.modal-overlay');`);

  // A claude tab whose program spins as the real one does while it works, until mission control
  // publishes it as working; answers its tab id and the program's pid.
  async function workingAgent() {
    const before = (await page.tabIds('agent')).length;
    await page.launch('claude');
    const ids = await pollUntil(async () => {
      const now = await page.tabIds('agent');
      return now.length > before ? now : null;
    }, { what: 'the new tab' });
    const id = ids[ids.length - 1];
    const text = await pollUntil(async () => {
      const t = await page.screen('agent');
      return /READY claude \d+/.test(t) ? t : null;
    }, { what: 'the banner' });
    const pid = Number(text.match(/READY claude (\d+)/)[1]);
    const plan = path.join(records, `busy-${id}.plan`);
    fs.writeFileSync(plan, 'busy 600\n');
    const log = path.join(records, `${id}.log`);
    await ide.driver.actions().sendKeys(await page.screenElement('agent'), `play ${plan} ${log}\n`).perform();
    await pollUntil(() => fs.existsSync(log), { what: 'the agent playing' });
    await pollUntil(async () => (await ide.invoke('mc_list_agents')).value.some((a) => a.id === id && a.state === 'working'), {
      what: 'the agent working',
    });
    return { id, pid };
  }

  test('a real click on a working agent\'s cross asks; refused it keeps the agent, agreed it ends it', async () => {
    const { id, pid } = await workingAgent();
    const cross = await page.run(`return pane.querySelector('.agent-tab-close[data-close="${id}"]');`);
    await ide.driver.actions().move({ origin: cross }).click().perform();
    assert.deepEqual(await question(), [
      "Fermer l'agent Claude Code ?",
      "Il travaille encore : le fermer l'arrête et perd son tour en cours.",
    ]);
    await answer('cancel');
    await pollUntil(noQuestion, { what: 'the question to close' });
    await sleep(300);
    assert.ok(running(pid));
    assert.ok((await page.tabIds('agent')).includes(id));

    await ide.driver.actions().move({ origin: cross }).click().perform();
    await question();
    await answer('ok');
    await pollUntil(() => !running(pid), { what: 'the agent to end' });
    assert.deepEqual(await page.tabIds('agent'), []);
  });

  test("a real click on the wall's cross of a project whose agent works asks; refused both stay, agreed both end", async () => {
    const other = path.join(dirs.home, 'autre');
    fs.mkdirSync(other, { recursive: true });
    await ide.driver.executeScript(
      `window.dispatchEvent(new CustomEvent('${PAGE_EVENTS.openProject}', { detail: { path: arguments[0], target: { kind: 'local' } } }));`,
      other,
    );
    await page.poll(`return pane?.querySelector('.ws-path')?.textContent === ${JSON.stringify(other)} && !!pane.querySelector('.agent-launchers');`, 'the second project');
    const { pid } = await workingAgent();
    await ide.driver.executeScript('document.querySelector(".mc-topbar .nav-mc").click()');
    const cross = `.mc-group[data-project="${other}"] .mc-proj-close`;
    // The wall draws its groups again as the agents' states arrive: a cross found just before a
    // redraw is gone, or still covered by the closing question, by the click, and the next one
    // is taken.
    const clickCross = () =>
      pollUntil(async () => {
        try {
          const el = (await ide.driver.findElements(By.css(cross)))[0];
          if (!el) return null;
          await ide.driver.actions().move({ origin: el }).click().perform();
          return true;
        } catch (e) {
          if (e.name === 'StaleElementReferenceError' || e.name === 'ElementNotInteractableError') return null;
          throw e;
        }
      }, { what: "the group's cross" });
    await clickCross();
    assert.deepEqual(await question(), [
      'Fermer le projet autre ?',
      "Un agent travaille ou attend une confirmation : fermer le projet l'arrête et perd son tour en cours.",
    ]);
    await answer('cancel');
    await pollUntil(noQuestion, { what: 'the question to close' });
    await sleep(300);
    assert.ok(running(pid));
    assert.equal((await ide.invoke('list_open_projects')).value.items.length, 2);

    await clickCross();
    await question();
    await answer('ok');
    await pollUntil(() => !running(pid), { what: 'the agent to end' });
    await pollUntil(() => ide.driver.executeScript(`return !document.querySelector('${cross}')`), { what: 'the group gone' });
    assert.deepEqual((await ide.invoke('list_open_projects')).value.items.map((i) => i.path), [project]);
    await page.showIde();
  });

  test('Ctrl+PageUp/PageDown switch agent tabs; closing the window while two agents work asks once, and it closes once the user agrees', async () => {
    const first = await workingAgent();
    const second = await workingAgent();

    const logged = (a) => fs.readFileSync(path.join(records, `${a.id}.log`)).length;
    const sizes = [logged(first), logged(second)];
    const active = () => page.run(`return pane.querySelector('.agent-tab.active').dataset.id;`);
    assert.equal(await active(), second.id);
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.PAGE_UP).keyUp(Key.CONTROL).perform();
    await pollUntil(async () => (await active()) === first.id, { what: 'the first tab' });
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.PAGE_DOWN).keyUp(Key.CONTROL).perform();
    await pollUntil(async () => (await active()) === second.id, { what: 'the second tab' });
    await sleep(300);
    assert.deepEqual([logged(first), logged(second)], sizes, 'no key reached an agent');

    execFileSync(closeWindowTool(), [mainWindow()], { env: onDisplay() });
    assert.deepEqual(await question(), [
      'Fermer la fenêtre ?',
      '2 agents travaillent ou attendent une confirmation : fermer la fenêtre les arrête et perd leur tour en cours.',
    ]);
    await answer('cancel');
    await pollUntil(noQuestion, { what: 'the question to close' });
    await sleep(300);
    assert.ok(running(first.pid) && running(second.pid));

    const [program] = ide.programPids;
    execFileSync(closeWindowTool(), [mainWindow()], { env: onDisplay() });
    await question();
    // The window goes with the click: the driver may lose the call that made it.
    await ide.driver.executeScript(`setTimeout(() => document.querySelector('.modal [data-act="ok"]').click(), 0);`).catch(() => {});
    await pollUntil(() => !running(program), { what: 'the end of the program' });
  });
});
