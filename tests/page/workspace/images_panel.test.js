import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { ImagesPanel, shotTimeText } from '../../../web/src/workspace/images_panel.js';
import { installFakeHost, settle } from '../support/fake_host.js';

// Visibility watching under test control: every observer created, what it watches, and a way to
// bring an element into view.
class FakeObserver {
  static all = [];
  constructor(callback, options) {
    this.callback = callback;
    this.options = options;
    this.watched = new Set();
    this.disconnected = false;
    FakeObserver.all.push(this);
  }
  observe(el) {
    this.watched.add(el);
  }
  unobserve(el) {
    this.watched.delete(el);
  }
  disconnect() {
    this.disconnected = true;
    this.watched.clear();
  }
  show(...els) {
    const entries = els.filter((el) => this.watched.has(el)).map((target) => ({ target, isIntersecting: true }));
    if (entries.length) this.callback(entries, this);
  }
  static last() {
    return FakeObserver.all[FakeObserver.all.length - 1];
  }
}

const shotA = { path: '/cfg/shots/shot-2.png', name: 'shot-2.png', modified: 1700000000000, size: 10 };
const shotB = { path: '/cfg/shots/shot-1.png', name: 'shot-1.png', modified: 0, size: 20 };

let host;
let shots;
let panelHost;
let errors;
let made;  // every panel of a test, disposed after it so that no window listener outlives it

beforeEach(() => {
  shots = [];
  FakeObserver.all = [];
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  host = installFakeHost({
    list_shots: () => shots.slice(),
    shot_thumbnail: ({ path }) => `data:image/png;base64,${btoa(path)}`,
    delete_shot: ({ path }) => {
      shots = shots.filter((s) => s.path !== path);
      return null;
    },
    clear_shots: () => {
      const n = shots.length;
      shots = [];
      return n;
    },
  });
  document.body.innerHTML = '';
  panelHost = document.createElement('div');
  panelHost.className = 'images-panel';
  document.body.appendChild(panelHost);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  made = [];
});

afterEach(() => {
  for (const panel of made) panel.dispose();
  vi.unstubAllGlobals();
  errors.mockRestore();
});

function panelIn(el, options = {}) {
  const panel = ImagesPanel(el, options);
  made.push(panel);
  return panel;
}
async function makePanel(options = {}) {
  const panel = panelIn(panelHost, options);
  await settle();
  return panel;
}
const $ = (sel) => panelHost.querySelector(sel);
const $$ = (sel) => [...panelHost.querySelectorAll(sel)];
const listCalls = () => host.callsOf('list_shots').length;

describe('ImagesPanel rendering', () => {
  it('draws the head and grid, then shows an empty folder', async () => {
    await makePanel();
    const head = $('.panel-head');
    expect([...head.children].map((c) => c.id || c.className || c.textContent)).toEqual([
      'Images', 'images-count', 'ws-spacer', 'images-refresh', 'images-clear',
    ]);
    expect($('#images-refresh').textContent).toBe('⟳');
    expect($('#images-refresh').title).toBe('Rafraîchir');
    expect($('#images-clear').className).toBe('hbtn images-clear-btn');
    expect($('#images-clear').textContent).toBe('Effacer tout');
    expect($('#images-clear').title).toBe('Effacer toutes les captures');
    expect(listCalls()).toBe(1);
    expect($('#images-grid .images-empty.muted').textContent).toBe('Aucune capture.');
    expect($('#images-count').textContent).toBe('');
  });

  it('shows one item per shot in the order given, with escaped text', async () => {
    const odd = { path: '/cfg/shots/a"<b>&.png', name: 'a"<b>&.png', modified: 5, size: 1 };
    shots = [shotA, shotB, odd];
    await makePanel();
    const items = $$('.images-item');
    expect(items.map((i) => i.dataset.path)).toEqual([shotA.path, shotB.path, odd.path]);
    expect($('#images-count').textContent).toBe('3');
    expect(items[0].title).toBe(`shot-2.png — ${shotTimeText(shotA.modified)}`);
    expect(items[0].querySelector('.images-time').textContent).toBe(shotTimeText(shotA.modified));
    expect(shotTimeText(shotA.modified)).not.toBe('');
    expect(items[1].title).toBe('shot-1.png — ');
    expect(items[1].querySelector('.images-time').textContent).toBe('');
    const img = items[2].querySelector('img.images-thumb');
    expect(img.dataset.path).toBe(odd.path);
    expect(img.alt).toBe(odd.name);
    expect(img.getAttribute('src')).toBeNull();
    expect(items[2].querySelector('b')).toBeNull();  // the name stayed text
    const del = items[2].querySelector('.images-del');
    expect(del.hasAttribute('data-del')).toBe(true);
    expect(del.textContent).toBe('✕');
    expect(del.title).toBe('Supprimer cette image');
  });

  it('writes a failed load into the grid and keeps the count', async () => {
    shots = [shotA];
    const panel = await makePanel();
    host.handlers.list_shots = () => {
      throw 'dossier illisible';
    };
    await panel.refresh();
    expect($('#images-grid').textContent).toBe('Erreur : dossier illisible');
    expect($('.images-empty').classList.contains('muted')).toBe(true);
    expect($('#images-count').textContent).toBe('1');
    expect(errors).toHaveBeenCalledWith('listShots', 'dossier illisible');
  });
});

