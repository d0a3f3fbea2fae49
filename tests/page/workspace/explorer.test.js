import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { FileExplorer, SEARCH_DELAY_MS } from '../../../web/src/workspace/explorer.js';
import { SEARCH_CAP } from '../../../web/src/workspace/search_walk.js';
import { joinPath, dirName, relativePath, parentDir, baseName, sameProjectPath } from '../../../web/src/kit/paths.js';
import { installFakeHost, settle } from '../support/fake_host.js';
import { fakeFs } from '../support/fake_fs.js';

let host;
let fs;
let el;

function mount(spec, links, opts = {}) {
  fs = fakeFs(spec, links);
  host = installFakeHost({
    read_dir: (a) => fs.readDir(a),
    create_file: () => null,
    create_dir: () => null,
    rename_path: () => null,
    trash_path: () => null,
    clipboard_set_text: () => null,
    ...opts.handlers,
  });
  document.body.innerHTML = '<div id="tree" class="tree"></div>';
  el = document.getElementById('tree');
  return FileExplorer(el, { root: '/p', onOpenFile: opts.onOpenFile ?? (() => {}) });
}

const labels = (sel = '.tree-root:not(.tree-results) .tree-label') =>
  [...el.querySelectorAll(sel)].map((n) => n.textContent);
const row = (path) => [...el.querySelectorAll('.tree-row')].find((r) => r.dataset.path === path);

// The pane as laid out: `height` px of view over its scrolled content. The lists keep only the
// rows near the view in the document, so scrolling is what brings the others in.
function viewOf(height) {
  Object.defineProperty(el, 'clientHeight', { value: height, configurable: true });
}
function scrollTo(top) {
  el.scrollTop = top;
  el.dispatchEvent(new Event('scroll'));
}
// Every label of a list, gathered by scrolling the pane from top to bottom.
function scrolledLabels(listSelector) {
  const list = el.querySelector(listSelector);
  const seen = new Map();
  viewOf(200);
  for (let top = 0; top < 1e6; top += 1000) {
    scrollTo(top);
    for (const r of list.querySelectorAll('.tree-row')) seen.set(r.dataset.path, r.querySelector('.tree-label').textContent);
    if (list.style.paddingBottom === '') break;
  }
  scrollTo(0);
  return [...seen.values()];
}
const results = () => scrolledLabels('.tree-results');

