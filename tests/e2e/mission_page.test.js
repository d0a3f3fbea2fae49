// The mission-control page in the real program: shown at start, hidden by Escape and brought
// back by the hotkey and the top bar; the agents of the open projects on its wall; a real-shaped
// Claude menu answered with one key after its command is seen on the queue card; rules created
// and removed; the audit's newest entries; the kill switch across a hide, a show and a restart;
// and the launch dialog's first prompt reaching the new agent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';
import { agentScreen, answered } from './claude_screens.js';
import { agentFolders, endAgents, fakeAgents } from './fake_agents.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');
const CONFIG_SUB = 'com.tavrendel.ide';
const OLD_AUDIT = 320;

describe('the mission-control page in the real program', () => {
  let base;
  let ide;
  let records;
  const projects = {};
  const configDir = () => path.join(base, 'config', CONFIG_SUB);
  const start = (run) =>
    startIde({
      dirs: restartableDirs(base, run),
      path: [fakes],
      env: { FAKE_AGENT_DIR: records, FAKE_AGENT_RAW_CWD: projects.launch },
    });
  const js = (body, ...args) => ide.driver.executeScript(body, ...args);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }

  // An element that a click has just asked for: dialogs open on the click's next render.
  const element = (css) =>
    pollUntil(async () => (await ide.driver.findElements(By.css(css)))[0] ?? null, { what: css });

  // A real click; the wall may redraw between finding an element and clicking it.
  async function click(css) {
    await pollUntil(async () => {
      try {
        await (await ide.driver.findElement(By.css(css))).click();
        return true;
      } catch {
        return false;
      }
    }, { what: `a click on ${css}` });
  }
  const keys = (...k) => ide.driver.actions().sendKeys(...k).perform();
  const pageShown = () => js('const p = document.querySelector(".mc-page"); return !!p && !p.hidden');
  const appShown = () => js('return document.getElementById("app").style.display !== "none"');
  const text = (css) => js('return document.querySelector(arguments[0])?.textContent ?? null', css);

  // With VARNOLT_E2E_SHOTS set, each tab is kept as a picture there for a look.
  async function shot(name) {
    const dir = process.env.VARNOLT_E2E_SHOTS;
    if (!dir) return;
    fs.mkdirSync(dir, { recursive: true });
    // Two frames, so that the picture holds the last change.
    await ide.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))');
    fs.writeFileSync(path.join(dir, `mission-${name}.png`), await ide.driver.takeScreenshot(), 'base64');
  }

  let fake;

  // Starts an agent session in a project folder; a claude one then plays its plan and logs the
  // bytes it receives.
  async function agent(id, provider, cwd, plan = null) {
    await fake.start({ id, cwd, provider });
    if (!plan) return { id };
    return { id, ...(await fake.play(id, plan)) };
  }

  before(async () => {
    ({ base, records } = agentFolders('varnolt-e2e-mcpage-'));
    for (const name of ['api', 'web', 'launch']) {
      projects[name] = path.join(base, 'work', name);
      fs.mkdirSync(projects[name], { recursive: true });
    }
    fs.mkdirSync(path.join(configDir(), 'mc'), { recursive: true });
    fs.writeFileSync(
      path.join(configDir(), 'open_projects.json'),
      JSON.stringify({ items: Object.values(projects).map((p) => ({ path: p, target: { kind: 'local' } })), active: 0 }),
    );
    const old = Array.from({ length: OLD_AUDIT }, (_, i) => JSON.stringify({
      ts: 1_600_000_000_000 + i * 1000, agent_id: 'old', project: projects.api, provider: 'claude',
      action_summary: `Bash(old ${i})`, decision: 'allow', source: 'human', keystroke_sent: '1', signature_id: '',
    }));
    fs.writeFileSync(path.join(configDir(), 'mc', 'audit.jsonl'), `${old.join('\n')}\n`);
    fake = fakeAgents(records, ok);
    ide = await start(1);
  });

  after(() => endAgents(ide, base));

  test('at start mission control shows; Escape hides it, the hotkey and the top bar bring it back', async () => {
    await pollUntil(pageShown, { what: 'mission control at start' });
    assert.equal(await appShown(), false);
    await pollUntil(async () => (await js('return document.querySelectorAll(".mc-group").length')) === 3, { what: 'the three projects' });
    assert.equal(await text('.mc-group-count'), 'aucun agent');
    await keys(Key.ESCAPE);
    await pollUntil(async () => !(await pageShown()) && (await appShown()), { what: 'the IDE after Escape' });
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys('m').keyUp(Key.CONTROL).perform();
    await pollUntil(pageShown, { what: 'mission control after the hotkey' });
    await click('.mc-topbar .nav-ide');
    await pollUntil(async () => !(await pageShown()), { what: 'the IDE button' });
    await click('.mc-topbar .nav-mc');
    await pollUntil(pageShown, { what: 'the Mission Control button' });
  });

  test('a waiting Claude menu comes first, shows its command, and only a plain "y" approves it', async () => {
    await ok('mc_set_auto_level', { level: 'human', project: projects.api });
    await agent('codex-api', 'codex', projects.api);
    const claude = await agent('claude-api', 'claude', projects.api, [
      agentScreen('npm_run_build_at_the_cursor'),
      'key',
      answered('Bash(npm run build)'),
      'mark done',
    ]);
    const group = `.mc-group[data-project="${projects.api}"]`;
    await pollUntil(async () => (await js(`return document.querySelectorAll('${group} .mc-tile').length`)) === 2 &&
      (await js(`const t = document.querySelector('${group} .mc-tile'); return t.dataset.id === 'claude-api' && t.classList.contains('state-waiting-confirmation')`)),
    { what: 'the waiting tile first' });
    await pollUntil(async () => (await text('#mc-qbadge')) === '1' && !(await js('return document.getElementById("mc-qbadge").hidden')), { what: 'the badge' });
    await shot('wall');

    await click('.mc-tab[data-tab="queue"]');
    await pollUntil(async () => (await text('.mc-qcard-context'))?.includes('npm run build -- --prod'), { what: 'the command on the card' });
    assert.equal(await text('.mc-qcard-action'), 'Bash(npm run build -- --prod)');
    await shot('queue');

    await keys('Y');
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
    // A held key: the web view repeats keydown with `repeat` set.
    await js(`for (let i = 0; i < 5; i++) (document.activeElement || document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'y', repeat: true, bubbles: true, cancelable: true }))`);
    await sleep(1200); // several detection passes
    assert.equal(claude.keys(), '');
    assert.equal(await js('return document.querySelectorAll(".mc-qcard").length'), 1);

    await keys('y');
    await pollUntil(() => claude.keys() === '1<done>', { what: `the approve key, got ${JSON.stringify(claude.keys())}` });
    await pollUntil(async () => (await text('.mc-empty'))?.startsWith('File vide'), { what: 'the card to go' });
    assert.equal(await js('return document.getElementById("mc-qbadge").hidden'), true);
  });

  test('the audit tab lists the newest 300 entries, and a new automatic decision comes first', async () => {
    await click('.mc-tab[data-tab="audit"]');
    const rows = () => js('return document.querySelectorAll(".mc-audit-table tbody tr").length');
    const firstAction = () => text('.mc-audit-table tbody tr td:nth-child(4)');
    await pollUntil(async () => (await rows()) === 300, { what: '300 rows' });
    // The human answer of the previous test is the newest line of the file.
    assert.equal(await js('return document.querySelector(".mc-audit-table tbody tr").className'), 'src-human');
    assert.equal(await text('.mc-audit-table tbody tr:nth-child(2) td:nth-child(4)'), `Bash(old ${OLD_AUDIT - 1})`);

    await ok('mc_set_auto_level', { level: 'broad', project: projects.web });
    const broad = await agent('claude-web', 'claude', projects.web, [
      agentScreen('npm_test_at_the_cursor'), 'key', answered('Bash(npm test)'), 'mark done',
    ]);
    await pollUntil(() => broad.keys() === '1<done>', { what: 'the automatic answer' });
    await pollUntil(async () => (await js('return document.querySelector(".mc-audit-table tbody tr").className')) === 'src-level:broad',
      { what: 'the automatic decision at the top' });
    assert.equal(await firstAction(), 'Bash(npm test)');
    assert.equal(await rows(), 300);
    await shot('audit');
  });

  test('a rule made in the rules tab is stored global for every provider, trimmed; a blank one is not', async () => {
    const file = path.join(configDir(), 'mc', 'policies.json');
    const stored = () => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : []);
    const before = stored();
    await click('.mc-tab[data-tab="rules"]');
    await click('#mc-add-rule');
    const value = await element('#r-mval');
    await value.sendKeys('   ');
    await click('.modal-overlay [data-act="create"]');
    await sleep(300);
    assert.equal(await js('return !!document.querySelector(".modal-overlay")'), true);
    assert.deepEqual(stored(), before);

    await value.clear();
    await value.sendKeys('  Bash(git  ');
    await shot('new-rule');
    await click('.modal-overlay [data-act="create"]');
    await pollUntil(async () => !(await js('return !!document.querySelector(".modal-overlay")')), { what: 'the dialog to close' });
    const rule = stored().find((p) => p.matcher.value === 'Bash(git');
    assert.ok(rule, JSON.stringify(stored()));
    assert.deepEqual([rule.scope, rule.provider, rule.matcher.type, rule.effect, rule.origin, rule.enabled],
      [{ kind: 'global' }, null, 'action_prefix', 'allow', 'user', true]);
    await pollUntil(async () => (await text('.mc-rule-matcher')) === 'action commence par « Bash(git »', { what: 'the listed rule' });
    await shot('rules');

    await click(`.mc-rule-del[data-id="${rule.id}"]`);
    await pollUntil(async () => (await text('.mc-empty'))?.startsWith('Aucune règle'), { what: 'the empty list' });
    assert.deepEqual(stored().filter((p) => p.id === rule.id), []);
  });

  test('the launch dialog starts an agent tab in its project that receives the prompt as typed', async (t) => {
    if (await js('return !!document.querySelector("#agent-panel .placeholder-panel")')) {
      t.skip('the agent panel of this build is its placeholder');
      return;
    }
    const pane = `[...document.querySelectorAll('.project-pane')].find((p) => p.querySelector('.ws-path')?.textContent === arguments[0])`;
    const tabs = () => js(`return ${pane}?.querySelectorAll('.agent-tab').length ?? 0`, projects.launch);
    // The input logs of the claude agents started in the launch folder, oldest first.
    const inputs = () => fs.readdirSync(records)
      .filter((f) => /^claude\.\d+\.cwd$/.test(f) && fs.readFileSync(path.join(records, f), 'utf8').trim() === projects.launch)
      .map((f) => Number(f.split('.')[1])).sort((a, b) => a - b)
      .map((pid) => path.join(records, `claude.${pid}.input`));
    const launch = async (prompt) => {
      await click('.mc-tab[data-tab="wall"]');
      await click(`.mc-group[data-project="${projects.launch}"] .mc-newbtn[data-provider="claude"]`);
      await (await element('.mc-launch-prompt')).sendKeys(prompt);
      await click('.mc-launch-modal [data-act="launch"]');
    };

    await launch('  fix tests  ');
    await pollUntil(async () => (await tabs()) === 1, { what: 'the new agent tab' });
    await pollUntil(() => inputs().length === 1 && fs.existsSync(inputs()[0]) && fs.readFileSync(inputs()[0], 'latin1') === '  fix tests  \r',
      { what: 'the first prompt' });
    assert.equal(await pageShown(), true);

    await launch('   ');
    await pollUntil(async () => (await tabs()) === 2, { what: 'the second agent tab' });
    await pollUntil(() => inputs().length === 2 && fs.existsSync(inputs()[1]), { what: 'the second agent' });
    await sleep(2500); // well past the quiescence time
    assert.equal(fs.readFileSync(inputs()[1], 'latin1'), '');
  });

  test('the kill switch set in the settings tab holds across a hide, a show and a restart', async () => {
    // Shown again, the page reads the levels the tests set through the core.
    await click('.mc-topbar .nav-ide');
    await click('.mc-topbar .nav-mc');
    await click('.mc-tab[data-tab="settings"]');
    await pollUntil(() => js('return !!document.getElementById("mc-kill-toggle")'), { what: 'the settings' });
    await shot('settings');
    const killShown = async () => (await text('#mc-killstate')) === 'kill-switch ON' && !(await js('return document.getElementById("mc-kill-ind").hidden'));
    const settingsFile = () => JSON.parse(fs.readFileSync(path.join(configDir(), 'settings.json'), 'utf8'));
    await click('#mc-kill-toggle');
    await pollUntil(killShown, { what: 'the kill switch shown on' });
    await pollUntil(() => settingsFile().mc.kill_switch === true, { what: 'the saved switch' });
    assert.deepEqual(settingsFile().mc.project_overrides, { [projects.api]: 'human', [projects.web]: 'broad' });

    await click('.mc-topbar .nav-ide');
    await click('.mc-topbar .nav-mc');
    await pollUntil(() => js('return document.getElementById("mc-kill-toggle")?.checked === true'), { what: 'the toggle after a show' });

    await ok('pty_kill_all');
    await ide.stop();
    ide = await start(2);
    await pollUntil(pageShown, { what: 'mission control after the restart' });
    await pollUntil(killShown, { what: 'the kill switch after the restart' });
    await click('.mc-tab[data-tab="settings"]');
    await pollUntil(() => js('return document.getElementById("mc-kill-toggle")?.checked === true'), { what: 'the toggle after the restart' });

    await click('#mc-kill-toggle');
    await pollUntil(async () => (await text('#mc-killstate')) === 'kill-switch off' && (await js('return document.getElementById("mc-kill-ind").hidden')),
      { what: 'the kill switch off' });
    await pollUntil(() => settingsFile().mc.kill_switch === false, { what: 'the saved switch off' });
  });
});
