import '../support/dom_getters.js';
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { WorkspaceView, LAYOUT_KEYS, readLayout, FS_REFRESH_DELAY_MS } from '../../../web/src/workspace/workspace.js';
import { installFakeHost, settle } from '../support/fake_host.js';
import { fakeFs } from '../support/fake_fs.js';

let host;
let files;
let editors;
let panelsMade;

// A code editor double with the handle the view uses.
function fakeEditor() {
  const ed = {
    value: '', path: null, save: null, change: null, layouts: 0, disposed: false,
    setFile(path, content) { ed.path = path; ed.value = content; ed.reloads = 0; },
    reload(content) { ed.value = content; ed.reloads += 1; },
    renameFile(path) { ed.path = path; },
    getValue: () => ed.value,
    hasText: (text) => ed.value === text,
    onSave(cb) { ed.save = cb; },
    onChange(cb) { ed.change = cb; },
    layout() { ed.layouts += 1; },
    dispose() { ed.disposed = true; },
    type(text) { ed.value += text; ed.change?.(); },
  };
  editors.push(ed);
  return ed;
}

function fakePanels() {
  const agent = { fit: vi.fn(), insertPath: vi.fn(), focusAgent: vi.fn(() => true), newSession: vi.fn(), dispose: vi.fn() };
  const images = { refresh: vi.fn(), dispose: vi.fn() };
  const term = { newTerminal: vi.fn(() => { term.count += 1; }), count: 0, fit: vi.fn(), dispose: vi.fn() };
  panelsMade = { agent, images, term };
  return {
    AgentPanel: () => agent,
    ImagesPanel: (_h, opts) => { images.opts = opts; return images; },
    TerminalPanel: (_h, options) => { term.cb = options; return term; },
  };
}

function view(target = { kind: 'local' }, callbacks = {}, deps = {}) {
  document.body.innerHTML = '<div id="pane"></div>';
  const pane = document.getElementById('pane');
  const v = WorkspaceView(pane, { path: '/p', target, ...callbacks }, { createEditor: fakeEditor, ...fakePanels(), ...deps });
  return { v, pane, $: (s) => pane.querySelector(s) };
}

beforeEach(() => {
  localStorage.clear();
  editors = [];
  files = { '/p/a.js': 'let a;', '/p/b.js': 'let b;', '/p/README.md': '# Hello\n\ntext' };
  const fs = fakeFs({ '/p': ['a.js', 'b.js', 'README.md'] });
  host = installFakeHost({
    read_dir: (a) => fs.readDir(a),
    read_file: ({ path }) => {
      if (!(path in files)) throw 'Fichier trop volumineux (> 2 Mo)';
      return files[path];
    },
    write_file: ({ path, content }) => { files[path] = content; return null; },
    watch_workspace: () => null,
  });
});

describe('layout keys', () => {
  it('empty storage gives the default layout', () => {
    expect(readLayout()).toEqual({
      treeW: 260, agentW: 460, treeCollapsed: false, editorCollapsed: false, agentCollapsed: false,
      imagesCollapsed: true, imagesH: 240, termCollapsed: true, termH: 240,
    });
    const { $ } = view();
    expect($('#tree-panel').style.width).toBe('260px');
    expect($('#agent-section').style.width).toBe('460px');
    expect($('#images-panel').classList.contains('collapsed')).toBe(true);
    expect($('#terminal-panel').classList.contains('collapsed')).toBe(true);
    expect($('#gutter-term').classList.contains('hidden')).toBe(true);
    expect($('#toggle-tree').classList.contains('on')).toBe(true);
  });

  it.each([
    ['treeW', '50', 'treeW', 120],
    ['treeW', '99999', 'treeW', 3000],
    ['treeW', '300px', 'treeW', 300],
    ['treeW', 'wide', 'treeW', NaN],
    ['imagesH', '10', 'imagesH', 80],
    ['termH', '5000', 'termH', 4000],
    ['imagesCollapsed', '0', 'imagesCollapsed', false],
    ['imagesCollapsed', '1', 'imagesCollapsed', true],
    ['imagesCollapsed', 'no', 'imagesCollapsed', true],
    ['termCollapsed', '0', 'termCollapsed', false],
    ['treeCollapsed', '1', 'treeCollapsed', true],
    ['treeCollapsed', 'yes', 'treeCollapsed', false],
  ])('%s = %j reads as %s %s', (key, value, field, expected) => {
    localStorage.setItem(LAYOUT_KEYS[key], value);
    expect(readLayout()[field]).toBe(expected);
  });

  it('a width that is not a number leaves the explorer without an explicit width', () => {
    localStorage.setItem('ide.layout.treeW', 'wide');
    const { $ } = view();
    expect($('#tree-panel').style.width).toBe('');
  });
});