async function search(text) {
  const input = el.querySelector('.tree-search-input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
  await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
  await vi.runAllTimersAsync();
}

describe('path helpers', () => {
  it.each([
    ['joinPath', () => joinPath('/p/', 'x'), '/p/x'],
    ['joinPath into the empty folder', () => joinPath('', 'x'), '/x'],
    ['joinPath keeps "\\" as a name character', () => joinPath('/p/a\\b', 'c'), '/p/a\\b/c'],
    ['dirName', () => dirName('/p/a/b.txt'), '/p/a'],
    ['dirName of /x', () => dirName('/x'), ''],
    ['dirName of a name with "\\"', () => dirName('/p/we\\ird'), '/p'],
    ['parentDir', () => parentDir('/home/me/proj/'), '/home/me'],
    ['parentDir of /home', () => parentDir('/home'), '/home'],
    ['relativePath', () => relativePath('/p/', '/p/a/b'), 'a/b'],
    ['relativePath of a sibling folder', () => relativePath('/p', '/p2/a'), '/p2/a'],
    ['relativePath is case-sensitive', () => relativePath('/p', '/P/a'), '/P/a'],
    ['baseName', () => baseName('/a/b\\c/'), 'b\\c'],
    ['sameProjectPath trailing "/"', () => sameProjectPath('/a/b/', '/a/b'), true],
    ['sameProjectPath letter case', () => sameProjectPath('/a/B', '/a/b'), false],
  ])('%s', (_n, fn, expected) => {
    expect(fn()).toBe(expected);
  });
});

describe('tree', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('lists the root, opens a folder once and re-opens expanded folders on refresh', async () => {
    const ex = mount({ '/p': ['src/', 'node_modules/', 'README.md'], '/p/src': ['main.c'] });
    await settle();
    expect(labels()).toEqual(['node_modules', 'src', 'README.md']);
    expect(row('/p/node_modules').parentElement.classList.contains('tree-noisy')).toBe(true);
    row('/p/src').click();
    await settle();
    expect(labels()).toContain('main.c');
    expect(row('/p/src').querySelector('.tree-tw').textContent).toBe('▾');
    row('/p/src').click();
    row('/p/src').click();
    await settle();
    expect(fs.listed.filter((p) => p === '/p/src')).toHaveLength(1);
    await ex.refresh();
    await settle();
    expect(labels()).toContain('main.c');
    expect(fs.listed.filter((p) => p === '/p/src')).toHaveLength(2);
  });

  it('a large folder is listed once, even when refreshed while it is listed, and scrolls to its end', async () => {
    const names = Array.from({ length: 1200 }, (_, i) => `f${String(i).padStart(4, '0')}.txt`);
    const ex = mount({ '/p': names });
    ex.refresh(); // before the first listing answered: only the newer one is shown
    await settle();
    expect(fs.listed).toEqual(['/p', '/p']);
    expect(labels().length).toBeLessThan(200);
    expect(labels().slice(0, 3)).toEqual(names.slice(0, 3));
    expect(scrolledLabels('.tree-root:not(.tree-results)')).toEqual(names);
  });

  it('writes a listing failure into the list that was loading', async () => {
    mount({ '/p': ['gone/'] });
    await settle();
    row('/p/gone').click();
    await settle();
    expect(el.querySelector('.tree-error').textContent).toMatch('No such file');
  });

  it('shows hostile file names as text', async () => {
    mount({ '/p': ['<img src=x onerror=alert(1)>', 'a"b.txt'] });
    await settle();
    expect(el.querySelector('img')).toBeNull();
    expect(labels()).toEqual(['<img src=x onerror=alert(1)>', 'a"b.txt']);
    expect(row('/p/a"b.txt')).toBeTruthy();
  });

  it('opens files and creates in the current folder', async () => {
    const opened = [];
    const ex = mount({ '/p': ['src/', 'x.txt'], '/p/src': ['y.txt'] }, {}, { onOpenFile: (p) => opened.push(p) });
    await settle();
    row('/p/src').click();
    await settle();
    row('/p/src/y.txt').click();
    expect(opened).toEqual(['/p/src/y.txt']);
    expect(row('/p/src/y.txt').classList.contains('active')).toBe(true);
    expect(el.querySelectorAll('.tree-row.active')).toHaveLength(1);
    expect(ex.currentFolder).toBe('/p/src');
    ex.newFile();
    await settle();
    const input = document.querySelector('.modal-input');
    input.value = 'sub/new.txt';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(host.callsOf('create_file')[0].args).toEqual({ path: '/p/src/sub/new.txt', target: { kind: 'local' } });
    expect(opened).toEqual(['/p/src/y.txt', '/p/src/sub/new.txt']); // the new file is opened

    ex.newFolder();
    await settle();
    const folder = document.querySelector('.modal-input');
    folder.value = 'lib';
    folder.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(host.callsOf('create_dir')).toHaveLength(1);
    expect(opened).toHaveLength(2); // a folder is not a file to open
  });

  it('a file that could not be created is not opened', async () => {
    const opened = [];
    const ex = mount({ '/p': ['x.txt'] }, {}, {
      onOpenFile: (p) => opened.push(p),
      handlers: { create_file: () => { throw 'Un élément porte déjà ce nom.'; } },
    });
    await settle();
    ex.newFile();
    await settle();
    const input = document.querySelector('.modal-input');
    input.value = 'x.txt';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(document.querySelector('.modal-title').textContent).toBe('Erreur');
    expect(opened).toEqual([]);
  });

  it('an unchanged rename sends nothing; a failed action shows "Erreur"', async () => {
    mount({ '/p': ['a.txt'] }, {}, { handlers: { rename_path: () => { throw 'Un élément porte déjà ce nom.'; } } });
    await settle();
    const r = row('/p/a.txt');
    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    const items = [...document.querySelectorAll('.ctx-item')].map((i) => i.textContent);
    expect(items).toEqual(['Renommer', 'Supprimer', "Révéler dans l'explorateur", 'Copier le chemin', 'Copier le chemin relatif']);
    document.querySelector('.ctx-item').click();
    await settle();
    const input = document.querySelector('.modal-input');
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(host.callsOf('rename_path')).toHaveLength(0);

    r.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    document.querySelector('.ctx-item').click();
    await settle();
    const again = document.querySelector('.modal-input');
    again.value = 'b.txt';
    again.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await settle();
    expect(host.callsOf('rename_path')[0].args).toMatchObject({ from: '/p/a.txt', to: '/p/b.txt' });
    expect(document.querySelector('.modal-title').textContent).toBe('Erreur');
    expect(document.querySelector('.modal-msg').textContent).toBe('Un élément porte déjà ce nom.');
  });
});

