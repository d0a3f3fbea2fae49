import { describe, it, expect, beforeEach, vi } from 'vitest';
import { AppShell } from '../../../web/src/app/shell.js';
import { installFakeHost, settle } from '../support/fake_host.js';

let host;
let made;

// A workspace view double that records what the shell asks of it.
function fakeView(pane, { path, target, ...callbacks }) {
  const view = {
    path, target, el: pane, callbacks, log: [],
    unsaved: false,
    agents: [],
    activate() { view.log.push('activate'); },
    deactivate() { view.log.push('deactivate'); },
    focusAgent: vi.fn((id) => id === 'known'),
    newSession: vi.fn(),
    newTerminal: vi.fn(),
    toggleTerminal: vi.fn(),
    dispose: vi.fn(() => pane.remove()),
    confirmDiscard: vi.fn(async () => view.agrees ?? !view.unsaved),
    hasUnsavedChanges: () => view.unsaved,
    liveAgentIds: () => view.agents,
  };
  made.push(view);
  return view;
}

function newShell(onEmpty = vi.fn()) {
  document.body.innerHTML = '<div id="app"></div>';
  const shell = AppShell(document.getElementById('app'), { onEmpty }, { createView: fakeView });
  return { shell, onEmpty };
}

const saves = () => host.callsOf('save_open_projects').map((c) => c.args.open);
const lastSave = () => saves().at(-1);
const rail = () => [...document.querySelectorAll('.rail-item')];
const W = (distro) => ({ kind: 'wsl', distro });
const L = { kind: 'local' };

beforeEach(() => {
  made = [];
  host = installFakeHost({ save_open_projects: () => null, unwatch_workspace: () => null });
});

describe('opening projects', () => {
  it('treats only equal paths (a trailing "/" aside) under the same target as one project', () => {
    const { shell } = newShell();
    shell.openProject('/home/me/proj');
    shell.openProject('/home/me/proj/');
    expect(shell.views).toHaveLength(1);
    shell.openProject('/home/me/Proj'); // letter case matters on Linux
    shell.openProject('/home/me/proj', W('Ubuntu'));
    shell.openProject('/home/me/proj', W('Debian'));
    shell.openProject('/home/me/proj', W('Ubuntu'));
    expect(shell.views.map((v) => [v.path, v.target])).toEqual([
      ['/home/me/proj', L], ['/home/me/Proj', L], ['/home/me/proj', W('Ubuntu')],
      ['/home/me/proj', W('Debian')],
    ]);
    expect(shell.activeIndex).toBe(2);
    expect(lastSave()).toEqual({
      items: shell.views.map((v) => ({ path: v.path, target: v.target })),
      active: 2,
    });
  });

  it('shows only the active pane and moves the activation between views', () => {
    const { shell } = newShell();
    shell.openProject('/a');
    shell.openProject('/b');
    expect(made[0].log).toEqual(['activate', 'deactivate']);
    expect(made.map((v) => v.el.hidden)).toEqual([true, false]);
    rail()[0].click();
    expect(made.map((v) => v.el.hidden)).toEqual([false, true]);
    expect(rail()[0].classList.contains('active')).toBe(true);
    const count = saves().length;
    rail()[0].click(); // already active: nothing at all
    expect(saves()).toHaveLength(count);
  });

  it('draws badges, penguin marks and titles escaped', () => {
    const { shell } = newShell();
    shell.openProject('/src/ab/');
    shell.openProject('/src/<img src=x onerror=alert(1)>');
    shell.openProject('/home/me/projet', W('Ubuntu'));
    const items = rail();
    expect(items.map((i) => i.querySelector('.rail-badge').textContent)).toEqual(['AB', '<IM', 'PRO']);
    expect(document.querySelector('.rail-list img')).toBeNull();
    expect(items[0].title).toBe('ab — /src/ab/');
    expect(items[2].title).toBe('projet — /home/me/projet (WSL : Ubuntu)');
    expect(items.map((i) => Boolean(i.querySelector('.rail-wsl')))).toEqual([false, false, true]);
  });
});

