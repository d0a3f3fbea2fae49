// The mission-control page: the frame (tabs, status bar, footer), the page state kept current by
// the core's events from the first show on, the load at every show, visibility and Escape, and
// the window events through which the page drives the IDE. The tabs' content comes from the
// mission_* modules. The core's agent events are gathered into one wall update per animation
// frame, which changes only the tiles of the agents concerned; while a mouse button is down on
// the page nothing of the wall moves, so that a click lands where it was pressed. Everything the
// user does renders at once.
import { ApiClient, listen } from '../kit/core.js';
import { cloneRepository, openLocalFolder, openWslFolder } from '../kit/openers.js';
import { statusCounts } from './text.js';
import { dropBefore, openLaunchDialog } from './wall.js';
import { WallView, tabTitlesIn } from './tiles.js';
import { isQuestion, openOptionsDialog, queueKeyAction, queueMarkup, resolveActionOf } from './tabs/queue.js';
import { openNewRuleDialog, rulesMarkup } from './tabs/rules.js';
import { AUDIT_LIMIT, auditMarkup } from './tabs/audit.js';
import { settingsChanged, settingsMarkup } from './tabs/settings.js';

const TABS = [
  ['wall', 'Mur'],
  ['queue', 'File'],
  ['rules', 'Règles'],
  ['audit', 'Audit'],
  ['settings', 'Réglages'],
];

const SKELETON =
  '<div class="mc-root">' +
  '<header class="mc-head"><nav class="mc-tabs">' +
  TABS.map(
    ([tab, label]) =>
      `<button class="mc-tab${tab === 'wall' ? ' active' : ''}" data-tab="${tab}">${label}` +
      (tab === 'queue' ? '<span class="mc-badge" id="mc-qbadge" hidden>0</span>' : '') +
      '</button>',
  ).join('') +
  '</nav><div class="mc-statusbar" id="mc-status"></div></header>' +
  '<div class="mc-body" id="mc-body"></div>' +
  '<footer class="mc-foot"><span class="mc-guard">🛡 deny-list active · audit actif · ' +
  '<span id="mc-killstate">kill-switch off</span></span></footer>' +
  '</div>';

const OPENERS = { open: () => openLocalFolder(), wsl: () => openWslFolder(), clone: () => cloneRepository() };

const logError = (tag) => (err) => console.error(tag, err);

// The waiting cue (the waiting tiles' glow, the waiting count's blink) is one class on the page
// switched by a timer while something waits: two repaints a cycle, where an endless CSS
// animation repaints every frame, which without a GPU costs a core.
const PULSE_MS = 800;

