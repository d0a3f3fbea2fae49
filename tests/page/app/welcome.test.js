import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, it, expect, beforeEach, vi } from 'vitest';
import { WelcomeScreen, recentRow } from '../../../web/src/app/welcome.js';
import { openWslFolder, cloneRepository, openLocalFolder } from '../../../web/src/kit/openers.js';
import { installFakeHost, settle } from '../support/fake_host.js';

let host;
const $ = (s) => document.querySelector(s);
const U = { kind: 'wsl', distro: 'Ubuntu' };

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  host = installFakeHost({
    list_recent_workspaces: () => [],
    wsl_list_distros: () => [],
    add_recent_workspace: () => [],
    remove_recent_workspace: () => [],
  });
});

async function answerPrompt(text) {
  await settle();
  const input = $('.modal-input');
  input.value = text;
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
  await settle();
}

async function pick(label) {
  await settle();
  const row = [...document.querySelectorAll('.pick-item')].find((r) => r.querySelector('.pick-label').textContent === label);
  row.click();
  await settle();
}

describe('WelcomeScreen', () => {
  it('without distributions shows neither the WSL button nor chips, and the empty list text', async () => {
    await WelcomeScreen($('#app'), { onOpenWorkspace: vi.fn(), onSkip: vi.fn() });
    expect($('#btn-wsl')).toBeNull();
    expect($('.wsl-distros')).toBeNull();
    expect($('.recents-empty').textContent).toBe('Aucun projet récent. Ouvre un dossier pour commencer.');
    expect($('#btn-open').textContent).toBe('📂 Open Folder');
  });

  it('lists recents escaped; ✕ removes without opening, a row click moves it up and opens', async () => {
    host.handlers.list_recent_workspaces = () => [
      { path: '/src/<b>x', name: '<b>x', last_opened: 1, target: { kind: 'local' } },
      { path: '/home/me/proj', name: 'proj', last_opened: 0, target: U },
    ];
    host.handlers.wsl_list_distros = () => ['Ubuntu'];
    const onOpenWorkspace = vi.fn();
    await WelcomeScreen($('#app'), { onOpenWorkspace, onSkip: vi.fn() });
    expect($('#recents-list b')).toBeNull();
    expect($('.recent-name').textContent).toBe('<b>x');
    expect($('.recent-path').textContent).toBe('/src');
    expect($('.recent-wsl').textContent).toBe('🐧 Ubuntu');
    expect($('.wsl-chip').dataset.distro).toBe('Ubuntu');
    document.querySelectorAll('.recent-remove')[0].click();
    await settle();
    expect(host.callsOf('remove_recent_workspace')[0].args).toEqual({ path: '/src/<b>x', target: { kind: 'local' } });
    expect(document.querySelectorAll('.recent-row')).toHaveLength(1);
    expect(onOpenWorkspace).not.toHaveBeenCalled();
    $('.recent-row .recent-name').click();
    expect(host.callsOf('add_recent_workspace')[0].args).toEqual({ path: '/home/me/proj', target: U });
    expect(onOpenWorkspace).toHaveBeenCalledWith('/home/me/proj', U);
  });

  it('failed lists are logged and read as empty', async () => {
    host.handlers.list_recent_workspaces = () => { throw 'x'; };
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    await WelcomeScreen($('#app'), { onOpenWorkspace: vi.fn(), onSkip: vi.fn() });
    expect(err).toHaveBeenCalledWith('listRecentWorkspaces', 'x');
    expect($('.recents-empty')).not.toBeNull();
    err.mockRestore();
  });

  it('disables the clone button while its opener runs', async () => {
    await WelcomeScreen($('#app'), { onOpenWorkspace: vi.fn(), onSkip: vi.fn() });
    $('#btn-clone').click();
    await settle();
    expect($('#btn-clone').disabled).toBe(true);
    $('[data-act="cancel"]').click();
    await settle();
    expect($('#btn-clone').disabled).toBe(false);
  });

  it('recentRow of a path with "\\" keeps it in the name', () => {
    const holder = document.createElement('div');
    holder.innerHTML = recentRow({ path: '/a/b\\c', name: 'b\\c', target: { kind: 'local' } }, 3);
    expect(holder.querySelector('.recent-row').dataset.idx).toBe('3');
    expect(holder.querySelector('.recent-path').textContent).toBe('/a');
  });
});