describe('closing projects', () => {
  function three() {
    const ctx = newShell();
    for (const p of ['/a', '/b', '/c']) ctx.shell.openProject(p);
    return ctx;
  }

  it.each([
    ['the active one in the middle', 1, 1, '/b', ['/a', '/c'], '/c'],
    ['the active last one', 2, 2, '/c', ['/a', '/b'], '/b'],
    ['one before the active one', 2, 0, '/a', ['/b', '/c'], '/c'],
    ['one after the active one', 0, 2, '/c', ['/a', '/b'], '/a'],
  ])('closing %s', (_n, activeIdx, closeIdx, closed, left, nowActive) => {
    const { shell } = three();
    rail()[activeIdx].click();
    shell.closeProjectByPath(closed);
    expect(shell.views.map((v) => v.path)).toEqual(left);
    expect(shell.views[shell.activeIndex].path).toBe(nowActive);
    expect(made[closeIdx].dispose).toHaveBeenCalled();
    expect(lastSave()).toEqual({
      items: left.map((path) => ({ path, target: L })),
      active: left.indexOf(nowActive),
    });
  });

  it('closing the only project saves an empty list, stops the watcher and calls onEmpty', () => {
    const { shell, onEmpty } = newShell();
    shell.openProject('/a');
    expect(shell.closeProjectByPath('/a/')).toBe(true);
    expect(lastSave()).toEqual({ items: [], active: 0 });
    expect(host.callsOf('unwatch_workspace')).toHaveLength(1);
    expect(onEmpty).toHaveBeenCalledTimes(1);
    expect(shell.hasActiveProject()).toBe(false);
  });

  it('the rail cross asks a view with unsaved edits and keeps it on refusal', async () => {
    const { shell } = three();
    made[0].unsaved = true;
    document.querySelector('.rail-close[data-close="0"]').click();
    await settle();
    expect(made[0].confirmDiscard).toHaveBeenCalled();
    expect(shell.views).toHaveLength(3);
    made[0].unsaved = false;
    document.querySelector('.rail-close[data-close="0"]').click();
    await settle();
    expect(shell.views.map((v) => v.path)).toEqual(['/b', '/c']);
    expect(shell.views[shell.activeIndex].path).toBe('/c'); // a close click does not activate
  });

  it('closing by path asks a view with unsaved edits, as the rail cross does', async () => {
    const { shell } = three();
    made[1].unsaved = true;
    made[1].agrees = false;
    await expect(shell.closeProjectByPath('/b')).resolves.toBe(false);
    expect(made[1].confirmDiscard).toHaveBeenCalledTimes(1);
    expect(shell.views.map((v) => v.path)).toEqual(['/a', '/b', '/c']);
    made[1].agrees = true;
    await expect(shell.closeProjectByPath('/b')).resolves.toBe(true);
    expect(shell.views.map((v) => v.path)).toEqual(['/a', '/c']);
  });

  it('a view closing itself goes through onClose', () => {
    const { shell } = three();
    made[1].callbacks.onClose();
    expect(shell.views.map((v) => v.path)).toEqual(['/a', '/c']);
  });

  // How each of the user's closes reaches the shell: the rail's cross, the wall's cross (by path)
  // and the view's back button (which asked about unsaved edits itself).
  const closes = {
    rail: (shell, i) => document.querySelector(`.rail-close[data-close="${i}"]`).click(),
    wall: (shell, i) => shell.closeProjectByPath(shell.views[i].path),
    back: (shell, i) => shell.views[i].callbacks.onClose(),
  };
  const question = () => [document.querySelector('.modal-title')?.textContent, document.querySelector('.modal-msg')?.textContent];
  const answer = (act) => document.querySelector(`.modal [data-act="${act}"]`).click();

  describe.each(Object.keys(closes))('closing a project with agents by the %s', (how) => {
    it.each([
      ['one working', [['a1', 'working'], ['a2', 'idle']], 'Un agent travaille ou attend une confirmation : ' +
        "fermer le projet l'arrête et perd son tour en cours."],
      ['two in a turn', [['a1', 'waiting_confirmation'], ['a2', 'waiting_input']], '2 agents travaillent ou attendent une ' +
        'confirmation : fermer le projet les arrête et perd leur tour en cours.'],
    ])('with %s asks; refused nothing closes, agreed it closes', async (_n, records, message) => {
      const { shell } = three();
      made[1].agents = records.map(([id]) => id);
      // Another project's agent in a turn is not this project's to end.
      host.handlers.mc_list_agents = () => [...records.map(([id, state]) => ({ id, state })), { id: 'other', state: 'working' }];
      closes[how](shell, 1);
      await settle();
      expect(question()).toEqual(['Fermer le projet b ?', message]);
      answer('cancel');
      await settle();
      expect(shell.views.map((v) => v.path)).toEqual(['/a', '/b', '/c']);
      expect(made[1].dispose).not.toHaveBeenCalled();
      closes[how](shell, 1);
      await settle();
      answer('ok');
      await settle();
      expect(shell.views.map((v) => v.path)).toEqual(['/a', '/c']);
      expect(made[1].dispose).toHaveBeenCalledTimes(1);
    });

    it('with idle agents only closes without a question', async () => {
      const { shell } = three();
      made[1].agents = ['a1'];
      host.handlers.mc_list_agents = () => [{ id: 'a1', state: 'idle' }, { id: 'other', state: 'working' }];
      closes[how](shell, 1);
      await settle();
      expect(document.querySelector('.modal')).toBeNull();
      expect(shell.views.map((v) => v.path)).toEqual(['/a', '/c']);
    });
  });

  it.each([
    ['the edits refused', false, 'cancel', 1, true],
    ['the agents refused', true, 'cancel', 2, true],
    ['both agreed', true, 'ok', 2, false],
  ])('unsaved edits and a working agent ask both, edits first: %s', async (_n, agrees, onAgents, asked, kept) => {
    const { shell } = three();
    made[1].unsaved = true;
    made[1].agrees = agrees;
    made[1].agents = ['a1'];
    host.handlers.mc_list_agents = () => [{ id: 'a1', state: 'working' }];
    const closing = shell.closeProjectByPath('/b');
    await settle();
    expect(made[1].confirmDiscard).toHaveBeenCalledTimes(1);
    if (asked === 2) {
      expect(question()[0]).toBe('Fermer le projet b ?');
      answer(onAgents);
    } else {
      expect(document.querySelector('.modal')).toBeNull();
    }
    expect(await closing).toBe(!kept);
    expect(shell.views.some((v) => v.path === '/b')).toBe(kept);
  });

  it('paths that are not open change nothing', () => {
    const { shell } = three();
    const before = saves().length;
    expect(shell.closeProjectByPath('/A')).toBe(false);
    expect(shell.focusAgent('/zz', 'known')).toBe(false);
    expect(shell.newAgent('/zz', 'claude', '', false)).toBe(false);
    expect(saves()).toHaveLength(before);
  });
});