describe('ImagesPanel thumbnails', () => {
  it('asks for a thumbnail only once it comes near the view, and once', async () => {
    shots = [shotA, shotB];
    await makePanel();
    const observer = FakeObserver.last();
    expect(observer.options).toEqual({ root: $('#images-grid'), rootMargin: '200px' });
    const [imgA, imgB] = $$('.images-thumb');
    expect([...observer.watched]).toEqual([imgA, imgB]);
    expect(host.callsOf('shot_thumbnail')).toHaveLength(0);

    observer.show(imgB);
    await settle();
    expect(host.callsOf('shot_thumbnail').map((c) => c.args)).toEqual([{ path: shotB.path }]);
    expect(imgB.getAttribute('src')).toBe(`data:image/png;base64,${btoa(shotB.path)}`);
    expect(imgA.getAttribute('src')).toBeNull();

    observer.show(imgB);  // no longer watched
    observer.callback([{ target: imgA, isIntersecting: false }], observer);
    await settle();
    expect(host.callsOf('shot_thumbnail')).toHaveLength(1);
  });

  it('leaves the image empty when its file is gone', async () => {
    shots = [shotA];
    host.handlers.shot_thumbnail = () => {
      throw 'No such file or directory';
    };
    await makePanel();
    const img = $('.images-thumb');
    FakeObserver.last().show(img);
    await settle();
    expect(img.getAttribute('src')).toBeNull();
    expect(errors).toHaveBeenCalledWith('shotThumbnail', 'No such file or directory');
  });

  it('stops watching the old grid when it draws a new one', async () => {
    shots = [shotA];
    const panel = await makePanel();
    const first = FakeObserver.last();
    await panel.refresh();
    expect(first.disconnected).toBe(true);
    expect(FakeObserver.all).toHaveLength(2);
    shots = [];
    await panel.refresh();
    expect(FakeObserver.all[1].disconnected).toBe(true);
    expect(FakeObserver.all).toHaveLength(2);  // nothing to watch in an empty grid
  });
});

describe('ImagesPanel clicks', () => {
  it('hands the path of a clicked shot to the agent, from the picture or the date', async () => {
    shots = [shotA, shotB];
    const onInsert = vi.fn();
    await makePanel({ onInsert });
    $$('.images-thumb')[1].click();
    $$('.images-time')[0].click();
    $$('.images-item')[1].click();
    expect(onInsert.mock.calls).toEqual([[shotB.path], [shotA.path], [shotB.path]]);
    $('#images-grid').click();  // outside any item
    expect(onInsert).toHaveBeenCalledTimes(3);
  });

  it('deletes with the cross only, then loads again', async () => {
    shots = [shotA, shotB];
    const onInsert = vi.fn();
    await makePanel({ onInsert });
    const outer = vi.fn();
    panelHost.addEventListener('click', outer);
    $$('.images-del')[0].click();
    await settle();
    expect(onInsert).not.toHaveBeenCalled();
    expect(outer).not.toHaveBeenCalled();
    expect(host.callsOf('delete_shot').map((c) => c.args)).toEqual([{ path: shotA.path }]);
    expect(listCalls()).toBe(2);
    expect($$('.images-item').map((i) => i.dataset.path)).toEqual([shotB.path]);

    $$('.images-del')[0].click();
    await settle();
    expect($('.images-empty').textContent).toBe('Aucune capture.');
    expect($('#images-count').textContent).toBe('');
  });

  it('keeps the grid when a deletion fails', async () => {
    shots = [shotA];
    host.handlers.delete_shot = () => {
      throw 'chemin hors du dossier des captures';
    };
    await makePanel();
    $('.images-del').click();
    await settle();
    expect(errors).toHaveBeenCalledWith('deleteShot', 'chemin hors du dossier des captures');
    expect(listCalls()).toBe(1);
    expect($$('.images-item')).toHaveLength(1);
  });

  it('reloads on the refresh button', async () => {
    await makePanel();
    $('#images-refresh').click();
    await settle();
    expect(listCalls()).toBe(2);
  });
});

