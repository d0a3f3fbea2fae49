// The agents wall, the page's first tab: the tiles of every agent grouped by project, kept in
// place by the wall view as the core's agent events come (gathered into one update per frame);
// while a mouse button is down on the wall nothing of it moves, so that a click lands where it
// was pressed. A tile opens its agent's terminal, a group's head drags it to another place, its
// cross closes the project, its new-session card opens the launch dialog, and the bar opens
// folders.
import './wall.css';
import { escapeHtml } from '../../kit/html.js';
import { baseName } from '../../kit/paths.js';
import { PAGE_EVENTS } from '../../kit/events.js';
import { openModal } from '../../kit/dialogs.js';
import { providerLabel } from '../../kit/providers.js';
import { applyProjectOrder, recordsOfEach } from '../state.js';
import { toggleMarkup } from '../markup.js';
import { WallView } from '../tiles.js';

// The section a dragged group goes before: among the others, the one whose vertical middle is
// below the pointer and closest to it; none (the end) when the pointer is below them all.
export function dropBefore(sections, pointerY) {
  let best = null;
  let bestOffset = Number.NEGATIVE_INFINITY;
  for (const section of sections) {
    const box = section.getBoundingClientRect();
    const offset = pointerY - box.top - box.height / 2;
    if (offset < 0 && offset > bestOffset) {
      bestOffset = offset;
      best = section;
    }
  }
  return best;
}

// The launch dialog of a new agent; `onLaunch` ({prompt, submit}) when it launches.
export function openLaunchDialog(doc, { project, provider, onLaunch }) {
  const label = providerLabel(provider);
  const html =
    `<div class="modal-title">Lancer ${escapeHtml(label)}</div>` +
    `<div class="mc-launch-sub">Projet : <b>${escapeHtml(baseName(project))}</b></div>` +
    '<textarea class="field-input field-textarea mc-launch-prompt" rows="8" spellcheck="false" ' +
    "placeholder=\"Premier prompt — injecté et envoyé dès que l'agent est prêt (optionnel)…\"></textarea>" +
    toggleMarkup({
      id: 'mc-launch-submit',
      checked: true,
      label: 'Envoyer automatiquement',
      help: "Sinon le prompt est seulement collé dans l'invite (à toi d'appuyer sur Entrée).",
    }) +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    '<button class="btn btn-secondary" data-act="empty">Lancer sans prompt</button>' +
    '<button class="btn btn-primary" data-act="launch">Lancer</button>' +
    '</div>';
  const modal = openModal(doc, html, { modalClass: 'modal mc-launch-modal' });
  const prompt = modal.$('.mc-launch-prompt');
  const submit = modal.$('#mc-launch-submit');
  const launch = (text) => {
    modal.close();
    onLaunch({ prompt: text, submit: submit.checked });
  };
  modal.$('[data-act="cancel"]').addEventListener('click', () => modal.close());
  modal.$('[data-act="empty"]').addEventListener('click', () => launch(''));
  modal.$('[data-act="launch"]').addEventListener('click', () => launch(prompt.value));
  prompt.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      launch(prompt.value);
    }
  });
  setTimeout(() => prompt.focus(), 0);
  return modal;
}

const logError = (tag) => (err) => console.error(tag, err);

// The sessions ended in one update above which the wall is drawn whole, when fewer stay.
const MASS_END = 64;