describe('restore, reorder and driving views', () => {
  it.each([
    [5, 2],
    [-3, 0],
    [1, 1],
  ])('restoring with saved active %i activates %i', (savedActive, expected) => {
    const { shell } = newShell();
    shell.restore([{ path: '/a' }, { path: '/b', target: W('U') }, { path: '/c' }, { path: '/a/' }], savedActive);
    expect(shell.views.map((v) => v.path)).toEqual(['/a', '/b', '/c']);
    expect(shell.views[1].target).toEqual(W('U'));
    expect(shell.activeIndex).toBe(expected);
    expect(lastSave().active).toBe(expected);
  });

  it('reorders stably, unlisted projects last, keeping the active project', () => {
    const { shell } = newShell();
    for (const p of ['/a', '/b', '/c', '/d']) shell.openProject(p);
    rail()[1].click(); // /b
    shell.reorderProjects(['/d', '/b/']);
    expect(shell.views.map((v) => v.path)).toEqual(['/d', '/b', '/a', '/c']);
    expect(shell.views[shell.activeIndex].path).toBe('/b');
    expect(lastSave().active).toBe(1);
    expect(rail().map((i) => i.querySelector('.rail-badge').textContent)).toEqual(['D', 'B', 'A', 'C']);
  });

  it('focusAgent activates; newAgent does not', () => {
    const { shell } = newShell();
    shell.openProject('/a');
    shell.openProject('/b');
    expect(shell.newAgent('/a', 'codex', 'hi', true)).toBe(true);
    expect(made[0].newSession).toHaveBeenCalledWith('codex', 'hi', true);
    expect(shell.activeIndex).toBe(1);
    expect(shell.focusAgent('/a', 'known')).toBe(true);
    expect(shell.activeIndex).toBe(0);
    shell.newTerminalInActive();
    shell.toggleTerminalInActive();
    expect(made[0].newTerminal).toHaveBeenCalledTimes(1);
    expect(made[0].toggleTerminal).toHaveBeenCalledTimes(1);
  });

  it('a failed save is logged and changes nothing', async () => {
    host.handlers.save_open_projects = () => { throw 'disque plein'; };
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { shell } = newShell();
    shell.openProject('/a');
    await settle();
    expect(err).toHaveBeenCalledWith('saveOpenProjects', 'disque plein');
    expect(shell.views).toHaveLength(1);
    err.mockRestore();
  });
});

