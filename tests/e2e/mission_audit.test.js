// Mission control when its audit file cannot be written, in the real program: the configuration's
// mc folder is a small disk filled to its last byte. A fake claude agent at level broad shows a
// benign menu: no key may reach it, the menu waits in the queue, and the page says the audit cannot
// be written; once the disk has room again the page says so, and the user's answer is typed and
// audited. Mounting the disk needs root; where it is refused the test skips itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';
import { agentScreen, answered } from './claude_screens.js';
import { agentFolders, endAgents, fakeAgents } from './fake_agents.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');

describe('mission control with an audit that cannot be written', () => {
  let base;
  let ide;
  let records;
  let fake;
  let mcDir;
  let mounted = false;

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }
  const js = (body, ...args) => ide.driver.executeScript(body, ...args);
  const alert = () => js(`const a = document.querySelector('#mc-audit-alert');
    return a && { shown: !a.hidden, cls: a.className, text: a.textContent, foot: document.querySelector('#mc-auditstate').textContent };`);

  before(async () => {
    ({ base, records } = agentFolders('varnolt-e2e-audit-'));
    mcDir = path.join(base, 'config', 'com.tavrendel.ide', 'mc');
    fs.mkdirSync(mcDir, { recursive: true });
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', mcDir], { stdio: 'ignore' });
      mounted = true;
    } catch {
      return;
    }
    // Filled to its last byte: a write stops where the disk does.
    try {
      fs.writeFileSync(path.join(mcDir, 'filler'), Buffer.alloc(1 << 20, 'f'));
    } catch (e) {
      if (e.code !== 'ENOSPC') throw e;
    }
    fake = fakeAgents(records, ok);
    ide = await startIde({ dirs: restartableDirs(base, 1), path: [fakes], env: { FAKE_AGENT_DIR: records } });
  });
  after(async () => {
    if (mounted) execFileSync('umount', ['-l', mcDir]);
    await endAgents(ide, base);
  });

  test('no key is typed, the menu is queued and the page told; then told of the mend', async (t) => {
    if (!mounted) return t.skip('no tmpfs mount here');
    const cwd = path.join(base, 'work', 'full');
    fs.mkdirSync(cwd, { recursive: true });
    await ok('mc_set_auto_level', { level: 'broad', project: cwd });
    await fake.start({ id: 'full', cwd, rows: 30, cols: 100 });
    const a = await fake.play('full', [agentScreen('npm_test_at_the_cursor'), 'key', answered('Bash(npm test)'), 'mark done']);

    const item = await pollUntil(async () => (await ok('mc_list_queue')).items.find((i) => i.agent_id === 'full'),
      { what: 'the menu queued' });
    assert.equal(item.confirmation.action_summary, 'Bash(npm test)');
    assert.equal(a.keys(), '', 'no key reached the agent');
    const failing = await pollUntil(async () => {
      const now = await alert();
      return now?.shown && now.cls.includes('failing') && now;
    }, { what: 'the page to say the audit cannot be written' });
    assert.match(failing.text, /^⚠ Le journal d'audit ne peut pas être écrit \(No space left on device\)/);
    assert.equal(failing.foot, 'audit en échec');
    assert.deepEqual(await ok('mc_audit_state'), { writable: false, error: 'No space left on device' });

    fs.rmSync(path.join(mcDir, 'filler'));
    const mended = await pollUntil(async () => {
      const now = await alert();
      return now?.cls.includes('mended') && now;
    }, { what: 'the page to say the audit is written again' });
    assert.equal(mended.foot, 'audit actif');
    assert.equal(a.keys(), '', 'the queued menu stays the user\'s');

    await ok('mc_resolve', { itemId: item.item_id, action: { kind: 'approve' } });
    await pollUntil(() => a.keys() === '1<done>', { what: 'the user\'s key' });
    const lines = fs.readFileSync(path.join(mcDir, 'audit.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    assert.deepEqual(lines.map((e) => [e.agent_id, e.decision, e.source, e.keystroke_sent]), [['full', 'allow', 'human', '1']]);
  });
});
