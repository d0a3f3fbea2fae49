// The jobs an agent starts end with the program that started the agent, also a job that ignores
// the hang-up in a session of its own, away from the terminal (as claude runs each command): the
// window's close ends it, and after a SIGKILL of the program the next start ends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { isAlive, pollUntil, programPath, restartableDirs, running, startIde } from './harness.js';
import { agentBin, openProjectAtBoot, pageOf } from './terminal_page.js';

const closeWindowTool = () =>
  process.env.VARNOLT_CLOSE_WINDOW || path.join(path.dirname(programPath()), 'tests', 'e2e_close_window');

function windowOf(pid) {
  try {
    const ids = execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^Varnolt IDE$'], {
      encoding: 'utf8',
    });
    return ids.trim().split('\n').filter(Boolean)[0];
  } catch {
    return undefined;
  }
}

const ended = (pid) => !isAlive(pid) || !running(pid);

// A run of the program with the project open and one claude tab whose program has started such
// a job; answers the run, its program's pid and the job's pid.
async function runWithJob(base, run) {
  const dirs = restartableDirs(base, run);
  const project = path.join(dirs.home, 'projet');
  fs.mkdirSync(project, { recursive: true });
  openProjectAtBoot(dirs, project);
  const ide = await startIde({ dirs, path: [agentBin(dirs.root, ['claude'])], env: { FAKE_AGENT_DIR: dirs.root } });
  const page = pageOf(ide);
  await page.showIde();
  await page.launch('claude');
  const [id] = await page.poll(`const ids = [...pane.querySelectorAll('.agent-tab')].map((t) => t.dataset.id);
    return ids.length ? ids : null;`, 'the agent tab');
  await pollUntil(async () => /READY claude \d+/.test(await page.screen('agent')), { what: 'the banner' });
  assert.equal((await ide.invoke('pty_write', { id, data: 'setsid\n' })).ok, true);
  const text = await pollUntil(async () => {
    const t = await page.screen('agent');
    return /SETSID \d+/.test(t) ? t : null;
  }, { what: 'the job' });
  const job = Number(text.match(/SETSID (\d+)/)[1]);
  return { ide, program: ide.programPids[0], job };
}

test('closing the window ends the job an agent started in a session of its own', async () => {
  const base = fs.mkdtempSync('/tmp/varnolt-e2e-jobs-');
  let job;
  try {
    const run = await runWithJob(base, 1);
    job = run.job;
    assert.ok(running(job));
    const win = await pollUntil(() => windowOf(run.program), { what: 'the window "main"' });
    execFileSync(closeWindowTool(), [win]);
    // Should the window ask about the agent, the user agrees (the window goes with the click).
    await pollUntil(async () => {
      if (ended(run.program)) return true;
      await run.ide.driver
        .executeScript(`const ok = document.querySelector('.modal [data-act="ok"]'); if (ok) setTimeout(() => ok.click(), 0);`)
        .catch(() => {});
      return false;
    }, { what: 'the end of the program' });
    assert.ok(ended(job), 'the job outlived the program');
    await run.ide.stop();
  } finally {
    if (job && running(job)) process.kill(job, 'SIGKILL');
    fs.rmSync(base, { recursive: true, force: true });
  }
});

test('after a SIGKILL of the program, the next start ends the job the killed run left', async () => {
  const base = fs.mkdtempSync('/tmp/varnolt-e2e-jobs-');
  let job;
  try {
    const first = await runWithJob(base, 1);
    job = first.job;
    process.kill(first.program, 'SIGKILL');
    await pollUntil(() => ended(first.program), { what: 'the end of the program' });
    await first.ide.stop();
    assert.ok(running(job), 'nothing ended the job yet');

    const second = await startIde({ dirs: restartableDirs(base, 2) });
    await pollUntil(() => ended(job), { timeoutMs: 10000, what: 'the end of the job the killed run left' });
    await second.stop();
  } finally {
    if (job && running(job)) process.kill(job, 'SIGKILL');
    fs.rmSync(base, { recursive: true, force: true });
  }
});
