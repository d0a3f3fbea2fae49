// Past conversations of the real claude program: it writes them itself (`claude -p` against the
// fake Messages API) in working folders whose names it shortens or counts apart (a long name, an
// emoji), under CLAUDE_CONFIG_DIR set in the IDE's environment and in the claude form's environment
// option. The IDE must list them with their first prompt, know that they exist, and resume them:
// the resumed program sends the earlier prompt along with the next one.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { desktopEnv, makeUserDirs, pollUntil, repoRoot, startIde } from '../harness.js';
import { claudeEnvironment, claudeHomeConfig, startFakeMessagesApi } from '../../support/fake_messages_api.js';

const agentsBin = path.join(repoRoot, 'tests', 'agents', 'node_modules', '.bin');
const claudeProgram = path.join(agentsBin, 'claude');

// Runs `claude -p prompt` in cwd with its conversation id chosen here; resolves once it has ended.
function writeConversation(cwd, env, uuid, prompt) {
  return new Promise((resolve, reject) => {
    const child = spawn(claudeProgram, ['-p', '--session-id', uuid, prompt], {
      cwd, env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`claude -p exited ${code}: ${out}`))));
  });
}

// The text of every user message a request carries.
function userTexts(body) {
  const texts = [];
  for (const m of body.messages ?? []) {
    if (m.role !== 'user') continue;
    if (typeof m.content === 'string') texts.push(m.content);
    else for (const part of m.content ?? []) if (part.type === 'text') texts.push(part.text);
  }
  return texts.join('\n');
}

describe('past conversations of the real claude program', () => {
  let api;
  let ide;
  const dirs = makeUserDirs('varnolt-e2e-past-');
  const projects = path.join(dirs.root, 'projects');
  const ownConfig = path.join(dirs.root, 'claude-config');
  const formConfig = path.join(dirs.root, 'form-config');
  // Over 200 characters once every separator is a dash: the program cuts the name and adds a hash.
  const long = path.join(projects, `${'long-'.repeat(40)}fin`);
  const emoji = path.join(projects, 'projet 😀 café');
  const formFolder = path.join(projects, 'form option');
  const conversations = [
    { cwd: long, uuid: randomUUID(), prompt: 'Bonjour du dossier long' },
    { cwd: emoji, uuid: randomUUID(), prompt: 'Bonjour du dossier emoji' },
  ];
  const formConversation = { cwd: formFolder, uuid: randomUUID(), prompt: 'Bonjour via le formulaire' };

  before(async () => {
    assert.ok(fs.existsSync(claudeProgram),
      `${claudeProgram} is missing: the real agent programs are installed by scripts/deps.sh --test-agents (make test runs it)`);
    api = await startFakeMessagesApi();
    const folders = [long, emoji, formFolder];
    for (const f of folders) fs.mkdirSync(f, { recursive: true });
    for (const config of [dirs.home, ownConfig, formConfig]) {
      fs.mkdirSync(config, { recursive: true });
      fs.writeFileSync(path.join(config, '.claude.json'), JSON.stringify(claudeHomeConfig(folders)));
    }
    const env = { ...desktopEnv(), HOME: dirs.home, ...claudeEnvironment(api.baseUrl) };
    await Promise.all([
      ...conversations.map((c) => writeConversation(c.cwd, { ...env, CLAUDE_CONFIG_DIR: ownConfig }, c.uuid, c.prompt)),
      writeConversation(formFolder, { ...env, CLAUDE_CONFIG_DIR: formConfig }, formConversation.uuid,
        formConversation.prompt),
    ]);
    ide = await startIde({ dirs, path: [agentsBin], env: { ...claudeEnvironment(api.baseUrl), CLAUDE_CONFIG_DIR: ownConfig } });
    const listening = await ide.runAsync(`
      const h = window.__host;
      window.__terminal = {};
      const cb = h.transformCallback((e) => {
        window.__terminal[e.payload.id] = (window.__terminal[e.payload.id] || '') + e.payload.data;
      });
      h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: cb })
        .then((id) => done(id), (e) => done({ error: e }));
    `);
    assert.equal(typeof listening, 'number', JSON.stringify(listening));
  });

  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    await api?.close();
    fs.rmSync(dirs.root, { recursive: true, force: true });
  });

  // Resumes the conversation in a terminal of the IDE and sends one more prompt: the program's
  // request must carry the conversation's first prompt too.
  async function resumes(conversation, id) {
    const started = await ide.invoke('pty_start', {
      id, cwd: conversation.cwd, provider: 'claude', sessionUuid: conversation.uuid, resume: true,
      target: { kind: 'local' }, cols: 100, rows: 30,
    });
    assert.deepEqual(started, { ok: true, value: null });
    const screen = () => ide.driver.executeScript(`return window.__terminal[${JSON.stringify(id)}] || '';`);
    // The resumed conversation is drawn with its first prompt before the program takes input.
    await pollUntil(async () => (await screen()).includes(conversation.prompt), {
      timeoutMs: 30000, what: `the resumed conversation in ${conversation.cwd}`,
    });
    const before = api.mainRequests.length;
    const next = `Et encore ${id}`;
    // Typed until the program takes it: its input box may not be ready at the first draw.
    const request = await pollUntil(async () => {
      const sent = api.mainRequests.slice(before).find((body) => userTexts(body).includes(next));
      if (sent) return sent;
      if (!(await screen()).includes(next)) await ide.invoke('pty_write', { id, data: next });
      else await ide.invoke('pty_write', { id, data: '\r' });
      return null;
    }, { timeoutMs: 30000, intervalMs: 500, what: `the prompt after resuming in ${conversation.cwd}` });
    assert.ok(userTexts(request).includes(conversation.prompt), userTexts(request));
    assert.ok(!(await screen()).includes('No conversation found'));
    await ide.invoke('pty_kill', { id });
  }

  test('conversations under CLAUDE_CONFIG_DIR of the IDE, in a long and an emoji folder, are listed and resumed',
    async () => {
      for (const c of conversations) {
        const listed = await ide.invoke('list_past_conversations', { cwd: c.cwd });
        assert.deepEqual(listed, { ok: true, value: [{ uuid: c.uuid, provider: 'claude', name: c.prompt }] }, c.cwd);
        assert.deepEqual(await ide.invoke('claude_session_exists', { cwd: c.cwd, uuid: c.uuid }), { ok: true, value: true });
        assert.deepEqual(await ide.invoke('claude_session_exists', { cwd: c.cwd, uuid: randomUUID() }),
          { ok: true, value: false });
      }
      await Promise.all(conversations.map((c, i) => resumes(c, `resume-${i}`)));
    });

  test('a conversation under the CLAUDE_CONFIG_DIR of the claude form is listed and resumed', async () => {
    assert.deepEqual((await ide.invoke('list_past_conversations', { cwd: formFolder })).value, []);
    const settings = (await ide.invoke('get_settings')).value;
    settings.providers.claude = { env: `CLAUDE_CONFIG_DIR=${formConfig}` };
    assert.deepEqual(await ide.invoke('save_settings', { settings }), { ok: true, value: null });
    assert.deepEqual((await ide.invoke('list_past_conversations', { cwd: formFolder })).value,
      [{ uuid: formConversation.uuid, provider: 'claude', name: formConversation.prompt }]);
    assert.deepEqual(await ide.invoke('claude_session_exists', { cwd: formFolder, uuid: formConversation.uuid }),
      { ok: true, value: true });
    await resumes(formConversation, 'resume-form');
  });
});
