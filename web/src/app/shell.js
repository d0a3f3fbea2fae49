// The app shell: the open projects of the IDE half, one pane and WorkspaceView each, with the
// projects rail on the left. It saves the open projects after every change of the set, the
// order or the active project.
import { ApiClient, LOCAL_TARGET } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { baseName, sameProjectPath, sameTarget } from '../kit/paths.js';
import { WorkspaceView } from '../workspace/workspace.js';
import { openLocalFolder, openWslFolder, cloneRepository } from '../kit/openers.js';
import { confirmDialog } from '../kit/dialogs.js';
import { closeProjectQuestion, closeWindowQuestion, isBusy } from '../kit/agent_states.js';
import './shell.css';

const SHELL_MARKUP =
  '<div class="app-shell">' +
  '<nav class="projects-rail">' +
  '<div class="rail-add-wrap">' +
  '<button class="rail-add" id="rail-add" title="Nouveau projet">＋</button>' +
  '</div>' +
  '<div class="rail-list" id="rail-list"></div>' +
  '</nav>' +
  '<div class="project-host" id="project-host"></div>' +
  '</div>';

const MENU_MARKUP =
  '<div class="rail-menu">' +
  '<div class="rail-menu-item" data-act="open">📂 Ouvrir un dossier…</div>' +
  '<div class="rail-menu-item" data-act="wsl">🐧 Ouvrir un dossier WSL…</div>' +
  '<div class="rail-menu-item" data-act="clone">⧉ Cloner un dépôt…</div>' +
  '</div>';

const OPENERS = {
  open: () => openLocalFolder(),
  wsl: () => openWslFolder(),
  clone: () => cloneRepository(),
};

function railItem(view, index, active) {
  const name = baseName(view.path);
  const wsl = view.target?.kind === 'wsl';
  let title = `${name} — ${view.path}`;
  if (wsl) title += ` (WSL : ${view.target.distro})`;
  const cls = index === active ? 'rail-item active' : 'rail-item';
  return (
    `<div class="${cls}" data-idx="${index}" title="${escapeHtml(title)}">` +
    `<span class="rail-badge">${escapeHtml(name.slice(0, 3).toUpperCase())}</span>` +
    (wsl ? '<span class="rail-wsl">🐧</span>' : '') +
    `<span class="rail-close" data-close="${index}" title="Fermer le projet">✕</span>` +
    '</div>'
  );
}

