// The mission-control page under the user's own mouse and keys in the real program: Enter after a
// click on a tab or a status button answers the card the user chose; the chosen card stays the
// same item when another leaves; "remember" on a dialog that is no permission is refused on the
// card, and the options dialog says why and offers no rule; its Escape closes it alone; a click
// on the wall reaches the agent pressed while the wall keeps changing; and the wall's close
// button asks about unsaved edits.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';
import { agentScreen, answered } from './claude_screens.js';
import { agentFolders, endAgents, fakeAgents } from './fake_agents.js';
import { PAGE_EVENTS } from '../../web/src/kit/events.js';

const CONFIG_SUB = 'com.tavrendel.ide';

describe('the mission-control page under real input', () => {
  let base;
  let ide;
  let records;
  let fake;
  const projects = {};
  const js = (body, ...args) => ide.driver.executeScript(body, ...args);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const keys = (...k) => ide.driver.actions().sendKeys(...k).perform();
  const text = (css) => js('return document.querySelector(arguments[0])?.textContent ?? null', css);
  const pageShown = () => js('const p = document.querySelector(".mc-page"); return !!p && !p.hidden');

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }

  // A real click in the middle of the element the selector finds.
  async function click(css) {
    const el = await pollUntil(async () => (await ide.driver.findElements(By.css(css)))[0] ?? null, { what: css });
    // The pointer reaches only what is in view: a user scrolls the wall to a group below its fold.
    await ide.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', el);
    await ide.driver.actions().move({ origin: el }).click().perform();
  }

  // The queue's items in its order, with their agents.
  const queued = async () => (await ok('mc_list_queue')).items.map((i) => ({ item: i.item_id, agent: i.agent_id }));
  const focusedItem = () => js('return document.querySelector(".mc-qcard.focused")?.dataset.item ?? null');

  async function menuAgent(id, project) {
    await fake.start({ id, cwd: project });
    return fake.play(id, [agentScreen('question_only_at_the_cursor'), 'key', answered('Bash(npm run build)'), 'mark done']);
  }

  before(async () => {
    ({ base, records } = agentFolders('varnolt-e2e-mcinput-'));
    for (const name of ['docs', 'api']) {
      projects[name] = path.join(base, 'work', name);
      fs.mkdirSync(projects[name], { recursive: true });
    }
    fs.writeFileSync(path.join(projects.docs, 'notes.txt'), 'kept as it is\n');
    const configDir = path.join(base, 'config', CONFIG_SUB);
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(
      path.join(configDir, 'open_projects.json'),
      JSON.stringify({ items: [projects.docs, projects.api].map((p) => ({ path: p, target: { kind: 'local' } })), active: 0 }),
    );
    fs.writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({ schema_version: 1, providers: {}, mc: { auto_level: 'human', notify_os: false } }));
    fake = fakeAgents(records, ok);
    ide = await startIde({ dirs: restartableDirs(base, 1), path: [path.join(repoRoot, 'tests', 'fakes', 'terminal')], env: { FAKE_AGENT_DIR: records } });
    await pollUntil(pageShown, { what: 'mission control at start' });
  });

  // A test that fails midway leaves no agent on the next one's wall.
  afterEach(async () => {
    await ok('pty_kill_all');
    await pollUntil(async () => (await ok('mc_list_agents')).length === 0, { what: 'no agent left' });
  });

  after(() => endAgents(ide, base));

  test('the chosen card keeps its item, refusals are shown, and Enter after a mouse click answers that card', async () => {
    const agents = {};
    for (const id of ['m1', 'm2', 'm3']) agents[id] = await menuAgent(id, projects.api);
    await pollUntil(async () => (await queued()).length === 3, { what: 'three queued menus' });
    await click('.mc-tab[data-tab="queue"]');
    await pollUntil(async () => (await js('return document.querySelectorAll(".mc-qcard").length')) === 3, { what: 'three cards' });
    await keys(Key.ARROW_DOWN);
    const [first, chosen, third] = await queued();
    await pollUntil(async () => (await focusedItem()) === chosen.item, { what: 'the second card focused' });

    // "a" on a menu that shows only its question, no tool's permission dialog: no rule is learned
    // from it, and the card says why.
    assert.equal(await text('.mc-qcard.focused .mc-qcard-dialog'), 'Dialogue inconnu');
    const why = "aucune règle ne peut être retenue : ce dialogue n'est pas une demande d'autorisation";
    await keys('a');
    await pollUntil(async () => (await text('.mc-qcard.focused .mc-qcard-refusal')) === `Réponse refusée : ${why}`,
      { what: 'the refusal on the card' });
    assert.equal(agents[chosen.agent].keys(), '');
    // The options dialog says the same and offers no rule, only the menu's own choices.
    await keys('o');
    await pollUntil(async () => (await text('.modal-overlay .mc-form-note')) === `A${why.slice(1)}`, { what: 'the refusal in the dialog' });
    assert.equal(await js('return document.querySelectorAll(".modal-overlay [data-act$=\'-remember\'], .modal-overlay #o-scope").length'), 0);
    assert.equal(await js('return document.querySelectorAll(".modal-overlay .mc-raw-choice").length'), 3);
    await keys('o');
    assert.equal(await js('return document.querySelectorAll(".modal-overlay").length'), 1);
    await keys(Key.ESCAPE);
    await pollUntil(async () => !(await js('return !!document.querySelector(".modal-overlay")')), { what: 'the dialog closed' });
    assert.equal(await pageShown(), true);

    // The card above goes: the focus stays on the item chosen.
    await ok('pty_kill', { id: first.agent });
    await pollUntil(async () => (await js('return document.querySelectorAll(".mc-qcard").length')) === 2, { what: 'the first card gone' });
    assert.equal(await focusedItem(), chosen.item);

    // A click on the tab leaves the focus on it; Enter there answers the chosen card.
    await click('.mc-tab[data-tab="queue"]');
    assert.equal(await focusedItem(), chosen.item);
    await keys(Key.ENTER);
    await pollUntil(() => agents[chosen.agent].keys() === '1<done>', { what: `the chosen agent's key, got ${JSON.stringify(agents[chosen.agent].keys())}` });
    await pollUntil(async () => (await queued()).length === 1, { what: 'one item left' });
    assert.equal(agents[third.agent].keys(), '');

    // The same from the status bar's waiting count.
    await click('.mc-stat.waiting');
    await keys(Key.ENTER);
    await pollUntil(() => agents[third.agent].keys() === '1<done>', { what: 'the last agent answered' });
    assert.equal(agents[first.agent].keys(), '');
    await ok('pty_kill_all');
    await pollUntil(async () => (await js('return document.querySelectorAll(".mc-tile").length')) === 0, { what: 'the tiles gone' });
  });

  test('a click on the wall reaches the agent pressed while the wall keeps reordering', async () => {
    // The steady agent stands between the other one's two states, so the two tiles swap places
    // at every change of the other.
    await fake.start({ id: 'steady', cwd: projects.api });
    await fake.play('steady', [{ show: '\x1b[2J\x1b[HError: the build failed (exit 1)\r\n' }, 'sleep 600']);
    await fake.start({ id: 'flipping', cwd: projects.api });
    const menu = agentScreen('npm_test_in_a_box');
    await fake.play('flipping', Array.from({ length: 60 }, () => [menu, 'sleep 0.5', 'busy 8']).flat());
    await click('.mc-tab[data-tab="wall"]');
    const order = () => js(`return [...document.querySelectorAll('.mc-group[data-project="${projects.api}"] .mc-tile')].map((t) => t.dataset.id).join()`);
    const seen = new Set();
    await pollUntil(async () => {
      seen.add(await order());
      return seen.has('steady,flipping') && seen.has('flipping,steady');
    }, { what: 'the tiles swapping places', intervalMs: 30 });
    // The tile under the button when it went down, and the agents the clicks reached.
    await js(`window.__focused = [];
      window.__pressed = [];
      window.addEventListener('mousedown', (e) => window.__pressed.push(e.target.closest?.('.mc-tile')?.dataset.id ?? null), true);
      window.addEventListener('${PAGE_EVENTS.focusAgent}', (e) => window.__focused.push(e.detail.id));`);

    // The pointer reaches for the steady tile; the wall may still swap the two before the
    // button goes down, and the tile pressed is then the other one.
    const tile = await ide.driver.findElement(By.css('.mc-tile[data-id="steady"]'));
    await ide.driver.actions().move({ origin: tile }).press().perform();
    const held = new Set();
    for (let i = 0; i < 20; i++) {
      held.add(await order());
      await sleep(60);
    }
    await ide.driver.actions().release().perform();
    assert.equal(held.size, 1, `the wall moved under the pressed button: ${[...held].join(' | ')}`);
    await pollUntil(async () => (await js('return window.__focused.length')) === 1, { what: 'the click to land' });
    const pressed = await js('return window.__pressed');
    assert.equal(pressed.length, 1);
    assert.ok(['steady', 'flipping'].includes(pressed[0]), `the button went down on ${pressed[0]}`);
    assert.deepEqual(await js('return window.__focused'), pressed);
  });

  test("the wall's close button asks about unsaved edits, as the rail's cross does", async () => {
    await pollUntil(async () => !(await pageShown()) || (await keys(Key.ESCAPE), false), { what: 'the IDE' });
    const pane = `[...document.querySelectorAll('.project-pane')].find((p) => p.querySelector('.ws-path')?.textContent === ${JSON.stringify(projects.docs)})`;
    // The last test's click brought the agents' project forward: the docs come first in the rail.
    await js('document.querySelector(\'.rail-item[data-idx="0"]\').click()');
    await pollUntil(() => js(`return !${pane}.hidden`), { what: 'the docs project shown' });
    await pollUntil(() => js(`return !!${pane}?.querySelector('.tree-row[data-path$="/notes.txt"]')`), { what: 'the file in the explorer' });
    await js(`${pane}.querySelector('.tree-row[data-path$="/notes.txt"]').dispatchEvent(new MouseEvent('click', { bubbles: true }))`);
    const textarea = await pollUntil(() => js(`return ${pane}.querySelector('.monaco-editor textarea')`), { what: 'the editor' });
    await pollUntil(() => js(`return ${pane}.querySelector('.monaco-editor .view-lines')?.textContent.includes('kept')`), { what: 'the file shown' });
    await js('arguments[0].focus();', textarea);
    await keys('unsaved ');
    await pollUntil(() => js(`return ${pane}.querySelector('.monaco-editor .view-lines')?.textContent.includes('unsaved')`), { what: 'the edit' });
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform();
    await pollUntil(pageShown, { what: 'mission control again' });
    const group = `.mc-group[data-project="${projects.docs}"]`;
    await click(`${group} .mc-proj-close`);
    await pollUntil(async () => (await text('.modal-overlay .modal-title')) === 'Fermer sans enregistrer ?', { what: 'the question' });
    await click('.modal-overlay [data-act="cancel"]');
    await sleep(500);
    assert.equal(await js(`return !!document.querySelector('${group}')`), true);
    await click(`${group} .mc-proj-close`);
    await click('.modal-overlay [data-act="ok"]');
    await pollUntil(async () => !(await js(`return !!document.querySelector('${group}')`)), { what: 'the project closed' });
    assert.equal(fs.readFileSync(path.join(projects.docs, 'notes.txt'), 'utf8'), 'kept as it is\n');
  });
});