describe('toggles', () => {
  it('hiding the file pane hides the right gutter and writes the key', () => {
    const { $ } = view();
    $('#toggle-editor').click();
    expect($('#editor-panel').classList.contains('collapsed')).toBe(true);
    expect($('.ws-body').classList.contains('editor-collapsed')).toBe(true);
    expect($('#gutter-right').classList.contains('hidden')).toBe(true);
    expect($('#toggle-editor').classList.contains('on')).toBe(false);
    expect(localStorage.getItem('ide.layout.editorCollapsed')).toBe('1');
    expect(panelsMade.agent.fit).toHaveBeenCalled();
    $('#toggle-tree').click();
    expect($('#gutter-left').classList.contains('hidden')).toBe(true);
    expect(localStorage.getItem('ide.layout.treeCollapsed')).toBe('1');
  });

  it('showing the images panel shows a hidden agent section first, writing both keys', () => {
    localStorage.setItem('ide.layout.agentCollapsed', '1');
    const { $ } = view();
    $('#toggle-images').click();
    expect($('#agent-section').classList.contains('collapsed')).toBe(false);
    expect($('#images-panel').classList.contains('collapsed')).toBe(false);
    expect($('#gutter-images').classList.contains('hidden')).toBe(false);
    expect(localStorage.getItem('ide.layout.agentCollapsed')).toBe('0');
    expect(localStorage.getItem('ide.layout.imagesCollapsed')).toBe('0');
    expect(panelsMade.images.refresh).toHaveBeenCalledTimes(1);
  });

  it('the terminal toggle opens one terminal when there is none; newTerminal always adds', () => {
    const { v, $ } = view();
    $('#toggle-term').click();
    expect($('#terminal-panel').classList.contains('collapsed')).toBe(false);
    expect(panelsMade.term.newTerminal).toHaveBeenCalledTimes(1);
    v.toggleTerminal();
    expect($('#terminal-panel').classList.contains('collapsed')).toBe(true);
    expect(localStorage.getItem('ide.layout.termCollapsed')).toBe('1');
    v.toggleTerminal();
    expect(panelsMade.term.newTerminal).toHaveBeenCalledTimes(1);
    v.newTerminal();
    expect(panelsMade.term.newTerminal).toHaveBeenCalledTimes(2);
    panelsMade.term.cb.onHide();
    expect($('#terminal-panel').classList.contains('collapsed')).toBe(true);
  });

  it('a WSL project shows its badge and the manual refresh note', () => {
    const { $ } = view({ kind: 'wsl', distro: '<Ubuntu>' });
    expect($('.ws-wsl-badge').textContent).toBe('🐧 <Ubuntu>');
    expect($('.ws-wsl-badge').title).toBe('Workspace WSL — distribution <Ubuntu>');
    expect($('#tree-refresh .hbtn-note').textContent).toBe('WSL');
  });
});

describe('gutters', () => {
  it('the explorer cannot be dragged narrower than 120 px nor past the room left', () => {
    const { $ } = view();
    const rect = (w) => () => ({ width: w, height: 600, left: 0, top: 0, right: w, bottom: 600 });
    $('.ws-body').getBoundingClientRect = rect(1000);
    $('#agent-section').getBoundingClientRect = rect(300);
    $('#tree-panel').getBoundingClientRect = rect(260);
    const drag = (dx) => {
      $('#gutter-left').dispatchEvent(new MouseEvent('mousedown', { clientX: 500, bubbles: true, cancelable: true }));
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: 500 + dx }));
      window.dispatchEvent(new MouseEvent('mouseup', {}));
      return localStorage.getItem('ide.layout.treeW');
    };
    expect(drag(-1000)).toBe('120');
    expect(drag(5000)).toBe(String(1000 - 300 - 160 - 12));
    expect(drag(40.4)).toBe('300');
    expect(document.body.style.cursor).toBe('');
  });
});

