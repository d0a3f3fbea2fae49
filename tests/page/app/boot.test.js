import { describe, it, expect, beforeEach, vi } from 'vitest';
import { createPage, RECOVERED_TEXT } from '../../../web/src/app/boot.js';
import { Window } from 'happy-dom';
import { installFakeHost, settle } from '../support/fake_host.js';
import { PAGE_EVENTS } from '../../../web/src/kit/events.js';

let host;
let shells;
let welcomes;

function fakeShell(el, { onEmpty }) {
  const shell = {
    el, onEmpty,
    openProject: vi.fn(),
    restore: vi.fn(),
    focusAgent: vi.fn(() => true),
    newAgent: vi.fn(() => true),
    closeProjectByPath: vi.fn(() => true),
    reorderProjects: vi.fn(),
    newTerminalInActive: vi.fn(),
    toggleTerminalInActive: vi.fn(),
    unsaved: false,
    hasUnsavedChanges: () => shell.unsaved,
    confirmQuit: vi.fn(async () => false),
    stopAgents: true,
    confirmStopAgents: vi.fn(async () => shell.stopAgents),
  };
  shells.push(shell);
  return shell;
}

function fakeMission() {
  let visible = false;
  const mc = {
    win: null,
    setVisible: vi.fn((v) => {
      if (v === visible) return;
      visible = v;
      mc.win.dispatchEvent(new mc.win.CustomEvent(PAGE_EVENTS.missionVisibility, { detail: v }));
    }),
    isVisible: () => visible,
  };
  return mc;
}

// Each test gets a fresh window so that the listeners of one page never see another's events.
function freshPage(deps = {}, url = 'app://localhost/index.html') {
  const win = new Window({ url });
  win.document.body.innerHTML = '<div id="app"></div>';
  win.__host = window.__host;
  const page = createPage(win.document, {
    makeShell: fakeShell,
    makeWelcome: (el, cbs) => welcomes.push({ el, cbs }),
    makeMissionControl: null,
    ...deps,
  });
  return { page, win, doc: win.document };
}

const keydown = (win, init) => {
  const e = new win.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  win.document.body.dispatchEvent(e);
  return e;
};

beforeEach(() => {
  shells = [];
  welcomes = [];
  host = installFakeHost({
    pty_kill_all: () => null,
    list_open_projects: () => ({ items: [], active: 0 }),
    mc_list_queue: () => ({ items: [], kill_switch: false }),
    get_settings: () => ({ schema_version: 1, providers: {}, mc: { hotkey: '' } }),
  });
});

