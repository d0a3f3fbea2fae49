import { describe, it, expect, beforeEach } from 'vitest';
import {
  ApiClient, invoke, listen, openDialog, LOCAL_TARGET, defaultMcSettings, escapeHtml,
} from '../../web/src/api.js';
import { installFakeHost, settle } from './fake_host.js';

let host;
beforeEach(() => {
  host = installFakeHost({}, { answerAll: true });
});

const W = { kind: 'wsl', distro: 'Ubuntu' };

// [method, arguments, command, argument object as it reaches JSON]
const rows = [
  ['appVersion', [], 'app_version', {}],
  ['readDir', ['/p'], 'read_dir', { path: '/p', target: { kind: 'local' } }],
  ['readDir', ['/p', undefined], 'read_dir', { path: '/p', target: { kind: 'local' } }],
  ['readDir', ['/p', null], 'read_dir', { path: '/p', target: null }],
  ['readDir', ['/p', W], 'read_dir', { path: '/p', target: W }],
  ['readFile', ['/f'], 'read_file', { path: '/f', target: { kind: 'local' } }],
  ['writeFile', ['/f', 'x'], 'write_file', { path: '/f', content: 'x', target: { kind: 'local' } }],
  ['createDir', ['/d', W], 'create_dir', { path: '/d', target: W }],
  ['createFile', ['/f'], 'create_file', { path: '/f', target: { kind: 'local' } }],
  ['renamePath', ['/a', '/b'], 'rename_path', { from: '/a', to: '/b', target: { kind: 'local' } }],
  ['trashPath', ['/a'], 'trash_path', { path: '/a', target: { kind: 'local' } }],
  ['openExternal', ['https://x'], 'open_external', { url: 'https://x' }],
  ['revealInExplorer', ['/a'], 'reveal_in_explorer', { path: '/a' }],
  ['clipboardSetText', ['t'], 'clipboard_set_text', { text: 't' }],
  ['watchWorkspace', ['/w'], 'watch_workspace', { path: '/w', target: { kind: 'local' } }],
  ['unwatchWorkspace', [], 'unwatch_workspace', {}],
  ['cloneRepo', ['u', '/d'], 'clone_repo', { url: 'u', destParent: '/d' }],
  ['providerAvailable', ['claude'], 'provider_available', { provider: 'claude', target: { kind: 'local' } }],
  ['wslListDistros', [], 'wsl_list_distros', {}],
  ['wslToUnc', ['U', '/h'], 'wsl_to_unc', { distro: 'U', linuxPath: '/h' }],
  ['wslToLinux', ['U', 'C:\\h'], 'wsl_to_linux', { distro: 'U', winPath: 'C:\\h' }],
  ['listRecentWorkspaces', [], 'list_recent_workspaces', {}],
  ['addRecentWorkspace', ['/r'], 'add_recent_workspace', { path: '/r', target: { kind: 'local' } }],
  ['removeRecentWorkspace', ['/r', W], 'remove_recent_workspace', { path: '/r', target: W }],
  ['listOpenProjects', [], 'list_open_projects', {}],
  ['saveOpenProjects', [{ items: [], active: 0 }], 'save_open_projects', { open: { items: [], active: 0 } }],
  ['listSessions', ['/c'], 'list_sessions', { cwd: '/c' }],
  ['saveSessions', ['/c', []], 'save_sessions', { cwd: '/c', sessions: [] }],
  ['listPastConversations', ['/c'], 'list_past_conversations', { cwd: '/c', target: { kind: 'local' } }],
  ['claudeSessionExists', ['/c', 'u'], 'claude_session_exists', { cwd: '/c', uuid: 'u', target: { kind: 'local' } }],
  ['listShots', [], 'list_shots', {}],
  ['shotThumbnail', ['/s'], 'shot_thumbnail', { path: '/s' }],
  ['deleteShot', ['/s'], 'delete_shot', { path: '/s' }],
  ['clearShots', [], 'clear_shots', {}],
  ['getSettings', [], 'get_settings', {}],
  ['saveSettings', [{ a: 1 }], 'save_settings', { settings: { a: 1 } }],
  ['providerSpecs', [], 'provider_specs', {}],
  ['ptyKillAll', [], 'pty_kill_all', {}],
  ['ptyQueuePrompt', ['i', 't', true], 'pty_queue_prompt', { id: 'i', text: 't', submit: true }],
  ['mcListAgents', [], 'mc_list_agents', {}],
  ['mcListQueue', [], 'mc_list_queue', {}],
  ['mcResolve', ['q1', { kind: 'approve' }], 'mc_resolve', { itemId: 'q1', action: { kind: 'approve' } }],
  ['mcInject', ['a', 'k'], 'mc_inject', { agentId: 'a', keys: 'k' }],
  ['mcSetKillSwitch', [true], 'mc_set_kill_switch', { on: true }],
  ['mcSetAutoLevel', ['broad'], 'mc_set_auto_level', { level: 'broad', project: null }],
  ['mcSetAutoLevel', ['human', '/p'], 'mc_set_auto_level', { level: 'human', project: '/p' }],
  ['mcListPolicies', [], 'mc_list_policies', {}],
  ['mcUpsertPolicy', [{ id: 'p1' }], 'mc_upsert_policy', { policy: { id: 'p1' } }],
  ['mcDeletePolicy', ['p1'], 'mc_delete_policy', { id: 'p1' }],
  ['mcListAudit', [], 'mc_list_audit', { filter: {} }],
  ['mcListAudit', [{ limit: 5 }], 'mc_list_audit', { filter: { limit: 5 } }],
];