// `createView` lets tests put a double in place of the real workspace view.
export function AppShell(host, { onEmpty } = {}, { createView = WorkspaceView } = {}) {
  host.innerHTML = SHELL_MARKUP;
  const railList = host.querySelector('#rail-list');
  const projectHost = host.querySelector('#project-host');
  const addButton = host.querySelector('#rail-add');
  const views = [];
  let active = -1;
  let menu = null;
  let menuOutside = null;

  function save() {
    const open = {
      items: views.map((v) => ({ path: v.path, target: v.target })),
      active: active < 0 ? 0 : active,
    };
    ApiClient.saveOpenProjects(open).catch((err) => console.error('saveOpenProjects', err));
  }

  function render() {
    railList.innerHTML = views.map((v, i) => railItem(v, i, active)).join('');
  }

  function activate(index) {
    if (index < 0 || index >= views.length || index === active) return;
    if (active >= 0) {
      const previous = views[active];
      previous.deactivate();
      previous.el.hidden = true;
    }
    active = index;
    const view = views[index];
    view.el.hidden = false;
    view.activate();
    render();
    save();
  }

  function close(view) {
    const index = views.indexOf(view);
    if (index < 0) return;
    const wasActive = index === active;
    view.dispose();
    views.splice(index, 1);
    if (views.length === 0) {
      active = -1;
      save();
      ApiClient.unwatchWorkspace().catch(() => {});
      onEmpty?.();
      return;
    }
    if (wasActive) {
      active = -1;
      activate(Math.min(index, views.length - 1));
      return;
    }
    if (index < active) active -= 1;
    render();
    save();
  }

  // The agents mission control holds now; without an answer from the core, none.
  async function listedAgents() {
    try {
      const agents = await ApiClient.mcListAgents();
      return Array.isArray(agents) ? agents : [];
    } catch (err) {
      console.error('mcListAgents', err);
      return [];
    }
  }

  const holdsAgents = (view) => (view.liveAgentIds?.().length ?? 0) > 0;

  // Before a project closes: one question when agents it would end are in the middle of a turn.
  async function agentsMayStop(view) {
    if (!holdsAgents(view)) return true;
    const ids = new Set(view.liveAgentIds());
    const busy = (await listedAgents()).filter((a) => ids.has(a?.id) && isBusy(a?.state)).length;
    const question = closeProjectQuestion(baseName(view.path), busy);
    return question === null || confirmDialog(question);
  }

  // The user's own closes (rail cross, the wall's cross, back button) ask before unsaved edits are
  // dropped (unless the view asked itself), then before agents in a turn are stopped; a refusal
  // closes nothing.
  async function closeAsked(view, { unsavedAsked = false } = {}) {
    if (!unsavedAsked && typeof view.confirmDiscard === 'function' && !(await view.confirmDiscard())) return false;
    if (!(await agentsMayStop(view))) return false;
    if (!views.includes(view)) return false;
    close(view);
    return true;
  }

  function findByPath(projectPath) {
    return views.find((v) => sameProjectPath(v.path, projectPath));
  }

  function openProject(path, target = LOCAL_TARGET) {
    const target_ = target ?? LOCAL_TARGET;
    const existing = views.findIndex(
      (v) => sameProjectPath(v.path, path) && sameTarget(v.target, target_),
    );
    if (existing >= 0) {
      activate(existing);
      return;
    }
    const pane = document.createElement('div');
    pane.className = 'project-pane';
    pane.hidden = true;
    projectHost.appendChild(pane);
    let view = null;
    // The view's back button has asked about unsaved edits already.
    const onClose = () => (holdsAgents(view) ? closeAsked(view, { unsavedAsked: true }) : close(view));
    view = createView(pane, { path, target: target_, onClose });
    views.push(view);
    activate(views.length - 1);
  }

  function restore(items, savedActive) {
    for (const item of items) openProject(item.path, item.target ?? LOCAL_TARGET);
    if (views.length > 0) {
      const wanted = Math.min(Math.max(0, Number(savedActive) || 0), views.length - 1);
      activate(wanted);
    }
  }

  function reorderProjects(order) {
    const activePath = active >= 0 ? views[active].path : null;
    const rank = (view) => {
      const at = order.findIndex((p) => sameProjectPath(view.path, p));
      return at < 0 ? order.length : at;
    };
    const sorted = views
      .map((view, i) => ({ view, i, r: rank(view) }))
      .sort((a, b) => a.r - b.r || a.i - b.i)
      .map((x) => x.view);
    views.splice(0, views.length, ...sorted);
    active = activePath === null ? -1 : views.findIndex((v) => sameProjectPath(v.path, activePath));
    render();
    save();
  }

  function closeMenu() {
    if (!menu) return;
    menu.remove();
    menu = null;
    if (menuOutside) document.removeEventListener('click', menuOutside);
    menuOutside = null;
  }

  function openMenu() {
    const holder = document.createElement('div');
    holder.innerHTML = MENU_MARKUP;
    menu = holder.firstElementChild;
    const rect = addButton.getBoundingClientRect();
    menu.style.left = `${rect.right + 6}px`;
    menu.style.top = `${rect.top}px`;
    document.body.appendChild(menu);
    menu.addEventListener('click', async (e) => {
      e.stopPropagation();
      const item = e.target.closest('.rail-menu-item');
      closeMenu();
      const opener = item && OPENERS[item.dataset.act];
      if (!opener) return;
      const folder = await opener();
      if (folder) openProject(folder.path, folder.target);
    });
    const shown = menu;
    setTimeout(() => {
      if (menu !== shown) return;
      menuOutside = () => closeMenu();
      document.addEventListener('click', menuOutside);
    }, 0);
  }

  addButton.addEventListener('click', (e) => {
    e.stopPropagation();
    if (menu) closeMenu();
    else openMenu();
  });

  railList.addEventListener('click', (e) => {
    const cross = e.target.closest('.rail-close');
    if (cross) {
      e.stopPropagation();
      const view = views[Number(cross.dataset.close)];
      if (view) closeAsked(view);
      return;
    }
    const item = e.target.closest('.rail-item');
    if (item) activate(Number(item.dataset.idx));
  });

  return {
    openProject,
    restore,
    reorderProjects,
    focusAgent(projectPath, agentId) {
      const index = views.findIndex((v) => sameProjectPath(v.path, projectPath));
      if (index < 0) return false;
      activate(index);
      return views[index].focusAgent(agentId);
    },
    newAgent(projectPath, provider, prompt, submit) {
      const view = findByPath(projectPath);
      if (!view) return false;
      view.newSession(provider, prompt, submit);
      return true;
    },
    // A project with unsaved edits or agents asks first, as the rail's cross does: then the
    // answer is a promise of whether it closed.
    closeProjectByPath(projectPath) {
      const view = findByPath(projectPath);
      if (!view) return false;
      if (view.hasUnsavedChanges?.() || holdsAgents(view)) return closeAsked(view);
      close(view);
      return true;
    },
    newTerminalInActive() {
      if (active >= 0) views[active].newTerminal();
    },
    toggleTerminalInActive() {
      if (active >= 0) views[active].toggleTerminal();
    },
    hasActiveProject: () => active >= 0,
    hasUnsavedChanges: () => views.some((v) => v.hasUnsavedChanges?.()),
    // Before the window closes: each project with unsaved edits is shown and asks; false as soon
    // as one question is refused.
    async confirmQuit() {
      for (const view of views.slice()) {
        if (!view.hasUnsavedChanges?.()) continue;
        const index = views.indexOf(view);
        if (index < 0) continue;
        activate(index);
        if (!(await view.confirmDiscard())) return false;
      }
      return true;
    },
    // Before the window closes: one question when agents are in the middle of a turn (their
    // states as mission control holds them now); without an answer from the core, no question.
    async confirmStopAgents() {
      const busy = (await listedAgents()).filter((a) => isBusy(a?.state)).length;
      const question = closeWindowQuestion(busy);
      return question === null || confirmDialog(question);
    },
    // For the boot module and the tests: the views in rail order and the active index.
    get views() {
      return views.slice();
    },
    get activeIndex() {
      return active;
    },
    closeAsked,
  };
}