describe('virtual lists', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const ROW = 22; // the rows' height before the page lays them out
  const many = (n, prefix = 'f') => Array.from({ length: n }, (_, i) => `${prefix}${String(i).padStart(4, '0')}.txt`);
  const rowsIn = (list) => [...list.children].filter((li) => li.classList.contains('tree-item'));
  const padding = (list) => parseFloat(list.style.paddingTop || '0') + parseFloat(list.style.paddingBottom || '0');
  // The page's next animation frame (a fake timer too), and the tasks it leaves.
  const nextFrame = async () => {
    await vi.advanceTimersByTimeAsync(20);
    await settle();
  };

  it('keeps only the rows near the view in the document, over the height of the whole folder', async () => {
    const names = many(5000);
    mount({ '/p': names });
    viewOf(440);
    await settle();
    const list = el.querySelector('.tree-root');
    // The rows in view come first; those of the margin around them once that frame is painted.
    expect(rowsIn(list).length).toBe(440 / ROW);
    expect(padding(list) + rowsIn(list).length * ROW).toBe(names.length * ROW);
    await nextFrame();
    const shown = rowsIn(list).length;
    expect(shown).toBeGreaterThan(440 / ROW);
    expect(shown).toBeLessThan(200);
    expect(padding(list) + shown * ROW).toBe(names.length * ROW);

    scrollTo(names.length * ROW - 440);
    expect(labels().at(-1)).toBe(names.at(-1));
    expect(labels()).not.toContain(names[0]);
    expect(rowsIn(list).length).toBeLessThan(200);
    expect(list.style.paddingBottom).toBe('');
    expect(padding(list) + rowsIn(list).length * ROW).toBe(names.length * ROW);
  });

  it('a folder opened inside a long list is windowed in turn, and pushes the rows after it down', async () => {
    const opened = [];
    mount({ '/p': ['big/', ...many(300, 'top')], '/p/big': many(3000, 'in') }, {}, { onOpenFile: (p) => opened.push(p) });
    viewOf(440);
    await settle();
    row('/p/big').click();
    await settle();
    const inner = row('/p/big').parentElement.querySelector(':scope > .tree-children');
    expect(inner.hidden).toBe(false);
    expect(rowsIn(inner).length).toBeLessThan(200);

    // Half-way down the open folder: its rows, none of the root's files.
    scrollTo(1500 * ROW);
    expect(row('/p/big')).toBeTruthy(); // the open folder's item stays, holding its rows
    expect(labels()).toContain('in1500.txt');
    expect(labels().some((l) => l.startsWith('top'))).toBe(false);
    row('/p/big/in1500.txt').click();
    expect(opened).toEqual(['/p/big/in1500.txt']);

    // Past its end: the root's files follow the folder's 3,000 rows.
    scrollTo((1 + 3000) * ROW);
    expect(labels()).toContain('top0000.txt');
    expect(labels()).not.toContain('in1500.txt');

    // Closing it gives the room back: the root's files are near the top again.
    scrollTo(0);
    row('/p/big').click();
    await settle();
    expect(labels()).toContain('top0000.txt');
    expect(padding(el.querySelector('.tree-root')) + rowsIn(el.querySelector('.tree-root')).length * ROW).toBe(301 * ROW);
  });

  it('a row that leaves the view and comes back keeps its selection and its context menu', async () => {
    const names = many(3000);
    mount({ '/p': names });
    viewOf(440);
    await settle();
    row('/p/f0002.txt').click();
    scrollTo(2000 * ROW);
    expect(row('/p/f0002.txt')).toBeUndefined();
    row('/p/f2001.txt').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    [...document.querySelectorAll('.ctx-item')].find((i) => i.textContent === 'Copier le chemin').click();
    await settle();
    expect(host.callsOf('clipboard_set_text')[0].args).toEqual({ text: '/p/f2001.txt' });
    scrollTo(0);
    expect(row('/p/f0002.txt').classList.contains('active')).toBe(true);
    expect(el.querySelectorAll('.tree-row.active')).toHaveLength(1);
  });

  it('a refresh keeps the scroll position, the open folders and the selected row, and never empties a list', async () => {
    const ex = mount({ '/p': ['a/', ...many(2000)], '/p/a': many(50, 'in') });
    viewOf(440);
    await settle();
    row('/p/a').click();
    await settle();
    scrollTo(1000 * ROW);
    row('/p/f0960.txt').click();
    const before = labels();

    // An outside change: one more file at the top; the listings answer only when released.
    fs.folders.set('/p', ['a/', 'aaa-new.txt', ...many(2000)]);
    const waiting = [];
    host.handlers.read_dir = (args) => new Promise((r) => waiting.push(() => r(fs.readDir(args))));
    ex.refresh();
    await settle();
    expect(el.querySelector('.tree-loading')).toBeNull();
    expect(labels()).toEqual(before);
    while (waiting.length > 0) {
      waiting.shift()();
      await settle();
      expect(el.querySelector('.tree-loading')).toBeNull();
    }
    expect(fs.listed.filter((p) => p === '/p/a')).toHaveLength(2);
    expect(el.scrollTop).toBe(1000 * ROW);
    expect(labels()).toContain('f0960.txt');
    expect(row('/p/f0960.txt').classList.contains('active')).toBe(true);
    scrollTo(0);
    expect(row('/p/a').querySelector('.tree-tw').textContent).toBe('▾');
    expect(labels().slice(0, 3)).toEqual(['a', 'in0000.txt', 'in0001.txt']);
    expect(labels()).toContain('aaa-new.txt');
  });

  it('search results are a virtual list: their rows open the right file after scrolling', async () => {
    const opened = [];
    mount({ '/p': many(SEARCH_CAP + 40) }, {}, { onOpenFile: (p) => opened.push(p) });
    viewOf(440);
    await settle();
    await search('f');
    const list = el.querySelector('.tree-results');
    expect(rowsIn(list).length).toBeLessThan(150);
    scrollTo(SEARCH_CAP * ROW);
    expect(el.querySelector('.tree-cap')).toBeNull(); // the cap line scrolled away with the top rows
    const last = row(`/p/f${String(SEARCH_CAP - 1).padStart(4, '0')}.txt`);
    expect(last.classList.contains('tree-result')).toBe(true);
    last.click();
    expect(opened).toEqual([`/p/f${String(SEARCH_CAP - 1).padStart(4, '0')}.txt`]);
    expect(el.querySelector('.tree-results').hidden).toBe(false);
  });
});

