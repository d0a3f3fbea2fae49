// The page's entry: builds the top bar and the global keys, ends the terminal sessions an earlier
// load left behind, restores the open projects or shows the welcome screen, and turns the window
// events of mission control into calls on the app shell. The views past the top bar (the app
// shell, the welcome screen, mission control, and the terminal emulator they pull in) load in
// chunks of their own once the top bar has painted, while the first bridge calls travel: the
// first paint waits for neither their download nor their evaluation.
import { ApiClient, LOCAL_TARGET, setCloseGuard } from '../kit/core.js';
import { CORE_EVENTS, PAGE_EVENTS, emitPage, onCore, onPage } from '../kit/events.js';

async function loadViews() {
  const [shell, welcome, mission] = await Promise.all([
    import('./shell.js'),
    import('./welcome.js'),
    import('../mission/page.js'),
  ]);
  return {
    makeShell: shell.AppShell,
    makeWelcome: welcome.WelcomeScreen,
    makeMissionControl: mission.MissionControl,
  };
}

// Resolves once the page has painted the frame that is due: the rendering waits while scripts
// keep running, so the views' evaluation must not take the first paint's turn.
function afterNextFrame(win) {
  return new Promise((resolve) => win.requestAnimationFrame(() => win.setTimeout(resolve, 0)));
}

export function parseHotkey(text) {
  const pieces = String(text).toLowerCase().split('+').map((p) => p.trim());
  const spec = { ctrl: false, meta: false, shift: false, alt: false, key: 'm' };
  for (const p of pieces) {
    if (p === 'ctrl') spec.ctrl = true;
    if (p === 'cmd' || p === 'meta') spec.meta = true;
    if (p === 'shift') spec.shift = true;
    if (p === 'alt') spec.alt = true;
  }
  const last = pieces[pieces.length - 1];
  spec.key = last === '' || last === undefined ? 'm' : last;
  return spec;
}

export function hotkeyMatches(spec, e) {
  return (
    e.ctrlKey === spec.ctrl &&
    e.metaKey === spec.meta &&
    e.shiftKey === spec.shift &&
    e.altKey === spec.alt &&
    typeof e.key === 'string' &&
    e.key.toLowerCase() === spec.key
  );
}

export function isTerminalKey(e) {
  return e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && (e.code === 'Digit5' || e.key === '%');
}

const TOPBAR_MARKUP =
  '<div class="mc-topbar-nav">' +
  '<button class="mc-nav-btn nav-mc" data-view="mc" title="Mission Control (Ctrl+M)">' +
  '<span class="mc-topbar-logo">🛰</span><span>Mission Control</span></button>' +
  '<button class="mc-nav-btn nav-ide active" data-view="ide" title="Espace de travail (Ctrl+M)">' +
  '<span class="mc-topbar-logo">⌨</span><span>IDE</span></button>' +
  '<button class="mc-nav-btn nav-term" id="nav-term" title="Terminal (Ctrl+Shift+5)">' +
  '<span class="mc-topbar-logo">💻</span><span>Terminal</span></button>' +
  '</div>' +
  '<div class="mc-topbar-right">' +
  '<span class="mc-kill-ind" id="mc-kill-ind" hidden>⛔ kill-switch</span>' +
  '<span class="mc-topbar-hint">Ctrl+M</span>' +
  '</div>';

