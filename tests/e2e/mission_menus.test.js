// Mission control on screens shaped like the real program's, in the real program: a fake claude
// agent in a real pseudo-terminal shows screens of the corpus of agent screens (a numbered
// list just above a menu, a push chained with a pull request whose body is a heredoc, two menus
// in a row that ask the same question) and logs every byte it receives. The detection thread
// must type only what the user would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';
import { agentScreen, answered } from './claude_screens.js';
import { agentFolders, endAgents, fakeAgents } from './fake_agents.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');

describe('mission control on real-shaped menus', () => {
  let base;
  let ide;
  let records;
  const configDir = () => path.join(base, 'config', 'com.tavrendel.ide');

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }

  async function setDenyHard(on) {
    const settings = await ok('get_settings');
    settings.mc.auto_deny_hard = on;
    await ok('save_settings', { settings });
  }

  let fake;

  // Starts a claude session in a folder of its own at the given level, of the size of the plan's
  // first screen, then plays the plan (screens shown, keys awaited, marks logged).
  async function agent(id, level, plan) {
    const cwd = path.join(base, 'work', id);
    fs.mkdirSync(cwd, { recursive: true });
    await ok('mc_set_auto_level', { level, project: cwd });
    const { rows, cols } = plan.find((step) => typeof step === 'object');
    await fake.start({ id, cwd, rows, cols });
    return { id, cwd, ...(await fake.play(id, plan)) };
  }

  const keysReach = (a, text) => pollUntil(() => a.keys() === text, { what: `${a.id} to receive ${JSON.stringify(text)}` })
    .catch((e) => { throw new Error(`${e.message}, got ${JSON.stringify(a.keys())}`); });

  const itemOf = (a) => pollUntil(async () => (await ok('mc_list_queue')).items.find((i) => i.agent_id === a.id),
    { what: `a queued item of ${a.id}` });

  function auditOf(a) {
    const file = path.join(configDir(), 'mc', 'audit.jsonl');
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.agent_id === a.id);
  }

  before(async () => {
    ({ base, records } = agentFolders('varnolt-e2e-menus-'));
    fake = fakeAgents(records, ok);
    ide = await startIde({ dirs: restartableDirs(base, 1), path: [fakes], env: { FAKE_AGENT_DIR: records } });
  });
  after(() => endAgents(ide, base));

  test('a numbered list just above a menu is no part of it: the command is judged, the real keys typed', async () => {
    // At level broad the rm -rf is not approved; it waits, flagged, and the user's reject types
    // the menu's own "No".
    const rm = await agent('list-rm', 'broad', [
      agentScreen('list_above_rm_menu'),
      'key', answered('Bash(rm -rf build)'), 'mark rejected',
    ]);
    const item = await itemOf(rm);
    assert.equal(item.deny_flagged, true);
    assert.deepEqual(item.confirmation.choices.map((c) => c.key), ['1', '2', '3']);
    assert.equal(rm.keys(), '');
    await ok('mc_resolve', { itemId: item.item_id, action: { kind: 'reject' } });
    await keysReach(rm, '3<rejected>');

    // With the automatic rejection on, the force-push under a list that reads like answers is
    // rejected with the menu's "No", never with the list's "1".
    await setDenyHard(true);
    const push = await agent('list-push', 'human', [
      agentScreen('list_above_force_push_menu'),
      'key', answered('Bash(git push --force origin feature/login)'), 'mark rejected',
    ]);
    await keysReach(push, '3<rejected>');
    const entries = await pollUntil(() => auditOf(push).length > 0 && auditOf(push), { what: 'the audit line' });
    assert.deepEqual(entries.map((e) => [e.decision, e.source, e.keystroke_sent]), [['deny', 'hard-deny', '3']]);
    await setDenyHard(false);
  });

  test('a push chained with a pull request whose heredoc body fills the box is never approved', async () => {
    const a = await agent('heredoc', 'broad', [
      agentScreen('push_and_pull_request_heredoc'),
    ]);
    const item = await itemOf(a);
    assert.equal(item.deny_flagged, true);
    assert.equal(item.priority, 100);
    // Several passes later nothing has been typed and nothing audited.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(a.keys(), '');
    assert.deepEqual(auditOf(a), []);
  });

  test('two menus in a row that ask the same question are each answered', async () => {
    // The second menu follows the key of the first at once: no pass sees a screen without a menu.
    const a = await agent('in-a-row', 'broad', [
      agentScreen('npm_test_in_a_box'), 'key', 'mark first',
      agentScreen('npm_run_lint_in_a_box'), 'key', 'mark second',
      answered('Bash(npm run lint)'),
    ]);
    await keysReach(a, '1<first>1<second>');
    const entries = await pollUntil(() => auditOf(a).length === 2 && auditOf(a), { what: 'two audit lines' });
    assert.deepEqual(entries.map((e) => [e.decision, e.source, e.keystroke_sent]), [
      ['allow', 'level:broad', '1'],
      ['allow', 'level:broad', '1'],
    ]);
    assert.equal((await ok('mc_list_queue')).items.filter((i) => i.agent_id === a.id).length, 0);
  });
});
