// Mission control in the real program: claude sessions started through the bridge run a fake
// agent that shows confirmation menus of the corpus of agent screens (the tool and its command
// framed above the question, colours, cursor movement, redraws) and logs every byte it receives.
// The detection thread answers, queues or leaves them by level, hard-deny list and kill switch;
// the page's commands answer queued items, inject keys and learn rules; the kill switch
// survives a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';
import { agentScreen, answered } from './claude_screens.js';
import { agentFolders, endAgents, fakeAgents } from './fake_agents.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');
const ESC = '\x1b';

describe('mission control through the real program', () => {
  let base;
  let ide;
  let records;
  const silent = [];  // logs of agents that must never receive a byte
  const configDir = () => path.join(base, 'config', 'com.tavrendel.ide');

  const start = (run) => startIde({ dirs: restartableDirs(base, run), path: [fakes], env: { FAKE_AGENT_DIR: records } });

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }

  let fake;

  // Starts a claude session in a folder of its own at the given level, then plays the plan.
  async function agent(id, level, plan) {
    const cwd = path.join(base, 'work', id);
    fs.mkdirSync(cwd, { recursive: true });
    await ok('mc_set_auto_level', { level, project: cwd });
    await fake.start({ id, cwd });
    return { id, cwd, ...(await fake.play(id, plan)) };
  }

  const keysReach = (a, text) => pollUntil(() => a.keys() === text, { what: `${a.id} to receive ${JSON.stringify(text)}, got ${JSON.stringify(a.keys())}` })
    .catch((e) => { throw new Error(`${e.message} (got ${JSON.stringify(a.keys())})`); });

  async function itemOf(a, summaryPart = '') {
    return pollUntil(async () => {
      const q = await ok('mc_list_queue');
      return q.items.find((i) => i.agent_id === a.id && i.confirmation.prompt_excerpt.includes(summaryPart));
    }, { what: `a queued item of ${a.id}` });
  }

  function auditOf(a) {
    const file = path.join(configDir(), 'mc', 'audit.jsonl');
    if (!fs.existsSync(file)) return [];
    return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.agent_id === a.id);
  }

  before(async () => {
    ({ base, records } = agentFolders('varnolt-e2e-mission-'));
    fake = fakeAgents(records, ok);
    ide = await start(1);
  });
  after(() => endAgents(ide, base));

  test('a command of the hard-deny list gets nothing at any level and is queued flagged', async () => {
    // One call at a time: the driver runs one script of a session at once.
    const agents = [];
    for (const level of ['broad', 'allowlist', 'human'])
      agents.push(await agent(`deny-${level}`, level, [agentScreen('rm_outputs_at_the_cursor')]));
    for (const a of agents) {
      const item = await itemOf(a);
      assert.equal(item.deny_flagged, true);
      assert.equal(item.priority, 100);
      assert.equal(item.confirmation.prompt_excerpt, 'Do you want to proceed?');
      silent.push(a);
    }
    const q = await ok('mc_list_queue');
    assert.ok(q.items.some((i) => i.item_id === 'q1'), 'the first item after start-up is q1');
    for (const a of agents) assert.deepEqual(auditOf(a), []);
  });

  test('at level broad a benign command gets its approve key exactly once and one audit line', async () => {
    const a = await agent('broad-1', 'broad', [
      agentScreen('npm_test_at_the_cursor'),
      'key',
      'sleep 1', // the menu stays on screen for several passes after its key
      answered('Bash(npm test)'),
      'mark done',
    ]);
    await keysReach(a, '1<done>');
    const entries = await pollUntil(() => auditOf(a).length > 0 && auditOf(a), { what: 'the audit line' });
    assert.equal(entries.length, 1);
    assert.equal(entries[0].decision, 'allow');
    assert.equal(entries[0].source, 'level:broad');
    assert.equal(entries[0].keystroke_sent, '1');
    assert.equal(entries[0].project, a.cwd);
    assert.equal(entries[0].provider, 'claude');
  });

  test('a menu that flashes by, or gives way to a hard-deny one a few milliseconds later, gets no key', async () => {
    const clear = `${ESC}[2J${ESC}[H`;
    const benign = { show: clear + agentScreen('npm_test_at_the_cursor').show };
    const hard = { show: clear + agentScreen('rm_outputs_at_the_cursor').show };
    const input = { show: `${clear}${ESC}[2m> ${ESC}[22m` };
    const plan = [];
    // Twenty flashes of 20 ms, apart enough for a pass to see the input box between them.
    for (let i = 0; i < 20; i += 1) plan.push(benign, 'sleep 0.02', input, 'sleep 0.3');
    // A benign menu swapped for a hard-deny one 5 ms later, itself gone soon after.
    for (let i = 0; i < 10; i += 1) plan.push(benign, 'sleep 0.005', hard, 'sleep 0.05', input, 'sleep 0.3');
    plan.push('mark end');
    const a = await agent('fleeting', 'broad', plan);
    await pollUntil(() => a.keys().includes('<end>'), { what: 'the flashes to end', timeoutMs: 30000 });
    assert.equal(a.keys(), '<end>');
    assert.deepEqual(auditOf(a), []);
  });

  test('mc_resolve approves, rejects and remembers, and the learned rule answers the next menu', async () => {
    const edit = agentScreen('file_edit_at_the_cursor');
    const a = await agent('triage', 'human', [
      agentScreen('npm_run_lint_at_the_cursor'), 'key', answered('Bash(npm run lint)'), 'mark a',
      agentScreen('git_status_at_the_cursor'), 'key', answered('Bash(git status)'), 'mark b',
      // The same edit twice: a pass must see the screen between them, as it would while a real
      // agent works, or the second is the first one still waiting for its redraw.
      edit, 'key', answered('Update(notes.md)'), 'sleep 1', 'mark c',
      edit, 'key', answered('Update(notes.md)'), 'mark d',
    ]);
    const first = await itemOf(a);
    assert.equal(first.deny_flagged, false);
    await ok('mc_resolve', { itemId: first.item_id, action: { kind: 'approve' } });
    await keysReach(a, '1<a>');
    const again = await ide.invoke('mc_resolve', { itemId: first.item_id, action: { kind: 'approve' } });
    assert.deepEqual(again, { ok: false, error: 'item de file inconnu' });

    const second = await itemOf(a);
    assert.notEqual(second.item_id, first.item_id);
    await ok('mc_resolve', { itemId: second.item_id, action: { kind: 'reject' } });
    await keysReach(a, '1<a>3<b>');

    // Policies act from the allow-list level on.
    await ok('mc_set_auto_level', { level: 'allowlist', project: a.cwd });
    const third = await itemOf(a, 'notes.md');
    await ok('mc_resolve', {
      itemId: third.item_id,
      action: { kind: 'approve_remember', opts: { generalize: 'prefix', provider_scoped: true } },
    });
    await keysReach(a, '1<a>3<b>1<c>1<d>');

    const learned = (await ok('mc_list_policies')).filter((p) => p.origin === 'learned_from_triage');
    assert.equal(learned.length, 1);
    assert.deepEqual(learned[0].scope, { kind: 'project', path: a.cwd });
    assert.equal(learned[0].provider, 'claude');
    assert.equal(learned[0].effect, 'allow');
    const stored = JSON.parse(fs.readFileSync(path.join(configDir(), 'mc', 'policies.json'), 'utf8'));
    assert.deepEqual(stored.map((p) => p.id), [learned[0].id]);

    await pollUntil(() => auditOf(a).length === 4, { what: 'four audit lines' });
    assert.deepEqual(auditOf(a).map((e) => [e.decision, e.source, e.keystroke_sent]), [
      ['allow', 'human', '1'],
      ['deny', 'human', '3'],
      ['allow', 'human', '1'],
      ['allow', `rule:${learned[0].id}`, '1'],
    ]);
  });

  test('mc_inject types its keys as they are and audits them; the queued item stays', async () => {
    const a = await agent('inject', 'human', [
      agentScreen('make_deploy_at_the_cursor'), 'key', answered('Bash(make deploy)'), 'mark i',
    ]);
    const item = await itemOf(a);
    await ok('mc_inject', { agentId: a.id, keys: '2' });
    await keysReach(a, '2<i>');
    const entries = auditOf(a);
    assert.equal(entries.length, 1);
    assert.deepEqual([entries[0].action_summary, entries[0].decision, entries[0].source, entries[0].keystroke_sent, entries[0].project],
      ['(injection manuelle)', 'ask', 'manual-inject', '2', a.cwd]);
    assert.ok((await ok('mc_list_queue')).items.some((i) => i.item_id === item.item_id));
    assert.deepEqual(await ide.invoke('mc_inject', { agentId: 'nobody', keys: '1' }), { ok: false, error: 'session PTY inconnue' });
  });

  test('the pending first prompt arrives once, after the agent has gone quiet', async () => {
    const a = await agent('prompted', 'human', [
      'busy 20', // two seconds of output, well past the quiescence time
      'mark quiet',
      { show: `\r${ESC}[2K${ESC}[2m> ${ESC}[22m` },
    ]);
    await pollUntil(() => fs.existsSync(a.log), { what: 'the agent to start playing' });
    await ok('pty_queue_prompt', { id: a.id, text: 'fix the build', submit: true });
    await keysReach(a, '<quiet>fix the build\r');
    silent.push({ ...a, expected: '<quiet>fix the build\r' });
  });

  test('the kill switch queues everything and survives a restart', async () => {
    await ok('mc_set_kill_switch', { on: true });
    const a = await agent('killed', 'broad', [agentScreen('ls_at_the_cursor')]);
    await itemOf(a);
    assert.equal((await ok('mc_list_queue')).kill_switch, true);

    // Nothing has reached any agent that was to stay untouched, after all these passes.
    for (const s of [...silent, a]) assert.equal(s.keys(), s.expected ?? '', s.id);

    await ide.invoke('pty_kill_all');
    await ide.stop();
    ide = await start(2);
    assert.equal((await ok('get_settings')).mc.kill_switch, true);
    const fresh = await ok('mc_list_queue');
    assert.deepEqual(fresh, { items: [], kill_switch: true });
    const b = await agent('killed-again', 'broad', [agentScreen('ls_at_the_cursor')]);
    const item = await itemOf(b);
    assert.equal(item.item_id, 'q1');
    assert.equal(b.keys(), '');
  });
});