describe('ApiClient', () => {
  it('has one method per command the page uses', () => {
    expect(Object.keys(ApiClient)).toHaveLength(46);
    const covered = new Set(rows.map((r) => r[0]));
    expect([...covered].sort()).toEqual(Object.keys(ApiClient).sort());
  });

  it.each(rows)('%s%j sends %s with the right keys', async (method, args, cmd, expected) => {
    await ApiClient[method](...args);
    expect(host.calls).toHaveLength(1);
    expect(host.calls[0].cmd).toBe(cmd);
    expect(host.calls[0].args).toStrictEqual(expected);
  });

  it('passes results and rejections through unchanged', async () => {
    host.handlers.read_file = () => 'content';
    await expect(ApiClient.readFile('/x')).resolves.toBe('content');
    host.handlers.read_file = () => { throw 'Fichier trop volumineux (> 2 Mo)'; };
    await expect(ApiClient.readFile('/x')).rejects.toBe('Fichier trop volumineux (> 2 Mo)');
  });

  it('never lets a caller change the local target', () => {
    expect(() => { LOCAL_TARGET.kind = 'wsl'; }).toThrow();
    expect(LOCAL_TARGET).toStrictEqual({ kind: 'local' });
  });
});

describe('invoke', () => {
  it('sends an empty object when no arguments are given', async () => {
    await invoke('app_version');
    expect(host.calls[0].raw).toStrictEqual({});
  });

  it('rejects, not throws, when the bridge is missing', async () => {
    delete window.__host;
    await expect(invoke('app_version')).rejects.toBeTruthy();
  });
});

describe('listen', () => {
  it('registers the handler before the host answers and unlistens in order', async () => {
    const got = [];
    const pending = listen('fs:changed', (e) => got.push(e.payload));
    // The listen command is already on its way: the handler is registered with the bridge.
    expect(host.calls[0]).toMatchObject({
      cmd: 'plugin:event|listen',
      args: { event: 'fs:changed', target: { kind: 'Any' } },
    });
    expect(typeof host.calls[0].args.handler).toBe('number');
    const unlisten = await pending;
    host.emit('fs:changed', null);
    host.emit('fs:changed', { a: 1 });
    expect(got).toEqual([null, { a: 1 }]);

    await unlisten();
    const eventId = 1;
    expect(host.calls.at(-1)).toMatchObject({
      cmd: 'plugin:event|unlisten',
      args: { event: 'fs:changed', eventId },
    });
    host.emit('fs:changed', 'late');
    expect(got).toHaveLength(2);
  });

  it('rejects when the host refuses the subscription', async () => {
    window.__host.invoke = () => Promise.reject('Command plugin:event|listen not allowed by ACL');
    await expect(listen('x', () => {})).rejects.toMatch('not allowed by ACL');
  });
});

describe('openDialog', () => {
  it('wraps the options for the dialog facility', async () => {
    await openDialog({ directory: true, multiple: false, title: 'Ouvrir un dossier' });
    expect(host.calls[0]).toMatchObject({
      cmd: 'plugin:dialog|open',
      args: { options: { directory: true, multiple: false, title: 'Ouvrir un dossier' } },
    });
  });
});

describe('escapeHtml', () => {
  it.each([
    ['a & b', 'a &amp; b'],
    ['<img src="x" onerror=alert(1)>', '&lt;img src=&quot;x&quot; onerror=alert(1)&gt;'],
    ['&amp;', '&amp;amp;'],
    ["it's", "it's"],
    ['', ''],
  ])('%j -> %j', (input, out) => {
    expect(escapeHtml(input)).toBe(out);
  });

  it('refuses a value that is not text', () => {
    expect(() => escapeHtml(undefined)).toThrow();
    expect(() => escapeHtml(5)).toThrow();
  });
});

describe('defaultMcSettings', () => {
  it('gives the defaults in order, fresh each time', () => {
    const a = defaultMcSettings();
    expect(Object.keys(a)).toEqual([
      'auto_level', 'project_overrides', 'kill_switch', 'auto_deny_hard', 'quiescence_ms',
      'notify_os', 'notify_sound', 'notify_badge', 'hotkey',
    ]);
    expect(a).toStrictEqual({
      auto_level: 'allowlist', project_overrides: {}, kill_switch: false, auto_deny_hard: false,
      quiescence_ms: 800, notify_os: true, notify_sound: false, notify_badge: true, hotkey: 'ctrl+m',
    });
    a.project_overrides.x = 'broad';
    a.hotkey = 'alt+k';
    expect(defaultMcSettings()).toMatchObject({ project_overrides: {}, hotkey: 'ctrl+m' });
  });
});