describe('search', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('finds names below the root, shows node_modules but never enters it', async () => {
    mount({
      '/p': ['node_modules/', 'src/', 'Node.txt'],
      '/p/node_modules': ['node-lib/'],
      '/p/src': ['nodes.c'],
    });
    await settle();
    await search('NODE');
    expect(results()).toEqual(['node_modules', 'Node.txt', 'nodes.c']);
    expect(fs.listed).not.toContain('/p/node_modules');
    const hit = el.querySelectorAll('.tree-results mark');
    expect([...hit].map((m) => m.textContent)).toEqual(['node', 'Node', 'node']);
    const dirs = [...el.querySelectorAll('.tree-results .tree-result-dir')].map((d) => d.textContent);
    expect(dirs).toEqual(['src']); // results in the root carry no folder label
    expect(el.querySelector('.tree-root:not(.tree-results)').hidden).toBe(true);
  });

  it.each([
    [SEARCH_CAP - 1, false],
    [SEARCH_CAP, true],
    [SEARCH_CAP + 40, true],
  ])('with %i matches the cap line shows: %s', async (n, capped) => {
    const names = Array.from({ length: n }, (_, i) => `f${i}.txt`);
    mount({ '/p': names });
    await settle();
    await search('f');
    const cap = el.querySelector('.tree-cap');
    expect(Boolean(cap)).toBe(capped);
    if (capped) expect(cap.textContent).toBe(`Premiers ${SEARCH_CAP} résultats (affinez la recherche)`);
    expect(results()).toHaveLength(Math.min(n, SEARCH_CAP));
  });

  it('never enters a folder again through a link back up the tree', async () => {
    mount({ '/p': ['a/', 'x.txt'], '/p/a': ['y.txt'] }, { '/p/a/up': '/p', '/p/a/loop': '/p/a' });
    await settle();
    await search('txt');
    expect(results()).toEqual(['x.txt', 'y.txt']);
    expect(el.querySelector('.tree-empty, .tree-cap')).toBeNull();
    expect(fs.listed.length).toBeLessThan(10);
  });

  it('shows "Aucun résultat" and escapes hostile names in results', async () => {
    mount({ '/p': ['<b>bold</b>.md'] });
    await settle();
    await search('zzz');
    expect(el.querySelector('.tree-empty').textContent).toBe('Aucun résultat');
    await search('<b>');
    expect(el.querySelector('.tree-results b')).toBeNull();
    expect(el.querySelector('.tree-results mark').textContent).toBe('<b>');
    expect(results()).toEqual(['<b>bold</b>.md']);
  });

  it('a search overtaken by clearing or Escape never shows its results', async () => {
    let release;
    mount({ '/p': ['a/', 'ab.txt'], '/p/a': ['abc'] }, {}, {
      handlers: {
        read_dir: (args) => (args.path === '/p/a' ? new Promise((r) => { release = () => r(fs.readDir(args)); }) : fs.readDir(args)),
      },
    });
    await settle();
    const input = el.querySelector('.tree-search-input');
    input.value = 'ab';
    input.dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    input.value = '';
    input.dispatchEvent(new Event('input'));
    release();
    await vi.runAllTimersAsync();
    expect(el.querySelector('.tree-results').hidden).toBe(true);
    expect(results()).toEqual([]);

    // Escape within the delay: no search runs at all.
    const before = fs.listed.length;
    input.value = 'ab';
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await vi.runAllTimersAsync();
    expect(fs.listed.length).toBe(before);
    expect(input.value).toBe('');
  });

  it('a folder result opens the tree down to it and clears the search', async () => {
    mount({ '/p': ['a/'], '/p/a': ['b/'], '/p/a/b': ['deep/'], '/p/a/b/deep': [] });
    await settle();
    await search('deep');
    el.querySelector('.tree-results .tree-row').click();
    await vi.runAllTimersAsync();
    await settle(10);
    expect(el.querySelector('.tree-search-input').value).toBe('');
    expect(el.querySelector('.tree-results').hidden).toBe(true);
    expect(labels()).toEqual(['a', 'b', 'deep']);
    expect(row('/p/a/b/deep').querySelector('.tree-tw').textContent).toBe('▾');
  });
});
