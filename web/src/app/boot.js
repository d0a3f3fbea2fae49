// The page's entry: builds the top bar and the global keys, ends the terminal sessions an earlier
// load left behind, restores the open projects or shows the welcome screen, and turns the page
// events of mission control into calls on the app shell. The views past the top bar (the app
// shell, the welcome screen, mission control, and the terminal emulator they pull in) load in
// chunks of their own once the top bar has painted, while the first bridge calls travel: the
// first paint waits for neither their download nor their evaluation.
import { ApiClient, LOCAL_TARGET, setCloseGuard } from '../kit/core.js';
import { messageDialog } from '../kit/dialogs.js';
import { PAGE_EVENTS, emitPage, onPage } from '../kit/events.js';
import { Hotkeys } from './hotkeys.js';
import { TopBar } from './top_bar.js';

// The mark the host puts on the page's address when it loads the page again after its web
// process ended (a crash, a full disk): the page then tells the user what was lost.
export const RECOVERED_MARK = '#recovered';
export const RECOVERED_TITLE = 'Page rechargée';
export const RECOVERED_TEXT =
  "La page de l'IDE s'est arrêtée et a été rechargée. Les modifications non enregistrées de l'éditeur sont " +
  'perdues ; les agents de la page arrêtée ont été fermés puis rouverts depuis leurs onglets enregistrés.';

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
    topBar: null,
    hotkeys: null,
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

  // The top bar and the global keys: neither starts a session.
  function initBars() {
    const showTerminal = (act) => {
      hideMissionIfShown();
      act(state.shell);
    };
    state.topBar = TopBar(doc.body, {
      before: appEl,
      onShowMission: showMission,
      onTerminal: () => showTerminal((shell) => shell?.toggleTerminalInActive()),
    });
    state.hotkeys = Hotkeys(win, {
      onToggleMission: toggleMissionControl,
      onNewTerminal: () => showTerminal((shell) => shell?.newTerminalInActive()),
      onShowMission: showMission,
    });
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

  async function boot() {
    // Read and taken off the address at once: a later load of the page is no recovery.
    const recovered = win.location.hash === RECOVERED_MARK;
    if (recovered) win.history.replaceState(null, '', win.location.pathname + win.location.search);
    // The kill is asked first and awaited before any project starts a session; the top bar
    // starts none, so it is drawn meanwhile and the page paints one round trip earlier (its own
    // calls reach the core after the kill, which serves calls in their order).
    const killed = ApiClient.ptyKillAll();
    initBars();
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
    if (recovered) messageDialog({ title: RECOVERED_TITLE, message: RECOVERED_TEXT });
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
  setCloseGuard(confirmClose);

  return {
    boot,
    missionControl,
    toggleMissionControl,
    ensureShell,
    showWelcome,
    openWorkspace,
    confirmClose,
    state,
  };
}
