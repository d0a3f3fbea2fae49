import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it, expect, beforeEach } from 'vitest';
import * as core from '../../../web/src/kit/core.js';
import { ApiClient, listen, LOCAL_TARGET, defaultMcSettings } from '../../../web/src/kit/core.js';
import { escapeHtml } from '../../../web/src/kit/html.js';
import { installFakeHost } from '../support/fake_host.js';

let host;
beforeEach(() => {
  host = installFakeHost({}, { answerAll: true });
});

// The command contract shared with the core's tests: the client's calls, as
// [method, arguments, command, argument object as it reaches JSON].
const contractDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures', 'commands');
const contract = JSON.parse(fs.readFileSync(path.join(contractDir, 'page_commands.json'), 'utf8'));
const rows = [
  ...contract.client.map((c) => [c.method, c.args, c.command, c.sent]),
  // A default parameter applies to an undefined argument, which JSON cannot hold.
  ['readDir', ['/p', undefined], 'read_dir', { path: '/p', target: { kind: 'local' } }],
];

// Every command name passed to invoke in the page (only the client does).
function invokedNames() {
  const dir = path.join(contractDir, '..', '..', '..', 'web', 'src');
  const names = new Set();
  const files = fs.readdirSync(dir, { recursive: true }).filter((f) => f.endsWith('.js'));
  for (const file of files) {
    for (const m of fs.readFileSync(path.join(dir, file), 'utf8').matchAll(/invoke\('([^']+)'/g)) names.add(m[1]);
  }
  return names;
}

describe('ApiClient', () => {
  it('has one method per command the page uses', () => {
    expect(Object.keys(ApiClient)).toHaveLength(60);
    const covered = new Set(rows.map((r) => r[0]));
    expect([...covered].sort()).toEqual(Object.keys(ApiClient).sort());
  });

  it('invokes no command outside the contract', () => {
    const listed = new Set([...contract.client.map((c) => c.command), ...contract.facility]);
    expect([...invokedNames()].filter((n) => !listed.has(n))).toEqual([]);
    expect([...listed].filter((n) => !invokedNames().has(n))).toEqual([]);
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
  it('is the client\'s own: no other module can call a command by name', () => {
    expect(core.invoke).toBeUndefined();
  });

  it('sends an empty object when no arguments are given', async () => {
    await ApiClient.appVersion();
    expect(host.calls[0].raw).toStrictEqual({});
  });

  it('rejects, not throws, when the bridge is missing', async () => {
    delete window.__host;
    await expect(ApiClient.appVersion()).rejects.toBeTruthy();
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
    await ApiClient.openDialog({ directory: true, multiple: false, title: 'Ouvrir un dossier' });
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
  it('gives the defaults of a fresh install, as the command contract holds them, in order, fresh each time', () => {
    const a = defaultMcSettings();
    expect(Object.keys(a)).toEqual(Object.keys(contract.mc_defaults));
    expect(a).toStrictEqual(contract.mc_defaults);
    a.project_overrides.x = 'broad';
    a.hotkey = 'alt+k';
    expect(defaultMcSettings()).toMatchObject({ project_overrides: {}, hotkey: 'ctrl+m' });
  });
});
