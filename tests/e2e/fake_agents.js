// Sessions of the fake agents (tests/fakes/terminal), started through the bridge: each records
// its start in FAKE_AGENT_DIR; a claude one plays a plan (screens shown, keys awaited, marks
// logged) and logs every byte it receives.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pollUntil } from './harness.js';

// records: the FAKE_AGENT_DIR; ok(cmd, args): a bridge call that must succeed.
export function fakeAgents(records, ok) {
  let serial = 0;

  const started = (provider = 'claude') => {
    try {
      return fs.readFileSync(path.join(records, `${provider}.started`), 'utf8').split('\n').filter(Boolean).length;
    } catch {
      return 0;
    }
  };

  // Starts a session and waits for the agent to run in it.
  async function start({ id, cwd, provider = 'claude', rows = 30, cols = 100 }) {
    const before = started(provider);
    await ok('pty_start', { id, cwd, provider, sessionUuid: null, resume: false, cols, rows });
    await pollUntil(() => started(provider) > before, { what: `the agent ${id}` });
  }

  // Plays a plan in a started claude session: a text is a step of the fake ("key", "mark a",
  // "sleep 1"), an object a screen it shows. The log holds the bytes received, marks included.
  async function play(id, plan) {
    const n = ++serial;
    const lines = plan.map((step, i) => {
      if (typeof step === 'string') return step;
      const file = path.join(records, `screen-${n}-${i}`);
      fs.writeFileSync(file, step.show);
      return `show ${file}`;
    });
    const planFile = path.join(records, `plan-${n}`);
    const log = path.join(records, `keys-${n}`);
    fs.writeFileSync(planFile, `${lines.join('\n')}\n`);
    await ok('pty_write', { id, data: `play ${planFile} ${log}\n` });
    return { log, keys: () => (fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '') };
  }

  return { started, start, play };
}

// A fresh folder for one test file, with the agents' records below it (its FAKE_AGENT_DIR).
export function agentFolders(prefix) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const records = path.join(base, 'agents');
  fs.mkdirSync(records);
  return { base, records };
}

// Ends every session and the program, then removes the test file's folder.
export async function endAgents(ide, base) {
  await ide?.invoke('pty_kill_all');
  await ide?.stop();
  fs.rmSync(base, { recursive: true, force: true });
}