// `page`: the page's state and services (see page.js); `deps.openers`: kind → () → a folder
// ({path, target}) or nothing.
export function WallTab(body, page, { openers }) {
  const { state, doc, win } = page;
  const view = WallView(body, { titles: page.titles });
  // What the wall has not shown yet: the projects whose agents changed (project → ids), or the
  // whole wall when its groups may have changed or it was not on screen.
  let pending = new Map();
  let whole = true;
  let dragging = false;
  let pressed = false;

  function draw() {
    view.render(state.projectOrder, state.agents.values());
    whole = false;
    pending = new Map();
  }

  // Brings the shown wall up to date with the agent events since the last time: each changed
  // project's group in place, the whole wall when a group has to come or go.
  function update() {
    if (!page.shows('wall') || pressed || dragging) return;
    if (whole) {
      page.render();
      return;
    }
    if (pending.size === 0) return;
    const t0 = win.performance.now();
    const changes = pending;
    pending = new Map();
    let comings = false;
    let gone = 0;
    for (const ids of changes.values()) {
      for (const id of ids) {
        if (view.shows(id) === state.agents.has(id)) continue;
        comings = true;
        if (!state.agents.has(id)) gone += 1;
      }
    }
    // Most sessions ended at once (every session killed): the wall drawn anew costs what the
    // tiles left take, fewer than those removed one by one from their groups.
    if (gone > MASS_END && gone > state.agents.size) {
      page.render();
      return;
    }
    const titleOf = view.titleLookup(comings);
    const records = recordsOfEach(state, changes.keys());
    for (const [project, ids] of changes) {
      const isOpen = state.projectOrder.includes(project);
      if (!view.updateGroup(project, records.get(project), ids, { isOpen, reorder: true, titleOf })) {
        page.render();
        return;
      }
    }
    page.countUpdate(win.performance.now() - t0);
  }

  async function runOpener(kind) {
    const opener = openers[kind];
    if (!opener) return;
    const folder = await opener();
    if (folder) page.emit(PAGE_EVENTS.openProject, { path: folder.path, target: folder.target });
  }

  function onClick(t) {
    const newButton = t.closest('.mc-newbtn');
    if (newButton) {
      const { project, provider } = newButton.dataset;
      openLaunchDialog(doc, {
        project,
        provider,
        onLaunch: ({ prompt, submit }) => page.emit(PAGE_EVENTS.newAgent, { project, provider, prompt, submit }),
      });
      return;
    }
    const opener = t.closest('.mc-open');
    if (opener) {
      runOpener(opener.dataset.kind).catch(logError('opener'));
      return;
    }
    const close = t.closest('.mc-proj-close');
    if (close) {
      page.emit(PAGE_EVENTS.closeProject, { project: close.dataset.project });
      return;
    }
    const tile = t.closest('.mc-tile');
    if (tile) page.focusAgent(tile.dataset.id);
  }

  // Dragging a group by its head; renders caused by the core wait until the drop.
  const onDragStart = (e) => {
    const head = e.target?.closest?.('.mc-group-head');
    const section = head?.closest('.mc-group');
    if (!section) return;
    section.classList.add('dragging');
    dragging = true;
    if (e.dataTransfer) {
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('text/plain', section.dataset.project);
    }
  };
  const onDragOver = (e) => {
    e.preventDefault();
    const dragged = body.querySelector('.mc-group.dragging');
    if (!dragged) return;
    const before = dropBefore(body.querySelectorAll('.mc-group:not(.dragging)'), e.clientY);
    if (before) body.insertBefore(dragged, before);
    else body.appendChild(dragged);
  };
  const onDrop = (e) => e.preventDefault();
  const onDragEnd = () => {
    const dragged = body.querySelector('.mc-group.dragging');
    dragging = false;
    if (!dragged) return;
    dragged.classList.remove('dragging');
    const order = [...body.querySelectorAll('.mc-group')].map((s) => s.dataset.project);
    applyProjectOrder(state, order);
    page.emit(PAGE_EVENTS.reorderProjects, { order });
    update();
  };
  // A press on the page holds the wall until the button is released (and its click has run).
  const onPress = () => {
    pressed = true;
  };
  // Released where the page cannot see it: the button came up elsewhere or the window lost
  // the focus (only the window's own blur: capture also sees every element's).
  const release = (e) => {
    if (!pressed || (e.type === 'blur' && e.target !== win)) return;
    win.setTimeout(() => {
      pressed = false;
      update();
    }, 0);
  };
  const bodyListeners = [
    ['dragstart', onDragStart],
    ['dragover', onDragOver],
    ['drop', onDrop],
    ['dragend', onDragEnd],
    ['mousedown', onPress],
  ];
  for (const [name, fn] of bodyListeners) body.addEventListener(name, fn);
  const RELEASES = ['mouseup', 'dragend', 'blur'];
  for (const name of RELEASES) win.addEventListener(name, release, true);

  return {
    id: 'wall',
    label: 'Mur',
    watches: ['projects'],
    // Held while a button is down or a group is dragged: the wall is drawn whole once free.
    holds() {
      if (!pressed && !dragging) return false;
      whole = true;
      return true;
    },
    draw,
    agentsChanged({ project, id, regrouped }) {
      if (!pending.has(project)) pending.set(project, new Set());
      pending.get(project).add(id);
      if (regrouped || !page.shows('wall')) whole = true;
    },
    frame: update,
    onClick,
    dispose() {
      for (const [name, fn] of bodyListeners) body.removeEventListener(name, fn);
      for (const name of RELEASES) win.removeEventListener(name, release, true);
    },
  };
}