describe('openers', () => {
  it('the local opener touches the recents with the picked folder; cancel yields null', async () => {
    host.handlers['plugin:dialog|open'] = () => '/picked';
    await expect(openLocalFolder()).resolves.toEqual({ path: '/picked', target: { kind: 'local' } });
    expect(host.callsOf('add_recent_workspace')[0].args).toEqual({ path: '/picked', target: { kind: 'local' } });
    host.handlers['plugin:dialog|open'] = () => null;
    await expect(openLocalFolder()).resolves.toBeNull();
  });

  it('a failed clone shows "Échec du clonage" with the error, and yields null', async () => {
    host.handlers['plugin:dialog|open'] = () => '/dest';
    host.handlers.clone_repo = () => { throw 'fatal: repository not found'; };
    const result = cloneRepository();
    await answerPrompt('https://example.org/r.git');
    expect(host.callsOf('clone_repo')[0].args).toEqual({ url: 'https://example.org/r.git', destParent: '/dest' });
    expect($('.modal-title').textContent).toBe('Échec du clonage');
    expect($('.modal-msg').textContent).toBe('fatal: repository not found');
    $('[data-act="ok"]').click();
    await expect(result).resolves.toBeNull();
  });

  it('with no distribution the WSL opener says so', async () => {
    const result = openWslFolder();
    await settle();
    expect($('.modal-title').textContent).toBe('WSL non détecté');
    $('[data-act="ok"]').click();
    await expect(result).resolves.toBeNull();
  });

  it('offers only the chosen distribution recent paths, then tests the folder', async () => {
    host.handlers.wsl_list_distros = () => ['Debian', 'Ubuntu'];
    host.handlers.list_recent_workspaces = () => [
      { path: '/home/me/deb', target: { kind: 'wsl', distro: 'Debian' } },
      { path: '/home/me/ub', target: U },
    ];
    host.handlers.wsl_to_unc = ({ linuxPath }) => `\\\\wsl.localhost\\Ubuntu${linuxPath}`;
    host.handlers.read_dir = () => [];
    const result = openWslFolder('Ubuntu');
    await settle();
    const labels = [...document.querySelectorAll('.pick-label')].map((l) => l.textContent);
    expect(labels).toEqual(['/home/me/ub', '✏️ Saisir un nouveau chemin…']);
    await pick('/home/me/ub');
    await expect(result).resolves.toEqual({ path: '/home/me/ub', target: U });
    expect(host.callsOf('read_dir')[0].args).toEqual({ path: '\\\\wsl.localhost\\Ubuntu/home/me/ub', target: { kind: 'local' } });
  });

  it('a typed path that cannot be opened names the path, the distribution and the error', async () => {
    host.handlers.wsl_list_distros = () => ['Ubuntu'];
    host.handlers.wsl_to_unc = ({ linuxPath }) => { throw `wslpath a échoué pour ${linuxPath}`; };
    const result = openWslFolder();
    await settle();
    expect($('.modal-input').value).toBe('/home/');
    await answerPrompt(' /nowhere ');
    expect($('.modal-title').textContent).toBe('Dossier introuvable');
    expect($('.modal-msg').textContent).toBe("Impossible d'ouvrir « /nowhere » dans Ubuntu.\nwslpath a échoué pour /nowhere");
    $('[data-act="ok"]').click();
    await expect(result).resolves.toBeNull();
  });
});

describe('the welcome logo', () => {
  // The strokes of the program's icon, as its generator draws them in a unit square.
  function iconStrokes() {
    const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../../scripts/make_icons.py'), 'utf8');
    const body = source.slice(source.indexOf('def sample'));
    return [...body.matchAll(/capsule\(x, y, ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+), ([\d.]+)\)/g)].map((m) =>
      m.slice(1).map(Number),
    );
  }

  it('draws the icon\'s V and prompt bar, not another letter', async () => {
    await WelcomeScreen($('#app'), { onOpenWorkspace: vi.fn(), onSkip: vi.fn() });
    const points = (d) => [...d.matchAll(/(-?[\d.]+) (-?[\d.]+)/g)].map((m) => [Number(m[1]) / 76, Number(m[2]) / 76]);
    const [mark, bar] = [...document.querySelectorAll('.welcome-logo path')].map((p) => p.getAttribute('d'));
    const [left, right, prompt] = iconStrokes();
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) < 0.005);
    const v = points(mark);
    expect(v).toHaveLength(3);
    expect(near(v[0], left.slice(0, 2))).toBe(true);
    expect(near(v[1], left.slice(2, 4))).toBe(true);
    expect(near(v[2], right.slice(0, 2))).toBe(true);
    expect(near(v[1], right.slice(2, 4))).toBe(true);
    const b = points(bar);
    expect(near(b[0], prompt.slice(0, 2)) && near(b[1], prompt.slice(2, 4))).toBe(true);
  });
});