describe('boot', () => {
  it('kills old terminals first, builds the top bar, and shows the welcome screen for no projects', async () => {
    const { page, doc } = freshPage();
    await page.boot();
    expect(host.calls[0].cmd).toBe('pty_kill_all');
    const bar = doc.querySelector('header.mc-topbar');
    expect(bar.nextElementSibling.id).toBe('app');
    expect([...bar.querySelectorAll('.mc-nav-btn')].map((b) => b.textContent)).toEqual([
      '🛰Mission Control', '⌨IDE', '💻Terminal',
    ]);
    expect(bar.querySelector('.nav-ide').classList.contains('active')).toBe(true);
    expect(doc.getElementById('mc-kill-ind').hidden).toBe(true);
    expect(welcomes).toHaveLength(1);
    expect(shells).toHaveLength(0);
    expect(doc.getElementById('app').style.display).toBe(''); // no mission control yet: IDE stays
  });

  it('draws the top bar while the kill of old terminals is pending, and restores projects only after it', async () => {
    let answer;
    host.handlers.pty_kill_all = () => new Promise((r) => { answer = r; });
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }], active: 0 });
    const { page, doc } = freshPage();
    const booted = page.boot();
    await settle();
    expect(doc.querySelector('header.mc-topbar')).not.toBeNull();
    expect(host.calls[0].cmd).toBe('pty_kill_all');
    expect(host.callsOf('list_open_projects')).toHaveLength(0);
    expect(shells).toHaveLength(0);
    answer(null);
    await booted;
    expect(shells).toHaveLength(1);
  });

  it('restores saved projects even when the kill of old terminals fails', async () => {
    host.handlers.pty_kill_all = () => { throw 'boom'; };
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }, { path: '/b' }], active: 1 });
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = freshPage();
    await page.boot();
    expect(err).toHaveBeenCalledWith('ptyKillAll', 'boom');
    expect(shells).toHaveLength(1);
    expect(shells[0].restore).toHaveBeenCalledWith([{ path: '/a' }, { path: '/b' }], 1);
    expect(welcomes).toHaveLength(0);
    err.mockRestore();
  });

  it('a failed listing logs and shows the welcome screen; skipping it creates an empty shell', async () => {
    host.handlers.list_open_projects = () => { throw 'nope'; };
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = freshPage();
    await page.boot();
    expect(err).toHaveBeenCalledWith('listOpenProjects', 'nope');
    welcomes[0].cbs.onSkip();
    expect(shells).toHaveLength(1);
    welcomes[0].cbs.onOpenWorkspace('/x', { kind: 'local' });
    expect(shells).toHaveLength(1);
    expect(shells[0].openProject).toHaveBeenCalledWith('/x', { kind: 'local' });
    shells[0].onEmpty();
    expect(welcomes).toHaveLength(2);
    err.mockRestore();
  });

  it('shows mission control last when it exists and hides the IDE half', async () => {
    const mc = fakeMission();
    const { page, doc } = freshPage({ makeMissionControl: (body) => { mc.win = body.ownerDocument.defaultView; return mc; } });
    await page.boot();
    expect(mc.setVisible).toHaveBeenLastCalledWith(true);
    expect(doc.getElementById('app').style.display).toBe('none');
    expect(doc.querySelector('.nav-mc').classList.contains('active')).toBe(true);
    doc.querySelector('.nav-ide').click();
    expect(doc.getElementById('app').style.display).toBe('');
    expect(doc.querySelector('.nav-ide').classList.contains('active')).toBe(true);
    expect(doc.querySelector('.nav-term').classList.contains('active')).toBe(false);
  });

  // The host loads the page again after its web process ended, marked: once booted, the page
  // says what was lost, once, and a later load is no recovery.
  it.each([
    ['after its web process ended', 'app://localhost/index.html#recovered', true],
    ['as usual', 'app://localhost/index.html', false],
    ['with another fragment', 'app://localhost/index.html#other', false],
  ])('a page loaded %s tells the user only then', async (_case, url, told) => {
    for (const o of document.querySelectorAll('.modal-overlay')) o.remove();
    const { page, win } = freshPage({}, url);
    await page.boot();
    const title = document.querySelector('.modal-title')?.textContent ?? null;
    expect(title).toBe(told ? 'Page rechargée' : null);
    if (told) {
      expect(document.querySelector('.modal-msg').textContent).toBe(RECOVERED_TEXT);
      expect(win.location.href).toBe('app://localhost/index.html');
      document.querySelector('.modal [data-act="ok"]').click();
    }
    expect(shells.length + welcomes.length).toBe(1);
  });

  // The views it is not given come from their own modules, asked only once a frame with the top
  // bar is due, and in use before the listing is answered.
  it.each([
    ['no projects: the welcome screen', () => ({ items: [], active: 0 }), (doc) => doc.querySelector('#app .welcome-logo')],
    ['a failed listing: the welcome screen', () => { throw 'nope'; }, (doc) => doc.querySelector('#app .welcome-logo')],
  ])('loads its own views after the top bar has painted (%s)', async (_, listing, shown) => {
    host.handlers.list_open_projects = listing;
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page, doc, win } = freshPage({ makeWelcome: undefined });
    const frames = [];
    const requestFrame = win.requestAnimationFrame.bind(win);
    win.requestAnimationFrame = (cb) =>
      requestFrame((t) => {
        frames.push(Boolean(doc.querySelector('header.mc-topbar')) && !shown(doc));
        cb(t);
      });
    await page.boot();
    await settle();
    expect(frames).toEqual([true]);
    expect(shown(doc)).not.toBeNull();
    expect(welcomes).toHaveLength(0);
    expect(shells).toHaveLength(0);
    err.mockRestore();
  });
});

