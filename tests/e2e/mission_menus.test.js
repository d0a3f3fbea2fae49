// Mission control on screens shaped like the real program's, in the real program: a fake claude
// agent in a real pseudo-terminal draws the conversation and the confirmation menus (a numbered
// list just above a menu, a push chained with a pull request whose body is a heredoc, two menus
// in a row that ask the same question) and logs every byte it receives. The detection thread
// must type only what the user would.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from './harness.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');
const ESC = '\x1b';
const WIDTH = 100;

const grey = (t) => `${ESC}[38;5;244m${t}${ESC}[39m`;
// One row of the box: the border, the text, a jump to the right border.
const row = (text = '', visible = [...text].length) => `${grey('│')} ${text}${ESC}[${WIDTH - 3 - visible}C${grey('│')}\r\n`;

// The conversation (lines as shown) and below it the framed menu for a shell command, the way the
// real program draws them: title, the command over as many lines as it takes, its description,
// the question, the choices, the frame's bottom.
function screen({ conversation = [], command, detail, prefix }) {
  return [
    `${ESC}[2J${ESC}[H${ESC}[?25l`,
    ...conversation.map((l) => `${l}\r\n`),
    grey(`╭${'─'.repeat(WIDTH - 2)}╮`), '\r\n',
    row(`${ESC}[1mBash command${ESC}[22m`, 12),
    row(),
    ...command.map((l) => row(`  ${l}`)),
    row(`${ESC}[2m  ${detail}${ESC}[22m`, detail.length + 2),
    row(),
    row('Do you want to proceed?'),
    row(`${ESC}[36m❯ 1. Yes${ESC}[39m`, 8),
    row(`  2. Yes, and don't ask again for ${prefix} commands in /home/u/app`),
    row('  3. No, and tell Claude what to do differently (esc)'),
    grey(`╰${'─'.repeat(WIDTH - 2)}╯`), '\r\n',
  ].join('');
}

const answered = (label) => `${ESC}[2J${ESC}[H${ESC}[?25h${ESC}[32m⏺${ESC}[39m ${label}\r\n  ⎿  done\r\n`;

const planList = ['⏺ Should I start over with a clean build? My plan:', '  1. Nothing of build/ is kept',
  '  2. Rebuild everything from scratch', ''];
const answerList = ['⏺ Is the branch ready to publish?', '  1. No test covers the login form yet',
  '  2. Yes, the branch is rebased on main', ''];

describe('mission control on real-shaped menus', () => {
  let base;
  let ide;
  let records;
  let serial = 0;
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

  const started = () => {
    try {
      return fs.readFileSync(path.join(records, 'claude.started'), 'utf8').split('\n').filter(Boolean).length;
    } catch {
      return 0;
    }
  };

  // Starts a claude session in a folder of its own at the given level, then plays the plan
  // (screens shown, keys awaited, marks logged).
  async function agent(id, level, plan) {
    const cwd = path.join(base, 'work', id);
    fs.mkdirSync(cwd, { recursive: true });
    await ok('mc_set_auto_level', { level, project: cwd });
    const before = started();
    await ok('pty_start', { id, cwd, provider: 'claude', sessionUuid: null, resume: false, cols: WIDTH, rows: 40 });
    await pollUntil(() => started() > before, { what: `the agent ${id}` });
    const n = ++serial;
    const lines = plan.map((step) => {
      if (typeof step !== 'object') return step;
      const file = path.join(records, `menus-${n}-${Math.random().toString(36).slice(2)}`);
      fs.writeFileSync(file, step.show);
      return `show ${file}`;
    });
    const planFile = path.join(records, `menus-plan-${n}`);
    const log = path.join(records, `menus-keys-${n}`);
    fs.writeFileSync(planFile, `${lines.join('\n')}\n`);
    await ok('pty_write', { id, data: `play ${planFile} ${log}\n` });
    return { id, cwd, keys: () => (fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '') };
  }
  const show = (bytes) => ({ show: bytes });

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
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-menus-'));
    records = path.join(base, 'agents');
    fs.mkdirSync(records);
    ide = await startIde({ dirs: restartableDirs(base, 1), path: [fakes], env: { FAKE_AGENT_DIR: records } });
  });
  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('a numbered list just above a menu is no part of it: the command is judged, the real keys typed', async () => {
    // At level broad the rm -rf is not approved; it waits, flagged, and the user's reject types
    // the menu's own "No".
    const rm = await agent('list-rm', 'broad', [
      show(screen({ conversation: planList, command: ['rm -rf build'], detail: 'Remove the build folder', prefix: 'rm' })),
      'key', show(answered('Bash(rm -rf build)')), 'mark rejected',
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
      show(screen({ conversation: answerList, command: ['git push --force origin feature/login'], detail: 'Force-push the branch', prefix: 'git' })),
      'key', show(answered('Bash(git push --force origin feature/login)')), 'mark rejected',
    ]);
    await keysReach(push, '3<rejected>');
    const entries = await pollUntil(() => auditOf(push).length > 0 && auditOf(push), { what: 'the audit line' });
    assert.deepEqual(entries.map((e) => [e.decision, e.source, e.keystroke_sent]), [['deny', 'hard-deny', '3']]);
    await setDenyHard(false);
  });

  test('a push chained with a pull request whose heredoc body fills the box is never approved', async () => {
    const a = await agent('heredoc', 'broad', [
      show(screen({
        command: [
          "git push -u origin feature/login && gh pr create --title \"Add the login form\" --body \"$(cat <<'EOF'",
          '## Summary', '───────────────────────────────', '│ web  │ login form and validation │',
          '╰──────┴───────────────────────────╯', '', '## Test plan', '- [x] unit tests', '- [x] manual check', 'EOF', ')"',
        ],
        detail: 'Push the branch and open the pull request',
        prefix: 'gh pr create',
      })),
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
      show(screen({ command: ['npm test'], detail: 'Run the test suite', prefix: 'npm test' })), 'key', 'mark first',
      show(screen({ command: ['npm run lint'], detail: 'Lint the sources', prefix: 'npm run lint' })), 'key', 'mark second',
      show(answered('Bash(npm run lint)')),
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
