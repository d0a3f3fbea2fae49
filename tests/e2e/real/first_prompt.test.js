// A first prompt queued for the real gemini and codex (the pinned tests/agents installs) in the
// real IDE: while the program shows its start-up dialog (a folder to trust, a way to sign in), the
// prompt and its Enter must wait, or the Enter trusts the folder or starts the sign-in; once the
// program shows its input, the prompt goes there. No key or account is given to them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pollUntil, repoRoot, restartableDirs, startIde } from '../harness.js';

const agentsBin = path.join(repoRoot, 'tests', 'agents', 'node_modules', '.bin');
// Many detection passes (200 ms each) after the agent went quiet (800 ms): a prompt would be typed by then.
const PASSES_MS = 4000;

describe('a first prompt with the real gemini and codex', () => {
  let base;
  let dirs;
  let ide;

  async function ok(cmd, args = {}) {
    const r = await ide.invoke(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
    return r.value;
  }
  const tailOf = async (id) => ((await ok('mc_list_agents')).find((r) => r.id === id)?.tail ?? []).join('\n');
  const shows = (id, text, what) => pollUntil(async () => (await tailOf(id)).includes(text), { what, timeoutMs: 60000 })
    .catch(async (e) => { throw new Error(`${e.message}; the screen ends ${JSON.stringify(await tailOf(id))}`); });

  async function startWithPrompt(id, provider, { git = false, env = '' } = {}) {
    const cwd = fs.mkdtempSync(path.join(base, `${id}-`));
    if (git) execFileSync('git', ['init', '-q', cwd]);
    const settings = await ok('get_settings');
    settings.providers = { ...settings.providers, [provider]: env ? { env } : {} };
    await ok('save_settings', { settings });
    await ok('pty_start', { id, cwd, provider, sessionUuid: null, resume: false, cols: 100, rows: 30 });
    await ok('pty_queue_prompt', { id, text: 'fix the build', submit: true });
    return cwd;
  }

  before(async () => {
    for (const program of ['gemini', 'codex']) {
      if (!fs.existsSync(path.join(agentsBin, program))) throw new Error(`${program} is not installed: scripts/deps.sh --test-agents`);
    }
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-first-prompt-'));
    dirs = restartableDirs(base, 1);
    ide = await startIde({ dirs, path: [agentsBin], env: { GEMINI_API_KEY: null, GOOGLE_API_KEY: null, OPENAI_API_KEY: null } });
  });
  // codex leaves a daemon of its own behind, detached from its terminal, under its home: ended
  // here by pid, as every process the test started.
  function endLeftovers() {
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        if (fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(base)) process.kill(Number(entry), 'SIGKILL');
      } catch {
        // it ended meanwhile
      }
    }
  }
  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    if (base) endLeftovers();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test("gemini's folder trust dialog is left to the user: the folder stays untrusted", async () => {
    const cwd = await startWithPrompt('gemini-trust', 'gemini');
    await shows('gemini-trust', "Don't trust", 'the trust dialog');
    await new Promise((r) => setTimeout(r, PASSES_MS));
    const trusted = path.join(dirs.home, '.gemini', 'trustedFolders.json');
    assert.ok(!fs.existsSync(trusted) || !fs.readFileSync(trusted, 'utf8').includes(cwd), 'an Enter trusted the folder');
    assert.ok((await tailOf('gemini-trust')).includes("Don't trust"), 'the dialog was answered');
    await ok('pty_kill', { id: 'gemini-trust' });
  });

  test("codex's sign-in menu is left to the user, and its input gets the prompt once signed in", async () => {
    await startWithPrompt('codex-sign-in', 'codex');
    await shows('codex-sign-in', 'Press enter to continue', 'the sign-in menu');
    await new Promise((r) => setTimeout(r, PASSES_MS));
    const tail = await tailOf('codex-sign-in');
    assert.ok(tail.includes('Press enter to continue') && tail.includes('Sign in another way'), `the menu was answered: ${tail}`);
    await ok('pty_kill', { id: 'codex-sign-in' });

    // Signed in with a key (never checked: nothing is sent before a prompt), in a folder that is
    // no repository, so that the program opens at its input.
    const codexHome = path.join(dirs.home, 'codex-signed-in');
    fs.mkdirSync(codexHome, { recursive: true });
    execFileSync(path.join(agentsBin, 'codex'), ['login', '--with-api-key'], {
      input: 'sk-test-not-a-key\n', env: { ...process.env, HOME: dirs.home, CODEX_HOME: codexHome }, stdio: ['pipe', 'ignore', 'ignore'],
    });
    await startWithPrompt('codex-input', 'codex', { env: `CODEX_HOME=${codexHome}` });
    await shows('codex-input', 'fix the build', 'the prompt at the input');
    await ok('pty_kill', { id: 'codex-input' });
  });
});