describe('keys, kill switch and window events', () => {
  it('the kill-switch indicator follows the queue snapshots', async () => {
    const { page, doc } = freshPage();
    await page.boot();
    await settle();
    host.emit('mc:queue', { items: [], kill_switch: true });
    expect(doc.getElementById('mc-kill-ind').hidden).toBe(false);
    host.emit('mc:queue', { items: [], kill_switch: false });
    expect(doc.getElementById('mc-kill-ind').hidden).toBe(true);
  });

  it('the hotkey from the settings and from the hotkey page event toggles mission control', async () => {
    host.handlers.get_settings = () => ({ mc: { hotkey: 'alt+shift+k' } });
    const mc = fakeMission();
    const { page, win } = freshPage({ makeMissionControl: (body) => { mc.win = body.ownerDocument.defaultView; return mc; } });
    await page.boot();
    await settle();
    expect(mc.isVisible()).toBe(true);
    expect(keydown(win, { ctrlKey: true, key: 'm' }).defaultPrevented).toBe(false);
    expect(keydown(win, { altKey: true, shiftKey: true, key: 'K' }).defaultPrevented).toBe(true);
    expect(mc.isVisible()).toBe(false);
    win.dispatchEvent(new win.CustomEvent(PAGE_EVENTS.hotkeyChanged, { detail: 'ctrl+j' }));
    keydown(win, { ctrlKey: true, key: 'j' });
    expect(mc.isVisible()).toBe(true);
    // Without a text the hotkey stays: a bare "m" would take every "m" typed in the page.
    for (const detail of [undefined, null, '', '  ', 5]) {
      win.dispatchEvent(new win.CustomEvent(PAGE_EVENTS.hotkeyChanged, { detail }));
      expect(keydown(win, { key: 'm' }).defaultPrevented).toBe(false);
    }
    keydown(win, { ctrlKey: true, key: 'j' });
    expect(mc.isVisible()).toBe(false);
  });

  it('Ctrl+Shift+5 hides mission control and opens a terminal in the active project', async () => {
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }], active: 0 });
    const mc = fakeMission();
    const { page, win } = freshPage({ makeMissionControl: (body) => { mc.win = body.ownerDocument.defaultView; return mc; } });
    await page.boot();
    const e = keydown(win, { ctrlKey: true, shiftKey: true, code: 'Digit5', key: '%' });
    expect(e.defaultPrevented).toBe(true);
    expect(mc.isVisible()).toBe(false);
    expect(shells[0].newTerminalInActive).toHaveBeenCalledTimes(1);
    keydown(win, { ctrlKey: true, shiftKey: true, altKey: true, code: 'Digit5' });
    expect(shells[0].newTerminalInActive).toHaveBeenCalledTimes(1);
  });

  it('side mouse buttons never navigate', async () => {
    const mc = fakeMission();
    const { page, win } = freshPage({ makeMissionControl: (body) => { mc.win = body.ownerDocument.defaultView; return mc; } });
    await page.boot();
    mc.setVisible(false);
    for (const type of ['mousedown', 'mouseup']) {
      const e = new win.MouseEvent(type, { button: 3, bubbles: true, cancelable: true });
      win.document.body.dispatchEvent(e);
      expect(e.defaultPrevented).toBe(true);
    }
    expect(mc.isVisible()).toBe(true);
    win.document.body.dispatchEvent(new win.MouseEvent('mouseup', { button: 4, bubbles: true, cancelable: true }));
    expect(mc.isVisible()).toBe(false);
  });

  it('routes mission control\'s page events to the shell and answers project changes', async () => {
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }], active: 0 });
    const { page, win } = freshPage();
    const changed = vi.fn();
    win.addEventListener(PAGE_EVENTS.projectsChanged, changed);
    await page.boot();
    const send = (name, detail) => win.dispatchEvent(new win.CustomEvent(name, { detail }));
    send(PAGE_EVENTS.focusAgent, { id: 's1', project: '/a' });
    send(PAGE_EVENTS.newAgent, { project: '/a', provider: 'claude', prompt: 'go', submit: true });
    send(PAGE_EVENTS.openProject, { path: '/b', target: { kind: 'wsl', distro: 'U' } });
    send(PAGE_EVENTS.closeProject, { project: '/a' });
    send(PAGE_EVENTS.reorderProjects, { order: ['/b'] });
    const s = shells[0];
    expect(s.focusAgent).toHaveBeenCalledWith('/a', 's1');
    expect(s.newAgent).toHaveBeenCalledWith('/a', 'claude', 'go', true);
    expect(s.openProject).toHaveBeenCalledWith('/b', { kind: 'wsl', distro: 'U' });
    expect(s.closeProjectByPath).toHaveBeenCalledWith('/a');
    expect(s.reorderProjects).toHaveBeenCalledWith(['/b']);
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it('a close of the window goes on at once without unsaved edits; with them the IDE half shows and asks', async () => {
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }], active: 0 });
    const mc = fakeMission();
    const { page } = freshPage({ makeMissionControl: (body) => { mc.win = body.ownerDocument.defaultView; return mc; } });
    expect(window.__closeGuard).toBe(page.confirmClose);
    expect(await window.__closeGuard()).toBe(true); // no shell yet
    await page.boot();
    expect(await window.__closeGuard()).toBe(true);
    expect(shells[0].confirmQuit).not.toHaveBeenCalled();
    shells[0].unsaved = true;
    expect(mc.isVisible()).toBe(true);
    expect(await window.__closeGuard()).toBe(false); // the shell's question was refused
    expect(shells[0].confirmQuit).toHaveBeenCalledTimes(1);
    expect(mc.isVisible()).toBe(false);
  });

  it('then asks about agents in the middle of a turn, once the unsaved edits are settled', async () => {
    host.handlers.list_open_projects = () => ({ items: [{ path: '/a' }], active: 0 });
    const { page } = freshPage();
    await page.boot();
    const s = shells[0];
    s.stopAgents = false;
    expect(await page.confirmClose()).toBe(false);
    s.unsaved = true;
    expect(await page.confirmClose()).toBe(false); // the edits' question was refused: no second one
    expect(s.confirmStopAgents).toHaveBeenCalledTimes(1);
    s.confirmQuit.mockImplementation(async () => true);
    s.stopAgents = true;
    expect(await page.confirmClose()).toBe(true);
    expect(s.confirmStopAgents).toHaveBeenCalledTimes(2);
  });

  it('events that need a shell do nothing while the welcome screen is shown', async () => {
    const { page, win } = freshPage();
    await page.boot();
    const send = (name, detail) => win.dispatchEvent(new win.CustomEvent(name, { detail }));
    send(PAGE_EVENTS.focusAgent, { id: 's1', project: '/a' });
    send(PAGE_EVENTS.closeProject, { project: '/a' });
    expect(shells).toHaveLength(0);
    send(PAGE_EVENTS.openProject, { path: '/n', target: { kind: 'local' } });
    expect(shells).toHaveLength(1);
  });
});