describe('the add menu', () => {
  it('toggles, and opens the folder the native picker chose', async () => {
    host.handlers['plugin:dialog|open'] = () => '/picked/folder';
    host.handlers.add_recent_workspace = () => [];
    const { shell } = newShell();
    const add = document.getElementById('rail-add');
    add.click();
    expect(document.querySelectorAll('.rail-menu-item')).toHaveLength(3);
    add.click();
    expect(document.querySelector('.rail-menu')).toBeNull();
    add.click();
    await settle();
    document.querySelector('[data-act="open"]').click();
    expect(document.querySelector('.rail-menu')).toBeNull();
    await settle();
    expect(host.callsOf('plugin:dialog|open')[0].args.options).toEqual({
      directory: true, multiple: false, title: 'Ouvrir un dossier',
    });
    expect(shell.views.map((v) => v.path)).toEqual(['/picked/folder']);
  });

  it('closes on a click elsewhere in the document', async () => {
    newShell();
    document.getElementById('rail-add').click();
    await settle();
    document.body.click();
    expect(document.querySelector('.rail-menu')).toBeNull();
  });
});

describe('closing the window', () => {
  it('asks in each project with unsaved edits, showing it first, and stops at the first refusal', async () => {
    const { shell } = newShell();
    for (const p of ['/a', '/b', '/c']) shell.openProject(p);
    expect(await shell.confirmQuit()).toBe(true); // nothing unsaved: no question
    expect(made.some((v) => v.confirmDiscard.mock.calls.length > 0)).toBe(false);

    made[0].unsaved = true;
    made[0].agrees = true;
    made[1].unsaved = true;
    made[1].agrees = false;
    made[2].unsaved = true;
    expect(shell.hasUnsavedChanges()).toBe(true);
    expect(await shell.confirmQuit()).toBe(false);
    expect(made.map((v) => v.confirmDiscard.mock.calls.length)).toEqual([1, 1, 0]);
    expect(shell.activeIndex).toBe(1); // the refused project is the one shown

    made[1].agrees = true;
    made[2].agrees = true;
    expect(await shell.confirmQuit()).toBe(true);
  });

  it.each([
    ['no agent', [], 0],
    ['idle and failed agents', [{ id: 'a', state: 'idle' }, { id: 'b', state: 'error' }], 0],
    ['two agents in a turn', [{ id: 'a', state: 'working' }, { id: 'b', state: 'waiting_confirmation' }, { id: 'c', state: 'idle' }], 2],
  ])('with %s it asks about agents only when some are in a turn', async (_name, agents, busy) => {
    host.handlers.mc_list_agents = () => agents;
    const { shell } = newShell();
    const answer = shell.confirmStopAgents();
    await settle();
    const msg = document.querySelector('.modal-msg');
    if (busy === 0) {
      expect(msg).toBeNull();
      expect(await answer).toBe(true);
      return;
    }
    expect(document.querySelector('.modal-title').textContent).toBe('Fermer la fenêtre ?');
    expect(msg.textContent).toMatch(new RegExp(`^${busy} agents travaillent`));
    document.querySelector('.modal [data-act="cancel"]').click();
    expect(await answer).toBe(false);
  });
});
