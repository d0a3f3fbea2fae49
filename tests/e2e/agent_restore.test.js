// The agent tabs of a folder come back after a restart of the real program: in saved order, one
// after the other with a pause between starts, a claude tab resuming its conversation, a codex tab
// its last session, and a claude tab whose conversation file is gone as a fresh session whose new
// id the saved list records.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { pollUntil, restartableDirs, startIde } from './harness.js';
import { agentBin, openProjectAtBoot, pageOf, sleep } from './terminal_page.js';

// The runs of one fake program so far, in start order: pid, argv and the time it recorded them.
function runsOf(records, name) {
  const list = path.join(records, `${name}.started`);
  if (!fs.existsSync(list)) return [];
  return fs.readFileSync(list, 'utf8').split('\n').filter(Boolean).map((pid) => {
    const file = path.join(records, `${name}.${pid}.argv`);
    return { pid: Number(pid), argv: fs.readFileSync(file, 'utf8').split('\0').slice(0, -1), at: fs.statSync(file).mtimeMs };
  });
}

// The folder name the Claude program keeps a working folder's conversations under.
const slug = (folder) => folder.replace(/[^A-Za-z0-9]/g, '-');

describe('agent tabs across a restart', () => {
  let base;
  let bin;
  let records;
  let project;
  let ide;
  const start = async (run) => {
    const dirs = restartableDirs(base, run);
    ide = await startIde({ dirs, path: [bin], env: { FAKE_AGENT_DIR: records } });
    const page = pageOf(ide);
    await page.showIde();
    return page;
  };

  before(() => {
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-restore-'));
    records = path.join(base, 'records');
    fs.mkdirSync(records);
    bin = agentBin(base, ['claude', 'codex']);
    project = path.join(base, 'home', 'app');
    fs.mkdirSync(project, { recursive: true });
    openProjectAtBoot(restartableDirs(base, 0), project);
  });
  after(async () => {
    await ide?.stop();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('three saved tabs come back in order, resumed, spaced, with a gone conversation renewed', async () => {
    let page = await start(1);
    for (const provider of ['claude', 'codex', 'claude']) {
      const before = runsOf(records, provider).length;
      await page.launch(provider);
      await pollUntil(() => runsOf(records, provider).length > before, { what: `the ${provider} start` });
    }
    const first = (await ide.invoke('list_sessions', { cwd: project })).value;
    assert.deepEqual(first.map((s) => [s.provider, s.name]), [['claude', 'Claude Code'], ['codex', 'Codex'], ['claude', 'Claude Code']]);
    const [kept, codex, gone] = first;
    assert.deepEqual(runsOf(records, 'claude').map((r) => r.argv), [
      ['--session-id', kept.uuid, '--permission-mode', 'default'],
      ['--session-id', gone.uuid, '--permission-mode', 'default'],
    ]);
    await ide.stop();
    ide = null;

    // The Claude program kept the first conversation only.
    const conversations = path.join(base, 'home', '.claude', 'projects', slug(project));
    fs.mkdirSync(conversations, { recursive: true });
    fs.writeFileSync(path.join(conversations, `${kept.uuid}.jsonl`), '');
    const claudeBefore = runsOf(records, 'claude').length;
    const codexBefore = runsOf(records, 'codex').length;

    page = await start(2);
    const runs = await pollUntil(() => {
      const claude = runsOf(records, 'claude').slice(claudeBefore);
      const cx = runsOf(records, 'codex').slice(codexBefore);
      return claude.length === 2 && cx.length === 1 ? { claude, codex: cx } : null;
    }, { what: 'the three restored starts' });
    const [resumed, renewed] = runs.claude;
    assert.deepEqual(resumed.argv, ['--resume', kept.uuid, '--permission-mode', 'default']);
    assert.deepEqual(runs.codex[0].argv, ['resume', '--last']);
    assert.equal(renewed.argv[0], '--session-id');
    assert.notEqual(renewed.argv[1], gone.uuid);
    // Saved order, each start well after the previous one (250 ms after it finished).
    const times = [resumed.at, runs.codex[0].at, renewed.at];
    assert.ok(times[1] - times[0] >= 200 && times[2] - times[1] >= 200, JSON.stringify(times));

    assert.deepEqual(await page.titles('agent'), ['Claude Code 1', 'Codex', 'Claude Code 2']);
    const saved = await pollUntil(async () => {
      const s = (await ide.invoke('list_sessions', { cwd: project })).value;
      return s.length === 3 ? s : null;
    }, { what: 'the saved list' });
    assert.deepEqual(saved, [kept, codex, { uuid: renewed.argv[1], provider: 'claude', name: 'Claude Code' }]);
  });

  test('keys typed elsewhere while the tabs come back stay where the user types them', async () => {
    const saved = Array.from({ length: 6 }, (_, i) => ({ uuid: `00000000-0000-4000-8000-00000000000${i}`, provider: 'codex', name: 'Codex' }));
    if (!ide) await start(3);
    assert.equal((await ide.invoke('save_sessions', { cwd: project, sessions: saved })).ok, true);
    await ide.stop();
    ide = null;

    const page = await start(4);
    const started = () => page.run(`return pane.querySelectorAll('.agent-termhost .xterm').length;`);
    const field = await page.run(`return pane.querySelector('.tree-search-input');`);
    await ide.driver.actions().click(field).perform();
    const atStart = await started();
    assert.ok(atStart < saved.length, `${atStart} tabs back before the typing`);
    const text = 'abcdefghijklmnop';
    for (const ch of text) {
      await ide.driver.actions().sendKeys(ch).perform();
      await sleep(150);
    }
    await ide.driver.actions().sendKeys(Key.ENTER).perform();
    assert.ok((await started()) > atStart, 'tabs came back while the user typed');
    await pollUntil(async () => (await started()) === saved.length, { what: 'every tab back' });
    assert.equal(await page.run(`return pane.querySelector('.tree-search-input').value;`), text);
    assert.equal(await page.run(`return document.activeElement === pane.querySelector('.tree-search-input');`), true);
  });
});