// The boot module's state and functions, built over one document; `deps` lets tests replace
// the shell, the welcome screen and mission control. Those not given are loaded by `boot`,
// which uses none of them before they are there.
export function createPage(doc = document, deps = {}) {
  const win = doc.defaultView;
  const views = {
    makeShell: deps.makeShell,
    makeWelcome: deps.makeWelcome,
    makeMissionControl: deps.makeMissionControl,
  };
  const complete = Object.values(views).every((v) => v !== undefined);
  let loaded = null;
  function viewsLoaded() {
    loaded ??= complete
      ? Promise.resolve()
      : afterNextFrame(win).then(loadViews).then((defaults) => {
          for (const [name, make] of Object.entries(defaults)) if (views[name] === undefined) views[name] = make;
        });
    return loaded;
  }
  const appEl = doc.getElementById('app');
  const state = {
    shell: null,
    mission: null,
    hotkey: parseHotkey('ctrl+m'),
    killSwitch: false,
    topbar: null,
  };

  function missionControl() {
    if (!state.mission && typeof views.makeMissionControl === 'function') {
      state.mission = views.makeMissionControl(doc.body);
    }
    return state.mission;
  }

  function showMission(shown) {
    const mc = shown ? missionControl() : state.mission;
    mc?.setVisible(shown);
  }

  function toggleMissionControl() {
    const mc = missionControl();
    if (mc) mc.setVisible(!mc.isVisible());
  }

  function hideMissionIfShown() {
    if (state.mission && state.mission.isVisible()) state.mission.setVisible(false);
  }

  function showWelcome() {
    state.shell = null;
    views.makeWelcome(appEl, {
      onOpenWorkspace: (path, target) => openWorkspace(path, target),
      onSkip: () => ensureShell(),
    });
  }

  function ensureShell() {
    if (!state.shell) state.shell = views.makeShell(appEl, { onEmpty: () => showWelcome() });
    return state.shell;
  }

  function openWorkspace(path, target = LOCAL_TARGET) {
    ensureShell().openProject(path, target ?? LOCAL_TARGET);
  }

  function setKillSwitch(on) {
    state.killSwitch = Boolean(on);
    const ind = doc.getElementById('mc-kill-ind');
    if (ind) ind.hidden = !state.killSwitch;
  }

  function TopBar() {
    const bar = doc.createElement('header');
    bar.className = 'mc-topbar';
    bar.innerHTML = TOPBAR_MARKUP;
    doc.body.insertBefore(bar, appEl);
    return { kill: bar.querySelector('#mc-kill-ind'), bar };
  }

  function initTopBar() {
    const { bar } = TopBar();
    state.topbar = bar;
    const navMc = bar.querySelector('.nav-mc');
    const navIde = bar.querySelector('.nav-ide');
    navMc.addEventListener('click', () => showMission(true));
    navIde.addEventListener('click', () => showMission(false));
    bar.querySelector('#nav-term').addEventListener('click', () => {
      hideMissionIfShown();
      state.shell?.toggleTerminalInActive();
    });
    onPage(
      PAGE_EVENTS.missionVisibility,
      (shown) => {
        navMc.classList.toggle('active', shown === true);
        navIde.classList.toggle('active', shown !== true);
      },
      win,
    );

    onCore(CORE_EVENTS.mcQueue, (queue) => setKillSwitch(queue?.kill_switch));
    ApiClient.mcListQueue().then(
      (snapshot) => setKillSwitch(snapshot?.kill_switch),
      () => {},
    );

    win.addEventListener(
      'keydown',
      (e) => {
        if (!hotkeyMatches(state.hotkey, e)) return;
        e.preventDefault();
        toggleMissionControl();
      },
      true,
    );
    win.addEventListener(
      'keydown',
      (e) => {
        if (!isTerminalKey(e)) return;
        e.preventDefault();
        hideMissionIfShown();
        state.shell?.newTerminalInActive();
      },
      true,
    );
    // An event without a text keeps the hotkey: parsing nothing would give a bare "m", which
    // would swallow every "m" typed anywhere in the page.
    onPage(
      PAGE_EVENTS.hotkeyChanged,
      (hotkey) => {
        if (typeof hotkey === 'string' && hotkey.trim() !== '') state.hotkey = parseHotkey(hotkey);
      },
      win,
    );
    ApiClient.getSettings().then(
      (settings) => {
        const hotkey = settings?.mc?.hotkey;
        if (typeof hotkey === 'string' && hotkey !== '') state.hotkey = parseHotkey(hotkey);
      },
      () => {},
    );
  }

  function projectsChanged() {
    emitPage(PAGE_EVENTS.projectsChanged, undefined, win);
  }

  function installWindowListeners() {
    const on = (name, handler) => onPage(name, handler, win);
    on(PAGE_EVENTS.missionVisibility, (shown) => {
      appEl.style.display = shown === true ? 'none' : '';
    });
    on(PAGE_EVENTS.focusAgent, (d) => {
      state.shell?.focusAgent(d?.project ?? '', d?.id);
    });
    on(PAGE_EVENTS.newAgent, (detail) => {
      const d = detail ?? {};
      state.shell?.newAgent(d.project, d.provider, d.prompt ?? '', Boolean(d.submit));
    });
    on(PAGE_EVENTS.openProject, (detail) => {
      const d = detail ?? {};
      openWorkspace(d.path, d.target ?? LOCAL_TARGET);
      projectsChanged();
    });
    on(PAGE_EVENTS.closeProject, (d) => {
      const closing = state.shell?.closeProjectByPath(d?.project ?? '');
      if (closing instanceof Promise) closing.then(projectsChanged, () => {});
      else projectsChanged();
    });
    on(PAGE_EVENTS.reorderProjects, (d) => {
      state.shell?.reorderProjects(d?.order ?? []);
    });
  }

  // Side mouse buttons: back (3) shows mission control, forward (4) hides it; neither navigates.
  function installMouseListeners() {
    win.addEventListener(
      'mousedown',
      (e) => {
        if (e.button === 3 || e.button === 4) e.preventDefault();
      },
      true,
    );
    win.addEventListener(
      'mouseup',
      (e) => {
        if (e.button === 3) {
          e.preventDefault();
          showMission(true);
        } else if (e.button === 4) {
          e.preventDefault();
          showMission(false);
        }
      },
      true,
    );
  }

  async function boot() {
    // The kill is asked first and awaited before any project starts a session; the top bar
    // starts none, so it is drawn meanwhile and the page paints one round trip earlier (its own
    // calls reach the core after the kill, which serves calls in their order).
    const killed = ApiClient.ptyKillAll();
    initTopBar();
    const ready = viewsLoaded();
    try {
      await killed;
    } catch (err) {
      console.error('ptyKillAll', err);
    }
    // Asked before the views are there; its failure is read once they are.
    const listed = ApiClient.listOpenProjects().then(
      (open) => ({ open }),
      (err) => ({ failed: true, err }),
    );
    await ready;
    try {
      const { open, failed, err } = await listed;
      if (failed) throw err;
      const items = Array.isArray(open?.items) ? open.items : [];
      if (items.length > 0) ensureShell().restore(items, open.active);
      else showWelcome();
    } catch (err) {
      console.error('listOpenProjects', err);
      showWelcome();
    }
    showMission(true);
  }

  // Closing the window asks first about unsaved edits, in the IDE half where the file shows,
  // then about agents in the middle of a turn.
  async function confirmClose() {
    const shell = state.shell;
    if (!shell) return true;
    if (shell.hasUnsavedChanges()) {
      hideMissionIfShown();
      if (!(await shell.confirmQuit())) return false;
    }
    return shell.confirmStopAgents();
  }

  installWindowListeners();
  installMouseListeners();
  setCloseGuard(confirmClose);

  return {
    boot,
    missionControl,
    toggleMissionControl,
    ensureShell,
    showWelcome,
    openWorkspace,
    initTopBar,
    TopBar,
    confirmClose,
    state,
  };
}
