// What the program remembers survives a restart of the real program: the settings saved with
// save_settings, the recent folders, the open projects and the agent tabs of a folder, read back
// by a second process from the files the first one wrote. A first start creates nothing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { restartableDirs, startIde } from './harness.js';

const settings = {
  schema_version: 7,
  providers: { claude: { model: 'opus', permissionMode: 'plan', addDir: ['/w/a'] } },
  mc: {
    auto_level: 'broad',
    project_overrides: { '/w/app': 'human' },
    kill_switch: true,
    auto_deny_hard: true,
    quiescence_ms: 1500,
    notify_os: false,
    notify_sound: true,
    notify_badge: false,
    hotkey: 'ctrl+shift+k',
  },
};

describe('persisted records across a restart', () => {
  let base;
  let ide;
  let project;
  let elsewhere;
  const configDir = () => path.join(base, 'config', 'com.tavrendel.ide');

  before(() => {
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-e2e-persist-'));
    project = path.join(base, 'projects', 'my app');
    elsewhere = path.join(base, 'projects', 'other');
    fs.mkdirSync(project, { recursive: true });
  });
  after(async () => {
    await ide?.stop();
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('a first start answers the defaults and creates no configuration folder', async () => {
    ide = await startIde({ dirs: restartableDirs(base, 1) });
    const got = await ide.invoke('get_settings');
    assert.equal(got.ok, true);
    assert.equal(got.value.schema_version, 1);
    assert.deepEqual(got.value.providers, {});
    assert.equal(got.value.mc.hotkey, 'ctrl+m');
    assert.deepEqual(await ide.invoke('list_recent_workspaces'), { ok: true, value: [] });
    assert.equal(fs.existsSync(configDir()), false);
  });

  test('saved records come back, in order, from a new process', async () => {
    assert.deepEqual(await ide.invoke('save_settings', { settings }), { ok: true, value: null });
    const added = await ide.invoke('add_recent_workspace', { path: project, target: null });
    assert.equal(added.ok, true, JSON.stringify(added));
    const open = { items: [{ path: project, target: { kind: 'local' } }, { path: '/srv/x', target: { kind: 'wsl', distro: 'Debian' } }], active: 1 };
    assert.deepEqual(await ide.invoke('save_open_projects', { open }), { ok: true, value: null });
    // The tabs of a folder that no project opens: an open project's agent panel restores its
    // tabs at boot and saves them again.
    const tabs = [{ uuid: 'u-1', provider: 'claude', name: 'Claude Code' }];
    assert.deepEqual(await ide.invoke('save_sessions', { cwd: elsewhere, sessions: tabs }), { ok: true, value: null });
    const file = fs.readFileSync(path.join(configDir(), 'settings.json'), 'utf8');
    assert.equal(file, JSON.stringify(settings, null, 2));

    await ide.stop();
    ide = await startIde({ dirs: restartableDirs(base, 2) });

    // Compared as text inside the page, where the decoded reply keeps the order of the wire.
    const text = await ide.runAsync(
      `window.__host.invoke('get_settings', {}).then((v) => done(JSON.stringify(v)), (e) => done('rejected: ' + e));`,
    );
    assert.equal(text, JSON.stringify(settings));
    assert.deepEqual(await ide.invoke('list_recent_workspaces'), { ok: true, value: added.value });
    assert.equal(added.value[0].name, 'my app');
    assert.deepEqual(await ide.invoke('list_open_projects'), { ok: true, value: open });
    assert.deepEqual(await ide.invoke('list_sessions', { cwd: elsewhere }), { ok: true, value: tabs });
  });
});