// `deps` lets tests replace the command client, the core-event subscription and the openers.
export function MissionControl(host, deps = {}) {
  const { api = ApiClient, listenEvent = listen, openers = OPENERS } = deps;
  const doc = host.ownerDocument;
  const win = doc.defaultView;
  const page = doc.createElement('div');
  page.className = 'mc-page';
  page.hidden = true;
  page.innerHTML = SKELETON;
  host.appendChild(page);
  const body = page.querySelector('#mc-body');
  const statusEl = page.querySelector('#mc-status');
  const badge = page.querySelector('#mc-qbadge');
  const killState = page.querySelector('#mc-killstate');

  const state = {
    agents: new Map(),
    queue: [],
    killSwitch: false,
    audit: [],
    policies: [],
    settings: null,
    projectOrder: [],
    tab: 'wall',
    // The focused card: the item it shows, and its place for when that item leaves the queue.
    focused: 0,
    focusedId: null,
    // The core's refusal of the user's last answer, shown on its card: {itemId, text} or null.
    refusal: null,
    visible: false,
    unlisteners: null,
  };
  const readTitles = tabTitlesIn(doc);
  const wall = WallView(body, { titles: readTitles });
  // The titles the core was told (session id → title): it names the agents with them outside
  // the page (the desktop notification).
  const toldTitles = new Map();
  let titledSessions = new Set(); // the sessions there were when the tabs were last read
  let titlesStale = false;
  // One set per load in flight: the sessions that ended while it was on its way, whose records
  // its older listing must not bring back.
  const loadsInFlight = new Set();
  let backend = null;
  let disposed = false;
  let frame = null;
  // What the wall has not shown yet: the projects whose agents changed (project → ids), or the
  // whole wall when its groups may have changed or it was not on screen.
  let pending = new Map();
  let wallWhole = true;
  let dragging = false;
  let pressed = false;
  let pulse = null;
  let auditSeq = 0;
  let saving = Promise.resolve();
  // The page's own counters of its drawing (read by the benchmark): whole renders, in-place wall
  // updates, status-bar updates, and the core's agent events that caused them.
  const stats = {
    renders: 0, renderMs: 0, worstMs: 0, updates: 0, updateMs: 0, worstUpdateMs: 0,
    statusBuilds: 0, statusMs: 0, agentEvents: 0,
  };

  const dispatch = (name, detail) => win.dispatchEvent(new win.CustomEvent(name, { detail }));
  const requestFrame = win.requestAnimationFrame
    ? (fn) => win.requestAnimationFrame(fn)
    : (fn) => win.setTimeout(fn, 16);
  const cancelFrame = win.cancelAnimationFrame ? (id) => win.cancelAnimationFrame(id) : (id) => win.clearTimeout(id);

  function timed(fn) {
    const t0 = win.performance.now();
    fn();
    const ms = win.performance.now() - t0;
    stats.renders += 1;
    stats.renderMs += ms;
    if (ms > stats.worstMs) stats.worstMs = ms;
  }

  statusEl.innerHTML =
    '<button class="mc-stat working" data-go="wall" title="Agents en activité"><b>0</b> travaillent</button>' +
    '<button class="mc-stat waiting" data-go="queue" title="Confirmations en attente"><b>0</b> en attente</button>' +
    '<button class="mc-stat idle" data-go="wall" title="Agents inactifs"><b>0</b> inactifs</button>';
  const statCounts = {
    working: statusEl.querySelector('.working b'),
    waiting: statusEl.querySelector('.waiting b'),
    idle: statusEl.querySelector('.idle b'),
  };
  const waitingStat = statusEl.querySelector('.mc-stat.waiting');

  // The status bar's counts, changed in place (its buttons stay the nodes a click was pressed on).
  function buildStatusBar() {
    const t0 = win.performance.now();
    const c = statusCounts(state.agents.values(), state.queue.length);
    for (const name of ['working', 'waiting', 'idle']) {
      const text = String(c[name]);
      if (statCounts[name].textContent !== text) statCounts[name].textContent = text;
    }
    waitingStat.classList.toggle('on', c.waiting !== 0);
    updatePulse();
    stats.statusBuilds += 1;
    stats.statusMs += win.performance.now() - t0;
  }

  function somethingWaits() {
    if (state.queue.length !== 0) return true;
    for (const a of state.agents.values()) if (a.state === 'waiting_confirmation') return true;
    return false;
  }

  function updatePulse() {
    const on = state.visible && !disposed && somethingWaits();
    if (on && pulse === null) {
      pulse = win.setInterval(() => page.classList.toggle('mc-pulse'), PULSE_MS);
    } else if (!on && pulse !== null) {
      win.clearInterval(pulse);
      pulse = null;
      page.classList.remove('mc-pulse');
    }
  }

  function renderAudit() {
    const seq = ++auditSeq;
    api.mcListAudit({ limit: AUDIT_LIMIT }).then((entries) => {
      if (seq !== auditSeq || disposed) return;
      state.audit = Array.isArray(entries) ? entries : [];
      if (state.visible && state.tab === 'audit') timed(() => (body.innerHTML = auditMarkup(state.audit)));
    }, logError('mcListAudit'));
  }

  // The focused card follows its item: where the item still is, else the place it left (the
  // last card when that place is gone).
  function placeFocus() {
    const at = state.queue.findIndex((item) => item.item_id === state.focusedId);
    if (at >= 0) state.focused = at;
    else state.focused = Math.max(0, Math.min(state.focused, state.queue.length - 1));
    state.focusedId = state.queue[state.focused]?.item_id ?? null;
  }

  function focusCard(index) {
    state.focused = Math.max(0, Math.min(state.queue.length - 1, index));
    state.focusedId = state.queue[state.focused]?.item_id ?? null;
  }

  function render() {
    if (!state.visible || disposed) return;
    if (state.tab === 'audit') {
      renderAudit();
      return;
    }
    if (state.tab === 'wall' && (pressed || dragging)) {
      wallWhole = true;
      return;
    }
    timed(() => {
      if (state.tab === 'wall') {
        wall.render(state.projectOrder, state.agents.values());
        wallWhole = false;
        pending = new Map();
      } else if (state.tab === 'queue') {
        placeFocus();
        body.innerHTML = queueMarkup(state.queue, state.focused, state.refusal);
      } else if (state.tab === 'rules') body.innerHTML = rulesMarkup(state.policies);
      else if (state.tab === 'settings') body.innerHTML = settingsMarkup(state.settings, [...state.agents.values()]);
    });
    if (state.tab === 'queue') body.querySelector('.mc-qcard.focused')?.scrollIntoView?.({ block: 'nearest' });
  }

  function recordsOf(project) {
    const records = [];
    for (const record of state.agents.values()) if (String(record.project ?? '') === project) records.push(record);
    return records;
  }

  // Brings the shown wall up to date with the agent events since the last time: each changed
  // project's group in place, the whole wall when a group has to come or go.
  function updateWall() {
    if (!state.visible || state.tab !== 'wall' || pressed || dragging || disposed) return;
    if (wallWhole) {
      render();
      return;
    }
    if (pending.size === 0) return;
    const t0 = win.performance.now();
    const changes = pending;
    pending = new Map();
    let comings = false;
    for (const ids of changes.values()) for (const id of ids) if (wall.shows(id) !== state.agents.has(id)) comings = true;
    const titleOf = wall.titleLookup(comings);
    for (const [project, ids] of changes) {
      const isOpen = state.projectOrder.includes(project);
      if (!wall.updateGroup(project, recordsOf(project), ids, { isOpen, reorder: true, titleOf })) {
        render();
        return;
      }
    }
    const ms = win.performance.now() - t0;
    stats.updates += 1;
    stats.updateMs += ms;
    if (ms > stats.worstUpdateMs) stats.worstUpdateMs = ms;
  }

  // Tells the core the tab title of each session whose title it does not have yet.
  function tellTitles() {
    titlesStale = false;
    titledSessions = new Set(state.agents.keys());
    for (const id of toldTitles.keys()) if (!state.agents.has(id)) toldTitles.delete(id);
    for (const [id, title] of readTitles()) {
      if (!state.agents.has(id) || toldTitles.get(id) === title) continue;
      toldTitles.set(id, title);
      api.ptySetTitle(id, title).catch(() => toldTitles.delete(id));
    }
  }

  // After an agent event of `project`: the status bar and, on the wall, that group, once per frame.
  function agentsChanged(project, id) {
    // A session that comes or goes is a tab opened or closed: titles may have changed.
    if (titledSessions.has(id) !== state.agents.has(id)) titlesStale = true;
    if (!pending.has(project)) pending.set(project, new Set());
    pending.get(project).add(id);
    if (!state.visible || state.tab !== 'wall') wallWhole = true;
    if (frame !== null) return;
    frame = requestFrame(() => {
      frame = null;
      if (disposed) return;
      buildStatusBar();
      if (titlesStale) tellTitles();
      updateWall();
    });
  }

  function applyQueue(snapshot) {
    state.queue = Array.isArray(snapshot?.items) ? snapshot.items : [];
    state.killSwitch = snapshot?.kill_switch === true;
    badge.textContent = String(state.queue.length);
    badge.hidden = state.queue.length === 0;
    killState.textContent = state.killSwitch ? 'kill-switch ON' : 'kill-switch off';
    buildStatusBar();
    if (state.tab === 'queue') render();
  }

  function onAgentState(record) {
    if (!record || typeof record.id !== 'string') return;
    const before = state.agents.get(record.id);
    state.agents.set(record.id, record);
    stats.agentEvents += 1;
    const project = String(record.project ?? '');
    if (before && String(before.project ?? '') !== project) wallWhole = true;
    agentsChanged(project, record.id);
  }

  // The core drops an ended session's queued items without a queue event: so does the page.
  function onAgentGone(id) {
    const before = state.agents.get(id);
    state.agents.delete(id);
    stats.agentEvents += 1;
    for (const gone of loadsInFlight) gone.add(id);
    if (state.queue.some((item) => item.agent_id === id)) {
      applyQueue({ items: state.queue.filter((item) => item.agent_id !== id), kill_switch: state.killSwitch });
    }
    if (before) agentsChanged(String(before.project ?? ''), id);
  }

  function onAudit(entry) {
    if (!entry) return;
    state.audit.unshift(entry);
    if (state.tab === 'audit') render();
  }

  function registerBackend() {
    if (backend) return backend;
    const handlers = [
      ['agent:state', (e) => onAgentState(e?.payload)],
      ['agent:gone', (e) => onAgentGone(e?.payload)],
      ['mc:queue', (e) => applyQueue(e?.payload)],
      ['mc:audit', (e) => onAudit(e?.payload)],
    ];
    backend = Promise.allSettled(handlers.map(([name, fn]) => listenEvent(name, fn))).then((results) => {
      const stops = [];
      for (const [i, r] of results.entries()) {
        if (r.status === 'fulfilled') stops.push(r.value);
        else console.error(`listen ${handlers[i][0]}`, r.reason);
      }
      if (disposed) for (const stop of stops) Promise.resolve(stop()).catch(() => {});
      else state.unlisteners = stops;
    });
    return backend;
  }

  async function load() {
    const gone = new Set();
    loadsInFlight.add(gone);
    try {
      const [agents, queue, policies, settings, open] = await Promise.all([
        api.mcListAgents(),
        api.mcListQueue(),
        api.mcListPolicies(),
        api.getSettings(),
        api.listOpenProjects(),
      ]);
      if (disposed) return;
      state.agents = new Map();
      for (const record of agents) if (!gone.has(record.id)) state.agents.set(record.id, record);
      state.policies = policies;
      state.settings = settings;
      state.projectOrder = (open?.items ?? []).map((item) => item.path);
      const items = Array.isArray(queue?.items) ? queue.items : [];
      applyQueue({ ...queue, items: items.filter((item) => !gone.has(item.agent_id)) });
      wallWhole = true;
      buildStatusBar();
      tellTitles();
      render();
    } catch (err) {
      console.error('MC initialLoad', err);
    } finally {
      loadsInFlight.delete(gone);
    }
  }

  function setVisible(shown) {
    const visible = shown === true;
    if (visible === state.visible || disposed) return;
    state.visible = visible;
    page.hidden = !visible;
    dispatch('mc:visibility', visible);
    if (!visible) {
      updatePulse();
      return;
    }
    wallWhole = true;
    // Subscribed before the load's lists are asked for, so nothing falls between the two.
    registerBackend().then(() => load());
    buildStatusBar();
    render();
  }

  function reloadPolicies() {
    api.mcListPolicies().then((policies) => {
      state.policies = policies;
      if (state.tab === 'rules') render();
    }, logError('mcListPolicies'));
  }

  function switchTab(tab) {
    if (!TABS.some(([t]) => t === tab)) return;
    state.refusal = null;
    // The tab shown already keeps its focused card (a second click on it changes nothing).
    if (tab === state.tab && tab === 'queue') {
      render();
      return;
    }
    state.tab = tab;
    for (const button of page.querySelectorAll('.mc-tab')) button.classList.toggle('active', button.dataset.tab === tab);
    focusCard(0);
    wallWhole = true;
    // A rule learned from the queue is listed at once.
    if (tab === 'rules') reloadPolicies();
    render();
  }

  function reloadProjects() {
    api.listOpenProjects().then(
      (open) => {
        state.projectOrder = (open?.items ?? []).map((item) => item.path);
        wallWhole = true;
        if (state.visible && state.tab === 'wall') render();
      },
      () => {},
    );
  }

  function focusAgent(id, fallbackProject = '') {
    const record = state.agents.get(id);
    setVisible(false);
    dispatch('mc:focus-agent', { id, project: record ? record.project : fallbackProject });
  }

  let optionsDialog = null;

  // Shows the core's refusal of an answer on the item's card, until the next action.
  function refused(item, err) {
    console.error('mcResolve', err);
    state.refusal = { itemId: item.item_id, text: String(err ?? '') };
    if (state.tab === 'queue') render();
  }

  function resolveFocused(action) {
    placeFocus();
    const item = state.queue[state.focused];
    if (!item) return;
    if (action === 'options') {
      // One options dialog at a time.
      if (optionsDialog?.overlay.isConnected) return;
      optionsDialog = openOptionsDialog(doc, item, {
        resolve: (a) => api.mcResolve(item.item_id, a).catch((err) => {
          console.error('mcResolve', err);
          throw err;
        }),
        inject: (key) =>
          api.mcInject(item.agent_id, key).then(
            () => api.mcListQueue().then(applyQueue, logError('mcListQueue')),
            (err) => {
              console.error('mcInject', err);
              throw err;
            },
          ),
      });
      return;
    }
    // A question is answered in the terminal or with a raw choice, never by a yes or a no.
    if (isQuestion(item)) return;
    api.mcResolve(item.item_id, resolveActionOf(action)).catch((err) => refused(item, err));
  }

  // Escape closes the dialog on top, if any (a dialog of another module handles its own);
  // otherwise it hides the page, leaving a half-typed settings field as it was.
  function onEscape(e) {
    const overlays = doc.querySelectorAll('.modal-overlay');
    if (overlays.length !== 0) {
      const top = overlays[overlays.length - 1];
      if (typeof top.mcClose === 'function') {
        e.preventDefault();
        top.mcClose();
      }
      return;
    }
    e.preventDefault();
    const field = e.target;
    if (state.tab === 'settings' && body.contains(field) && (field.type === 'text' || field.type === 'number')) {
      field.value = field.defaultValue;
      field.dataset.abandoned = '';
    }
    setVisible(false);
  }

  function onKey(e) {
    if (!state.visible) return;
    if (e.key === 'Escape') {
      onEscape(e);
      return;
    }
    if (state.tab !== 'queue' || state.queue.length === 0) return;
    const key = queueKeyAction(e);
    if (!key) return;
    e.preventDefault();
    if (!key.act) return;
    const hadRefusal = state.refusal !== null;
    state.refusal = null;
    if (key.action === 'down' || key.action === 'up') {
      placeFocus();
      focusCard(state.focused + (key.action === 'down' ? 1 : -1));
      render();
      return;
    }
    if (hadRefusal) render();
    resolveFocused(key.action);
  }

  async function createRule(policy) {
    await api.mcUpsertPolicy(policy);
    try {
      state.policies = await api.mcListPolicies();
    } catch (err) {
      console.error('mcListPolicies', err);
    }
    if (state.tab === 'rules') render();
  }

  function deleteRule(id) {
    api
      .mcDeletePolicy(id)
      .then(() => api.mcListPolicies())
      .then((policies) => {
        state.policies = policies;
        if (state.tab === 'rules') render();
      }, logError('mcDeletePolicy'));
  }

  function toggleRule(input) {
    const policy = state.policies.find((p) => p.id === input.dataset.id);
    if (!policy) return;
    policy.enabled = input.checked;
    api.mcUpsertPolicy(policy).catch(logError('mcUpsertPolicy'));
  }

  // Saves one field of the mission-control settings: the whole record is read again just before
  // and only that field is changed in it, so that what was set meanwhile elsewhere (a level, an
  // override, provider options) is kept. Saves run one after the other, each reading what the
  // one before wrote.
  function saveField(name, value) {
    saving = saving.then(async () => {
      let fresh;
      try {
        fresh = await api.getSettings();
      } catch (err) {
        console.error('getSettings', err);
        return;
      }
      await api.saveSettings({ ...fresh, mc: { ...(fresh?.mc ?? {}), [name]: value } }).catch(logError('saveSettings'));
    });
    return saving;
  }

  const settingsContext = {
    api,
    copy: () => state.settings,
    saveField,
    reloadCopy: () =>
      api.getSettings().then((settings) => {
        state.settings = settings;
      }),
    render: () => {
      if (state.tab === 'settings') render();
    },
    hotkeyChanged: (hotkey) => dispatch('mc:hotkey-changed', hotkey),
  };

  async function runOpener(kind) {
    const opener = openers[kind];
    if (!opener) return;
    const folder = await opener();
    if (folder) dispatch('mc:open-project', { path: folder.path, target: folder.target });
  }

  page.querySelector('.mc-tabs').addEventListener('click', (e) => {
    const button = e.target.closest?.('.mc-tab');
    if (button) switchTab(button.dataset.tab);
  });
  statusEl.addEventListener('click', (e) => {
    const stat = e.target.closest?.('.mc-stat');
    if (stat) switchTab(stat.dataset.go);
  });

  body.addEventListener('click', (e) => {
    const t = e.target;
    if (typeof t?.closest !== 'function') return;
    const newButton = t.closest('.mc-newbtn');
    if (newButton) {
      const { project, provider } = newButton.dataset;
      openLaunchDialog(doc, {
        project,
        provider,
        onLaunch: ({ prompt, submit }) => dispatch('mc:new-agent', { project, provider, prompt, submit }),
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
      dispatch('mc:close-project', { project: close.dataset.project });
      return;
    }
    const tile = t.closest('.mc-tile');
    if (tile) {
      focusAgent(tile.dataset.id);
      return;
    }
    const card = t.closest('.mc-qcard');
    if (card) {
      state.refusal = null;
      const item = state.queue.find((q) => q.item_id === card.dataset.item);
      if (t.closest('.mc-qcard-goto') && item) {
        focusAgent(item.agent_id, item.project);
        return;
      }
      focusCard(Number(card.dataset.idx));
      render();
      return;
    }
    if (t.closest('#mc-add-rule')) {
      openNewRuleDialog(doc, { create: createRule });
      return;
    }
    const del = t.closest('.mc-rule-del');
    if (del) deleteRule(del.dataset.id);
  });

  body.addEventListener('change', (e) => {
    const t = e.target;
    if (t?.classList?.contains('mc-rule-toggle')) toggleRule(t);
    else if (state.tab === 'settings') settingsChanged(t, settingsContext);
  });

  // Dragging a group by its head; renders caused by the core wait until the drop.
  body.addEventListener('dragstart', (e) => {
    const head = e.target?.closest?.('.mc-group-head');
    const section = head?.closest('.mc-group');
    if (!section) return;
    section.classList.add('dragging');
    dragging = true;
    if (e.dataTransfer) {
      e.dataTransfer.effectAllowed = 'move';
      e.dataTransfer.setData('text/plain', section.dataset.project);
    }
  });
  body.addEventListener('dragover', (e) => {
    e.preventDefault();
    const dragged = body.querySelector('.mc-group.dragging');
    if (!dragged) return;
    const before = dropBefore(body.querySelectorAll('.mc-group:not(.dragging)'), e.clientY);
    if (before) body.insertBefore(dragged, before);
    else body.appendChild(dragged);
  });
  body.addEventListener('drop', (e) => e.preventDefault());
  body.addEventListener('dragend', () => {
    const dragged = body.querySelector('.mc-group.dragging');
    dragging = false;
    if (!dragged) return;
    dragged.classList.remove('dragging');
    const order = [...body.querySelectorAll('.mc-group')].map((s) => s.dataset.project);
    state.projectOrder = order;
    dispatch('mc:reorder-projects', { order });
    updateWall();
  });

  // A press on the page holds the wall until the button is released (and its click has run).
  body.addEventListener('mousedown', () => {
    pressed = true;
  });
  // Released where the page cannot see it: the button came up elsewhere or the window lost
  // the focus (only the window's own blur: capture also sees every element's).
  const release = (e) => {
    if (!pressed || (e.type === 'blur' && e.target !== win)) return;
    win.setTimeout(() => {
      pressed = false;
      updateWall();
    }, 0);
  };
  for (const name of ['mouseup', 'dragend', 'blur']) win.addEventListener(name, release, true);

  win.addEventListener('keydown', onKey, true);
  win.addEventListener('mc:projects-changed', reloadProjects);

  // For the benchmark: how much of the page's script time went into drawing it.
  page.mcRenderStats = () => ({ ...stats });

  return {
    setVisible,
    isVisible: () => state.visible,
    dispose() {
      if (disposed) return;
      disposed = true;
      win.removeEventListener('keydown', onKey, true);
      win.removeEventListener('mc:projects-changed', reloadProjects);
      for (const name of ['mouseup', 'dragend', 'blur']) win.removeEventListener(name, release, true);
      if (frame !== null) cancelFrame(frame);
      updatePulse();
      for (const stop of state.unlisteners ?? []) Promise.resolve(stop()).catch(() => {});
      state.unlisteners = null;
      page.remove();
    },
  };
}
