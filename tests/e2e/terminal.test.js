// A terminal session through the page's bridge: pty_start with a fake agent, its output reaching
// a listen handler as "pty:data", keystrokes through pty_write, and its end as "agent:gone" then
// "pty:exit".
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { descendantPids, pollUntil, repoRoot, startIde } from './harness.js';

const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');

describe('terminal sessions through the bridge', () => {
  let ide;
  let records;
  before(async () => {
    records = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-agents-'));
    ide = await startIde({ path: [fakes], env: { FAKE_AGENT_DIR: records } });
  });
  after(async () => {
    await ide?.invoke('pty_kill_all');
    await ide?.stop();
    fs.rmSync(records, { recursive: true, force: true });
  });

  test('an agent started from the page streams its output to a listen handler', async () => {
    const listening = await ide.runAsync(`
      const h = window.__host;
      window.__terminal = [];
      const cb = h.transformCallback((e) => window.__terminal.push({ event: e.event, payload: e.payload }));
      Promise.all(['pty:data', 'agent:gone', 'pty:exit'].map((event) =>
        h.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: cb })))
        .then((ids) => done(ids), (e) => done({ error: e }));
    `);
    assert.equal(listening.length, 3, JSON.stringify(listening));

    const started = await ide.invoke('pty_start', {
      id: 'tab-1', cwd: records, provider: 'claude', sessionUuid: 'c0ffee', resume: false,
      target: { kind: 'local' }, cols: 100, rows: 30,
    });
    assert.deepEqual(started, { ok: true, value: null });

    const events = () => ide.driver.executeScript('return window.__terminal;');
    const text = async () => (await events()).filter((e) => e.event === 'pty:data' && e.payload.id === 'tab-1')
      .map((e) => e.payload.data).join('');
    await pollUntil(async () => (await text()).includes('READY claude'), { what: 'the agent banner' });

    assert.deepEqual(await ide.invoke('pty_write', { id: 'tab-1', data: 'pensée\n' }), { ok: true, value: null });
    await pollUntil(async () => (await text()).includes('GOT:pensée'), { what: 'the echoed keystrokes' });
    assert.deepEqual(await ide.invoke('pty_write', { id: 'nope', data: 'x' }), { ok: false, error: 'session PTY inconnue' });

    const pid = Number((await text()).match(/READY claude (\d+)/)[1]);
    const argv = fs.readFileSync(path.join(records, `claude.${pid}.argv`), 'utf8').split('\0').slice(0, -1);
    assert.deepEqual(argv, ['--session-id', 'c0ffee', '--permission-mode', 'default']);
    assert.equal(fs.readFileSync(path.join(records, `claude.${pid}.size`), 'utf8'), '30 100\n');

    await ide.invoke('pty_write', { id: 'tab-1', data: 'exit 0\n' });
    await pollUntil(async () => (await events()).some((e) => e.event === 'pty:exit'), { what: 'pty:exit' });
    const ends = (await events()).filter((e) => e.event !== 'pty:data').map((e) => [e.event, e.payload]);
    assert.deepEqual(ends, [['agent:gone', 'tab-1'], ['pty:exit', 'tab-1']]);
    const all = await events();
    assert.equal(all[all.length - 1].event, 'pty:exit', 'nothing after the exit');
  });

  // The page's engine collects its whole heap; the graphics library keeps no shader cache, whose
  // mapped file ended the page on a full disk. Neither option reaches a program the IDE starts.
  const PAGE_OPTIONS = ['JSC_useGenerationalGC=false', 'MESA_SHADER_CACHE_DISABLE=true'];

  test('the page\'s engine and graphics options reach the web process, and no session', async () => {
    const environ = (pid) => fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    const comm = (pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      } catch {
        return '';
      }
    };
    const web = descendantPids(ide.driverPid).filter((pid) => comm(pid).startsWith('WebKitWebProces'));
    assert.ok(web.length > 0, 'a web process');
    for (const pid of web) for (const option of PAGE_OPTIONS) assert.ok(environ(pid).includes(option), `web process ${pid}: ${option}`);

    const listening = await ide.runAsync(`
      window.__env = '';
      const cb = window.__host.transformCallback((e) => { if (e.payload.id === 'tab-env') window.__env += e.payload.data; });
      window.__host.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: cb }).then(done, (e) => done({ error: e }));
    `);
    assert.equal(typeof listening, 'number', JSON.stringify(listening));
    await ide.invoke('pty_start', {
      id: 'tab-env', cwd: records, provider: 'claude', sessionUuid: null, resume: false,
      target: { kind: 'local' }, cols: 100, rows: 30,
    });
    let banner = '';
    await pollUntil(async () => /READY claude (\d+)/.test((banner = await ide.driver.executeScript('return window.__env;'))), { what: 'the agent banner' });
    const agent = Number(banner.match(/READY claude (\d+)/)[1]);
    for (const option of PAGE_OPTIONS) {
      const name = option.slice(0, option.indexOf('=') + 1);
      assert.ok(!environ(agent).some((v) => v.startsWith(name)), `the agent: ${name}`);
    }
    await ide.invoke('pty_kill', { id: 'tab-env' });
  });

  test('provider_specs answers the five forms to the page', async () => {
    const r = await ide.invoke('provider_specs', {});
    assert.equal(r.ok, true);
    assert.deepEqual(r.value.map((s) => s.provider), ['claude', 'codex', 'opencode', 'gemini', 'vibe']);
  });
});
