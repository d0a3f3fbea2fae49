// What the explorer tells its host after a rename or a trash, so that the open file follows it.
import { describe, it, expect } from 'vitest';
import { FileExplorer } from '../../../web/src/workspace/explorer.js';
import { movedPath } from '../../../web/src/kit/paths.js';
import { installFakeHost, settle } from '../support/fake_host.js';
import { fakeFs } from '../support/fake_fs.js';

describe('movedPath', () => {
  it.each([
    ['the renamed path itself', '/p/a.js', '/p/a.js', '/p/b.js', '/p/b.js'],
    ['a path inside a renamed folder', '/p/src/a.js', '/p/src', '/p/lib', '/p/lib/a.js'],
    ['a folder given with a trailing "/"', '/p/src/a.js', '/p/src/', '/p/lib/', '/p/lib/a.js'],
    ['a sibling that shares the prefix', '/p/src2/a.js', '/p/src', '/p/lib', null],
    ['an unrelated path', '/q/a.js', '/p', '/r', null],
  ])('%s', (_case, path, from, to, expected) => {
    expect(movedPath(path, from, to)).toBe(expected);
  });
});

describe('explorer callbacks', () => {
  function mount(handlers) {
    const fs = fakeFs({ '/p': ['a.txt'] });
    const host = installFakeHost({ read_dir: (a) => fs.readDir(a), ...handlers });
    document.body.innerHTML = '<div id="tree" class="tree"></div>';
    const renamed = [];
    const trashed = [];
    FileExplorer(document.getElementById('tree'), {
      root: '/p',
      onRenamed: (from, to) => renamed.push([from, to]),
      onTrashed: (p) => trashed.push(p),
    });
    return { host, renamed, trashed };
  }

  async function menu(entry) {
    await settle();
    const row = [...document.querySelectorAll('.tree-row')].find((r) => r.dataset.path === '/p/a.txt');
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    [...document.querySelectorAll('.ctx-item')].find((i) => i.textContent === entry).click();
    await settle();
  }

  async function rename(to) {
    await menu('Renommer');
    const input = document.querySelector('.modal-input');
    input.value = to;
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
  }

  it('a rename that succeeds is told with both paths; a failed one is not', async () => {
    let fail = true;
    const { renamed } = mount({
      rename_path: () => {
        if (fail) throw 'Un élément porte déjà ce nom.';
        return null;
      },
    });
    await rename('b.txt');
    expect(renamed).toEqual([]);
    document.querySelector('.modal [data-act="ok"]').click();
    fail = false;
    await rename('b.txt');
    expect(renamed).toEqual([['/p/a.txt', '/p/b.txt']]);
  });

  it('a trash that succeeds is told; a cancelled one is not', async () => {
    const { trashed, host } = mount({ trash_path: () => null });
    await menu('Supprimer');
    document.querySelector('.modal [data-act="cancel"]').click();
    await settle();
    expect(trashed).toEqual([]);
    await menu('Supprimer');
    document.querySelector('.modal [data-act="ok"]').click();
    await settle();
    expect(host.callsOf('trash_path')).toHaveLength(1);
    expect(trashed).toEqual(['/p/a.txt']);
  });
});
