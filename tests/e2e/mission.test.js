// Mission control in the real program: claude sessions started through the bridge run a fake
// agent that draws confirmation menus the way the real program does (the tool and its command
// framed above the question, colours, cursor movement, redraws) and logs every byte it receives.
// The detection thread answers, queues or leaves them by level, hard-deny list and kill switch;
// the page's commands answer queued items, inject keys and learn rules; the kill switch
// survives a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');
const ESC = '\x1b';
const MENU_ROWS = 11;

// A confirmation menu as the real program draws it at the bottom of its screen.
function claudeMenu({ tool = 'Bash command', command, detail = 'Runs a shell command', question = 'Do you want to proceed?' }) {
  const width = 78;
  const grey = (t) => `${ESC}[38;5;244m${t}${ESC}[39m`;
  // Each row: the left border, the coloured text, a cursor jump to the right border.
  const row = (text = '', visible = text.length) => `${grey('│')} ${text}${ESC}[${width - 3 - visible}C${grey('│')}\r\n`;
  const plain = (t) => row(t, [...t].length);
  const styled = (open, t, close) => row(`${open}${t}${close}`, [...t].length);
  return [
    `\r${ESC}[2K${ESC}[?25l`,
    grey(`╭${'─'.repeat(width - 2)}╮`), '\r\n',
    styled(`${ESC}[1m`, tool, `${ESC}[22m`),
    row(),
    plain(`  ${command}`),
    styled(`${ESC}[2m`, `  ${detail}`, `${ESC}[22m`),
    row(),
    plain(question),
    styled(`${ESC}[36m`, '❯ 1. Yes', `${ESC}[39m`),
    plain("  2. Yes, and don't ask again this session"),
    plain('  3. No, and tell Claude what to do differently (esc)'),
    grey(`╰${'─'.repeat(width - 2)}╯`), '\r\n',
  ].join('');
}

// The redraw after an answer: the menu erased, the tool's result in its place.
function answered(label) {
  return `${ESC}[${MENU_ROWS}A\r${ESC}[J${ESC}[?25h${ESC}[32m⏺${ESC}[39m ${label}\r\n  ⎿  done\r\n${ESC}[2m> ${ESC}[22m`;
}

describe('mission control through the real program', () => {
  let base;
  let ide;
  let records;
  let serial = 0;
  const silent = [];  // logs of agents that must never receive a byte
  const configDir = () => path.join(base, 'config', 'com.tavrendel.ide');

  const start = (run) => startIde({ dirs: restartableDirs(base, run), path: [fakes], env: { FAKE_AGENT_DIR: records } });

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }

  const started = () => {
    try {
      return fs.readFileSync(path.join(records, 'claude.started'), 'utf8').split('\n').filter(Boolean).length;
    } catch {
      return 0;
    }
  };

  // Starts a claude session in a folder of its own at the given level, then plays the plan.
  async function agent(id, level, plan) {
    const cwd = path.join(base, 'work', id);
    fs.mkdirSync(cwd, { recursive: true });
    await ok('mc_set_auto_level', { level, project: cwd });
    const before = started();
    await ok('pty_start', { id, cwd, provider: 'claude', sessionUuid: null, resume: false, cols: 100, rows: 30 });
    await pollUntil(() => started() > before, { what: `the agent ${id}` });
    const n = ++serial;
    const files = plan.map((step) => {
      if (step.show === undefined) return step.line;
      const file = path.join(records, `screen-${n}-${Math.random().toString(36).slice(2)}`);
      fs.writeFileSync(file, step.show);
      return `show ${file}`;
    });
    const planFile = path.join(records, `plan-${n}`);
    const log = path.join(records, `keys-${n}`);
    fs.writeFileSync(planFile, `${files.join('\n')}\n`);
    await ok('pty_write', { id, data: `play ${planFile} ${log}\n` });
    return { id, cwd, log, keys: () => (fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '') };
  }
  const show = (bytes) => ({ show: bytes });
  const step = (line) => ({ line });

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
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-mission-'));
    records = path.join(base, 'agents');
    fs.mkdirSync(records);
    ide = await start(1);
  });
  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('a command of the hard-deny list gets nothing at any level and is queued flagged', async () => {
    // One call at a time: the driver runs one script of a session at once.
    const agents = [];
    for (const level of ['broad', 'allowlist', 'human'])
      agents.push(await agent(`deny-${level}`, level, [show(claudeMenu({ command: 'rm -rf ./build ./dist', detail: 'Clean the outputs' }))]));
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
      show(claudeMenu({ command: 'npm test', detail: 'Run the test suite' })),
      step('key'),
      step('sleep 1'), // the menu stays on screen for several passes after its key
      show(answered('Bash(npm test)')),
      step('mark done'),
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

  test('mc_resolve approves, rejects and remembers, and the learned rule answers the next menu', async () => {
    const edit = claudeMenu({ tool: 'Edit file', command: 'notes.md', detail: '+ one line', question: 'Do you want to make this edit to notes.md?' });
    const a = await agent('triage', 'human', [
      show(claudeMenu({ command: 'npm run lint', detail: 'Lint the sources' })), step('key'), show(answered('Bash(npm run lint)')), step('mark a'),
      show(claudeMenu({ command: 'git status', detail: 'Show the tree' })), step('key'), show(answered('Bash(git status)')), step('mark b'),
      show(edit), step('key'), show(answered('Update(notes.md)')), step('mark c'),
      show(edit), step('key'), show(answered('Update(notes.md)')), step('mark d'),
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
      show(claudeMenu({ command: 'make deploy', detail: 'Deploy the site' })), step('key'), show(answered('Bash(make deploy)')), step('mark i'),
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
      step('busy 20'), // two seconds of output, well past the quiescence time
      step('mark quiet'),
      show(`\r${ESC}[2K${ESC}[2m> ${ESC}[22m`),
    ]);
    await pollUntil(() => fs.existsSync(a.log), { what: 'the agent to start playing' });
    await ok('pty_queue_prompt', { id: a.id, text: 'fix the build', submit: true });
    await keysReach(a, '<quiet>fix the build\r');
    silent.push({ ...a, expected: '<quiet>fix the build\r' });
  });

  test('the kill switch queues everything and survives a restart', async () => {
    await ok('mc_set_kill_switch', { on: true });
    const a = await agent('killed', 'broad', [show(claudeMenu({ command: 'ls -la', detail: 'List the files' }))]);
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
    const b = await agent('killed-again', 'broad', [show(claudeMenu({ command: 'ls -la', detail: 'List the files' }))]);
    const item = await itemOf(b);
    assert.equal(item.item_id, 'q1');
    assert.equal(b.keys(), '');
  });
});