describe('side panels in the window', () => {
  // The body's observer, driven by the test: each call lays the body out at a new width.
  let observed;
  beforeEach(() => {
    observed = [];
    vi.stubGlobal('ResizeObserver', class {
      constructor(cb) { this.cb = cb; }
      observe(target) { observed.push({ target, cb: this.cb }); }
      disconnect() { observed = observed.filter((o) => o.cb !== this.cb); }
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  function laidOut($, width) {
    const body = $('.ws-body');
    body.getBoundingClientRect = () => ({ width, height: 600, left: 0, top: 0, right: width, bottom: 600 });
    for (const o of observed) if (o.target === body) o.cb([]);
    return [$('#tree-panel').style.width, $('#agent-section').style.width];
  }

  it('a stored agent width wider than the window gives way in proportion and comes back as it grows', () => {
    localStorage.setItem('ide.layout.agentW', '1200');
    const { $ } = view();
    expect(laidOut($, 1215)).toEqual(['185px', '857px']);
    expect(laidOut($, 700)).toEqual(['120px', '408px']);
    expect(laidOut($, 1800)).toEqual(['260px', '1200px']);
    expect([localStorage.getItem('ide.layout.treeW'), localStorage.getItem('ide.layout.agentW')]).toEqual([null, '1200']);
  });

  it('hiding the explorer gives its room to the agent section; a hidden view is left as it is', () => {
    localStorage.setItem('ide.layout.agentW', '1200');
    const { $ } = view();
    laidOut($, 1215);
    $('#toggle-tree').click();
    expect($('#agent-section').style.width).toBe('1049px');
    expect(laidOut($, 0)).toEqual(['260px', '1049px']);
  });

  // A header measured while it is laid out at its narrowest (its controls whole, its title cut).
  function headNeeds($, panel, width) {
    const head = $(`${panel} .panel-head`);
    head.getBoundingClientRect = () => ({ width: head.classList.contains('measuring') ? width : 0 });
  }

  it('the file pane keeps room for its whole header, and the explorer for its own', async () => {
    const { v, $ } = view();
    // Without a markdown file the header needs no more than the pane's own room.
    headNeeds($, '#editor-panel', 150);
    expect(laidOut($, 700)).toEqual(['190px', '337px']);
    // A markdown file shows the view's toggle: the side panels give the pane what its header needs.
    headNeeds($, '#editor-panel', 236);
    await v.openFile('/p/README.md');
    await settle();
    expect($('#md-toggle').hidden).toBe(false);
    expect([$('#tree-panel').style.width, $('#agent-section').style.width]).toEqual(['163px', '288px']);
    expect(700 - 163 - 288 - 12).toBeGreaterThanOrEqual(236);
    // An explorer whose header needs more than the minimum keeps it when the window narrows.
    headNeeds($, '#tree-panel', 170);
    expect(laidOut($, 500)).toEqual(['170px', '120px']);
    // A drag stops where the file pane's header would be cut.
    $('#tree-panel').getBoundingClientRect = () => ({ width: 170 });
    $('#agent-section').getBoundingClientRect = () => ({ width: 300 });
    laidOut($, 1000);
    $('#gutter-left').dispatchEvent(new MouseEvent('mousedown', { clientX: 500, bubbles: true, cancelable: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 5000 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    expect(localStorage.getItem('ide.layout.treeW')).toBe(String(1000 - 300 - 236 - 12));
  });

  it('a drag keeps the width dropped and the explorer gives way', () => {
    localStorage.setItem('ide.layout.agentW', '700');
    const { $ } = view();
    laidOut($, 1215);
    $('#tree-panel').getBoundingClientRect = () => ({ width: 260 });
    $('#agent-section').getBoundingClientRect = () => ({ width: 700 });
    $('#gutter-right').dispatchEvent(new MouseEvent('mousedown', { clientX: 500, bubbles: true, cancelable: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }));
    window.dispatchEvent(new MouseEvent('mouseup', {}));
    expect(localStorage.getItem('ide.layout.agentW')).toBe('783');
    expect([$('#tree-panel').style.width, $('#agent-section').style.width]).toEqual(['260px', '783px']);
    expect(laidOut($, 1000)).toEqual(['206px', '621px']);
  });
});

describe('open file', () => {
  async function open(v, path) {
    await v.openFile(path);
    await settle();
  }

  it('opens a file in the editor and saves it with Ctrl+S', async () => {
    const { v, $ } = view();
    await open(v, '/p/a.js');
    const ed = editors[0];
    expect(ed.path).toBe('/p/a.js');
    expect($('#editor-title').textContent).toBe('a.js');
    expect($('#editor-monaco').hidden).toBe(false);
    expect($('#editor-empty').hidden).toBe(true);
    ed.type(' x');
    expect($('#editor-title').textContent).toBe('● a.js');
    await ed.save();
    expect(files['/p/a.js']).toBe('let a; x');
    expect(host.callsOf('write_file')[0].args.target).toEqual({ kind: 'local' });
    expect($('#editor-title').textContent).toBe('a.js');
  });

  it('asks before opening another file over unsaved edits and keeps them on refusal', async () => {
    const { v, $ } = view();
    await open(v, '/p/a.js');
    editors[0].type('!');
    const pending = v.openFile('/p/b.js');
    await settle();
    expect(document.querySelector('.modal-title').textContent).toBe('Fermer sans enregistrer ?');
    document.querySelector('[data-act="cancel"]').click();
    await pending;
    expect(editors[0].path).toBe('/p/a.js');
    expect($('#editor-title').textContent).toBe('● a.js');
    expect(host.callsOf('read_file')).toHaveLength(1);

    const again = v.openFile('/p/b.js');
    await settle();
    document.querySelector('[data-act="ok"]').click();
    await again;
    await settle();
    expect(editors[0].path).toBe('/p/b.js');
    expect($('#editor-title').textContent).toBe('b.js');
    expect(editors).toHaveLength(1); // one editor for the life of the view
  });

  it('the back button asks over unsaved edits before closing the project', async () => {
    const onClose = vi.fn();
    const { v, $ } = view({ kind: 'local' }, { onClose });
    await open(v, '/p/a.js');
    editors[0].type('!');
    $('#ws-back').click();
    await settle();
    document.querySelector('[data-act="cancel"]').click();
    await settle();
    expect(onClose).not.toHaveBeenCalled();
    $('#ws-back').click();
    await settle();
    document.querySelector('[data-act="ok"]').click();
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows an image as a picture fitted to the pane, never in the editor, and follows it on disk', async () => {
    vi.useFakeTimers();
    const images = { '/p/logo.PNG': 'data:image/png;base64,AAAA' };
    host.handlers.read_image = ({ path }) => {
      if (!(path in images)) throw 'Fichier non affichable (binaire ?)';
      return images[path];
    };
    const { v, $ } = view();
    await open(v, '/p/logo.PNG');
    const img = $('#editor-preview .image-view img');
    expect(img.getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(img.alt).toBe('logo.PNG');
    expect($('#editor-preview').hidden).toBe(false);
    expect($('#editor-monaco').hidden).toBe(true);
    expect($('#md-toggle').hidden).toBe(true);
    expect($('#editor-title').textContent).toBe('logo.PNG');
    expect(editors).toHaveLength(0);
    expect(host.callsOf('read_file')).toHaveLength(0);

    images['/p/logo.PNG'] = 'data:image/png;base64,BBBB';
    host.emit('fs:changed', {});
    await vi.advanceTimersByTimeAsync(FS_REFRESH_DELAY_MS);
    await settle();
    expect($('#editor-preview .image-view img').getAttribute('src')).toBe('data:image/png;base64,BBBB');
    expect(host.callsOf('write_file')).toHaveLength(0);
    vi.useRealTimers();
  });

  it('shows a read failure in the empty pane', async () => {
    const { v, $ } = view();
    await open(v, '/p/huge.bin');
    expect($('#editor-empty').hidden).toBe(false);
    expect($('#editor-empty').textContent).toBe('Fichier trop volumineux (> 2 Mo)');
    expect($('#editor-title').textContent).toBe('Aucun fichier ouvert');
    expect($('#editor-close').hidden).toBe(true);
  });

  it('a markdown file opens in preview and renders the text edited in source', async () => {
    const { v, $ } = view();
    await open(v, '/p/README.md');
    expect($('#md-toggle').hidden).toBe(false);
    expect($('#editor-preview').hidden).toBe(false);
    expect($('#editor-preview h1').textContent).toBe('Hello');
    $('[data-mode="source"]').click();
    await settle();
    expect($('#editor-monaco').hidden).toBe(false);
    editors[0].value = '# Changed';
    editors[0].change();
    $('[data-mode="preview"]').click();
    await settle();
    expect($('#editor-preview h1').textContent).toBe('Changed');
    expect($('#editor-title').textContent).toBe('● README.md');
  });

  it('closing a file with unsaved edits asks; a refusal keeps it', async () => {
    const { v, $ } = view();
    await open(v, '/p/a.js');
    editors[0].type('!');
    $('#editor-close').click();
    await settle();
    document.querySelector('[data-act="cancel"]').click();
    await settle();
    expect($('#editor-title').textContent).toBe('● a.js');
    $('#editor-close').click();
    await settle();
    document.querySelector('[data-act="ok"]').click();
    await settle();
    expect($('#editor-title').textContent).toBe('Aucun fichier ouvert');
    expect($('#editor-empty').hidden).toBe(false);
  });
});

describe('file changes on disk', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a burst of events gives one explorer refresh, 500 ms after the last', async () => {
    const { v } = view();
    await settle();
    const listings = () => host.callsOf('read_dir').length;
    const before = listings();
    for (let i = 0; i < 5; i++) {
      host.emit('fs:changed', null);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(listings()).toBe(before);
    await vi.advanceTimersByTimeAsync(FS_REFRESH_DELAY_MS);
    expect(listings()).toBe(before + 1);
    v.dispose();
    await settle();
    expect(host.listenerCount('fs:changed')).toBe(0);
  });

  it('dispose before the subscription is in place still ends it', async () => {
    const { v } = view();
    v.dispose();
    await settle();
    expect(host.listenerCount('fs:changed')).toBe(0);
    expect(panelsMade.term.dispose).toHaveBeenCalled();
    expect(document.getElementById('pane')).toBeNull();
  });

  it('activate watches the project folder with its target', () => {
    const { v } = view({ kind: 'wsl', distro: 'U' });
    v.activate();
    expect(host.callsOf('watch_workspace')[0].args).toEqual({ path: '/p', target: { kind: 'wsl', distro: 'U' } });
  });
});

describe('the open file and the disk', () => {
  const title = ($) => $('#editor-title').textContent;
  const question = () => document.querySelector('.modal-title')?.textContent ?? null;
  const answer = async (act) => {
    document.querySelector(`.modal [data-act="${act}"]`).click();
    await settle();
  };

  async function opened(path = '/p/a.js', deps = {}) {
    const made = view({ kind: 'local' }, {}, deps);
    await made.v.openFile(path);
    await settle();
    return { ...made, ed: editors[0] };
  }

  it('undoing back to the loaded or the saved text clears the unsaved mark', async () => {
    const { $, ed } = await opened();
    ed.type('!');
    expect(title($)).toBe('● a.js');
    ed.value = 'let a;';
    ed.change();
    expect(title($)).toBe('a.js');
    ed.type(' x');
    await ed.save();
    await settle();
    ed.type('y');
    expect(title($)).toBe('● a.js');
    ed.value = 'let a; x';
    ed.change();
    expect(title($)).toBe('a.js');
  });

  it.each([
    ['changed by another program', () => { files['/p/a.js'] = 'agent text'; }],
    ['deleted by another program', () => { delete files['/p/a.js']; }],
  ])('a save over a file %s asks; a refusal writes nothing, consent overwrites', async (_case, change) => {
    const { $, ed } = await opened();
    ed.type(' mine');
    change();
    const saving = ed.save();
    await settle();
    expect(question()).toBe('Fichier modifié sur le disque');
    expect(document.querySelector('.modal-msg').textContent).toContain('« a.js »');
    expect($('#editor-disk-changed').hidden).toBe(false);
    await answer('cancel');
    await saving;
    expect(host.callsOf('write_file')).toHaveLength(0);
    expect(title($)).toBe('● a.js');

    const again = ed.save();
    await settle();
    await answer('ok');
    await again;
    expect(files['/p/a.js']).toBe('let a; mine');
    expect(title($)).toBe('a.js');
    expect($('#editor-disk-changed').hidden).toBe(true);
  });

  it('a failed save says so and keeps the unsaved mark; the next save clears it', async () => {
    const { $, ed } = await opened();
    host.handlers.write_file = () => {
      throw 'No space left on device';
    };
    ed.type(' x');
    await ed.save();
    await settle();
    expect(question()).toBe("Échec de l'enregistrement");
    expect(document.querySelector('.modal-msg').textContent).toBe(
      "« a.js » n'a pas été enregistré : No space left on device",
    );
    expect(title($)).toBe('● a.js');
    expect(files['/p/a.js']).toBe('let a;');
    await answer('ok');
    expect(question()).toBeNull();

    host.handlers.write_file = ({ path, content }) => {
      files[path] = content;
      return null;
    };
    await ed.save();
    expect(files['/p/a.js']).toBe('let a; x');
    expect(title($)).toBe('a.js');
  });

  it('a save asks nothing when the disk holds the loaded text or already the same text', async () => {
    const { ed } = await opened();
    ed.type(' 1');
    await ed.save();
    files['/p/a.js'] = 'let a; 1 2';
    ed.type(' 2');
    await ed.save();
    await settle();
    expect(question()).toBeNull();
    expect(host.callsOf('write_file')).toHaveLength(2);
  });

  describe('after a change on disk', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    async function changedOnDisk(text) {
      files['/p/a.js'] = text;
      host.emit('fs:changed', null);
      await vi.advanceTimersByTimeAsync(FS_REFRESH_DELAY_MS);
      await settle();
    }

    it('a file without unsaved edits is reloaded in place, and the next save asks nothing', async () => {
      const { $, ed } = await opened();
      await changedOnDisk('let a = 2;');
      expect(ed.value).toBe('let a = 2;');
      expect(ed.reloads).toBe(1);
      expect(title($)).toBe('a.js');
      ed.type('!');
      await ed.save();
      await settle();
      expect(question()).toBeNull();
      expect(files['/p/a.js']).toBe('let a = 2;!');
    });

    it('a file with unsaved edits keeps them and is flagged until the disk holds the loaded text again', async () => {
      const { $, ed } = await opened();
      ed.type('!');
      await changedOnDisk('let a = 2;');
      expect(ed.value).toBe('let a;!');
      expect(ed.reloads).toBe(0);
      expect($('#editor-disk-changed').hidden).toBe(false);
      expect(title($)).toBe('● a.js');
      await changedOnDisk('let a;');
      expect($('#editor-disk-changed').hidden).toBe(true);
    });

    it('a markdown preview shows the new text', async () => {
      const { $ } = await opened('/p/README.md');
      files['/p/README.md'] = '# Again';
      host.emit('fs:changed', null);
      await vi.advanceTimersByTimeAsync(FS_REFRESH_DELAY_MS);
      await settle();
      expect($('#editor-preview h1').textContent).toBe('Again');
    });
  });

  describe('renames and deletes in the explorer', () => {
    let tree;
    const explorerDouble = {
      FileExplorer: (_host, options) => {
        tree = options;
        return { refresh() {}, newFile() {}, newFolder() {} };
      },
    };

    it.each([
      ['the file itself', '/p/a.js', '/p/b.ts', '/p/b.ts', 'b.ts'],
      ['a folder above it', '/p', '/q', '/q/a.js', 'a.js'],
    ])('renaming %s moves the next save to the new name', async (_case, from, to, savedAt, name) => {
      const { $, ed } = await opened('/p/a.js', explorerDouble);
      ed.type('!');
      files[savedAt] = 'let a;'; // the rename on disk
      delete files['/p/a.js'];
      tree.onRenamed(from, to);
      expect(title($)).toBe(`● ${name}`);
      expect(ed.path).toBe(savedAt);
      await ed.save();
      await settle();
      expect(question()).toBeNull();
      expect(files[savedAt]).toBe('let a;!');
      expect(files).not.toHaveProperty('/p/a.js');
    });

    it('renaming another file changes nothing; a markdown name shows the preview', async () => {
      const { $, ed } = await opened('/p/a.js', explorerDouble);
      tree.onRenamed('/p/a.j', '/p/z.js');
      expect(title($)).toBe('a.js');
      files['/p/notes.md'] = files['/p/a.js'];
      tree.onRenamed('/p/a.js', '/p/notes.md');
      await settle();
      expect(ed.path).toBe('/p/notes.md');
      expect($('#editor-preview').hidden).toBe(false);
      expect($('#md-toggle').hidden).toBe(false);
    });

    it('deleting the open file closes it; with unsaved edits it asks, and a refusal keeps them', async () => {
      const { $, ed } = await opened('/p/a.js', explorerDouble);
      tree.onTrashed('/p/b.js');
      await settle();
      expect(title($)).toBe('a.js');
      ed.type('!');
      delete files['/p/a.js'];
      tree.onTrashed('/p');
      await settle();
      expect(question()).toBe('Fermer sans enregistrer ?');
      await answer('cancel');
      expect(title($)).toBe('● a.js');
      expect($('#editor-disk-changed').hidden).toBe(false);
      tree.onTrashed('/p/a.js');
      await settle();
      await answer('ok');
      expect(title($)).toBe('Aucun fichier ouvert');
      await ed.save?.();
      expect(host.callsOf('write_file')).toHaveLength(0);
    });
  });
});