describe('ImagesPanel clearing', () => {
  const dialog = () => document.querySelector('.modal-overlay');

  it('asks first and does nothing when declined', async () => {
    shots = [shotA];
    await makePanel();
    $('#images-clear').click();
    await settle();
    expect(dialog().querySelector('.modal-title').textContent).toBe('Tout effacer ?');
    expect(dialog().querySelector('.modal-msg').textContent).toBe(
      'Supprimer définitivement toutes les captures accumulées.',
    );
    const ok = dialog().querySelector('[data-act="ok"]');
    expect(ok.textContent).toBe('Tout effacer');
    expect(ok.className).toBe('btn btn-danger');
    dialog().querySelector('[data-act="cancel"]').click();
    await settle();
    expect(host.callsOf('clear_shots')).toHaveLength(0);
    expect(listCalls()).toBe(1);
  });

  it('clears and loads again when confirmed, also after a failure', async () => {
    shots = [shotA, shotB];
    await makePanel();
    $('#images-clear').click();
    await settle();
    dialog().querySelector('[data-act="ok"]').click();
    await settle();
    expect(host.callsOf('clear_shots')).toHaveLength(1);
    expect(listCalls()).toBe(2);
    expect($('.images-empty').textContent).toBe('Aucune capture.');

    host.handlers.clear_shots = () => {
      throw 'occupé';
    };
    $('#images-clear').click();
    await settle();
    dialog().querySelector('[data-act="ok"]').click();
    await settle();
    expect(errors).toHaveBeenCalledWith('clearShots', 'occupé');
    expect(listCalls()).toBe(3);
  });
});

describe('ImagesPanel events and lifetime', () => {
  it('reloads once on the core event, which is never heard again on the window', async () => {
    await makePanel();
    expect(host.listenerCount('ide:shots-changed')).toBe(1);
    host.emit('ide:shots-changed', null);
    await settle();
    expect(listCalls()).toBe(2);
    window.dispatchEvent(new CustomEvent('ide:shots-changed'));
    await settle();
    expect(listCalls()).toBe(2);
  });

  it('hears nothing more once disposed', async () => {
    shots = [shotA];
    const panel = await makePanel();
    const observer = FakeObserver.last();
    panel.dispose();
    await settle();
    expect(observer.disconnected).toBe(true);
    expect(host.listenerCount('ide:shots-changed')).toBe(0);
    expect(host.callsOf('plugin:event|unlisten')).toHaveLength(1);
    host.emit('ide:shots-changed', null);
    window.dispatchEvent(new CustomEvent('ide:shots-changed'));
    await settle();
    expect(listCalls()).toBe(1);
  });

  it('ends a subscription that is established only after dispose', async () => {
    const panel = panelIn(panelHost);
    panel.dispose();  // the listen call has not answered yet
    await settle();
    expect(host.listenerCount('ide:shots-changed')).toBe(0);
  });

  it('panels of two projects keep to their own hosts', async () => {
    shots = [shotA];
    const other = document.createElement('div');
    document.body.appendChild(other);
    await makePanel();
    panelIn(other);
    await settle();
    shots = [];
    host.emit('ide:shots-changed', null);
    await settle();
    expect(panelHost.querySelector('.images-empty').textContent).toBe('Aucune capture.');
    expect(other.querySelector('.images-empty').textContent).toBe('Aucune capture.');
    expect(panelHost.querySelectorAll('#images-grid')).toHaveLength(1);
  });
});
