// The mission-control page: the frame (tabs, status bar, footer), the page state kept current by
// the core's events from the first show on, the load at every show, visibility and Escape, and
// the page events through which it drives the IDE. Each tab (tabs/) draws the body and answers
// what the user does in it; the page draws the tab shown again when a part of the state that tab
// shows changes. The core's agent events are gathered into one update per animation frame of the
// status bar and the tabs. Everything the user does renders at once.
import './mission.css';
import { ApiClient } from '../kit/core.js';
import { anyModalOpen, closeTopModal } from '../kit/dialogs.js';
import { CORE_EVENTS, PAGE_EVENTS, emitPage, onCore, onPage } from '../kit/events.js';
import { cloneRepository, openLocalFolder, openWslFolder } from '../kit/openers.js';
import { escapeHtml } from '../kit/html.js';
import {
  applyAgentGone, applyAgentState, applyAudit, applyAuditState, applyLoad, applyProjects, applyQueue, applyTab,
  applyVisible, dismissAuditNotice, initialState, somethingWaits,
} from './state.js';
import { statusCounts } from './text.js';
import { CoreTitles } from './titles.js';
import { WallTab } from './tabs/wall.js';
import { QueueTab } from './tabs/queue.js';
import { RulesTab } from './tabs/rules.js';
import { AuditTab } from './tabs/audit.js';
import { SettingsTab } from './tabs/settings.js';

// The tabs in their order. Each is made once per page, Tab(body, page, deps), and is
//   { id, label, badge?: the tab button carries the queue's count,
//     watches: the parts of the state its drawing shows ('queue', 'policies', 'audit',
//       'settings', 'projects'): a change of one draws the tab again while it is shown,
//     markup(state): the body's markup; or draw(): draws the body itself, with holds(): true
//       while it must not be drawn; or render(): its own way to come to draw (page.draw),
//     opened?(): the user chose it, afterDraw?(),
//     agentsChanged?(change), frame?(): an agent event; the animation frame after some,
//     onClick?(target), onChange?(target), onKey?(event), onEscape?(field), dispose?() }
const TAB_MAKERS = [WallTab, QueueTab, RulesTab, AuditTab, SettingsTab];

const FOOT =
  '<footer class="mc-foot"><span class="mc-guard">🛡 deny-list active · <span id="mc-auditstate">audit actif</span> · ' +
  '<span id="mc-killstate">kill-switch off</span></span></footer>';

// What the page says while the audit file takes no entries, and once it takes them again.
const AUDIT_FAILING = (error) =>
  `⚠ Le journal d'audit ne peut pas être écrit${error ? ` (${escapeHtml(error)})` : ''} : aucune réponse ` +
  'automatique n\'est tapée, chaque confirmation attend votre réponse dans la file.';
const AUDIT_MENDED =
  'Le journal d\'audit s\'écrit de nouveau : les réponses automatiques reprennent.' +
  '<button class="mc-audit-alert-close" title="Fermer">OK</button>';

const STATUS_BAR =
  '<button class="mc-stat working" data-go="wall" title="Agents en activité"><b>0</b> travaillent</button>' +
  '<button class="mc-stat waiting" data-go="queue" title="Confirmations en attente"><b>0</b> en attente</button>' +
  '<button class="mc-stat idle" data-go="wall" title="Agents inactifs"><b>0</b> inactifs</button>';

const FRAME =
  '<div class="mc-root">' +
  `<header class="mc-head"><nav class="mc-tabs"></nav><div class="mc-statusbar" id="mc-status">${STATUS_BAR}</div></header>` +
  '<div class="mc-audit-alert" id="mc-audit-alert" role="status" hidden></div>' +
  `<div class="mc-body" id="mc-body"></div>${FOOT}</div>`;

const tabButtons = (tabs) =>
  tabs
    .map(
      (tab, i) =>
        `<button class="mc-tab${i === 0 ? ' active' : ''}" data-tab="${tab.id}">${tab.label}` +
        (tab.badge ? '<span class="mc-badge" id="mc-qbadge" hidden>0</span>' : '') +
        '</button>',
    )
    .join('');

const OPENERS = { open: () => openLocalFolder(), wsl: () => openWslFolder(), clone: () => cloneRepository() };

// The waiting cue (the waiting tiles' glow, the waiting count's blink) is one class on the page
// switched by a timer while something waits: two repaints a cycle, where an endless CSS
// animation repaints every frame, which without a GPU costs a core.
const PULSE_MS = 800;

// The drawing counters' names: how many, their time, the longest.
const RENDERS = ['renders', 'renderMs', 'worstMs'];
const UPDATES = ['updates', 'updateMs', 'worstUpdateMs'];

// `deps` lets tests replace the command client and the folder openers.
export function MissionControl(host, _options = {}, deps = {}) {
  const { api = ApiClient, openers = OPENERS } = deps;
  const doc = host.ownerDocument;
  const win = doc.defaultView;
  const root = doc.createElement('div');
  root.className = 'mc-page';
  root.hidden = true;
  host.appendChild(root);

  const state = initialState();
  let disposed = false;
  let frame = null;
  let pulse = null;
  let stopCore = null; // the core events' disposers, from the first show on
  let subscribed = null;
  // One set per load in flight: the sessions that ended while it was on its way, whose records
  // its older listing must not bring back.
  const loadsInFlight = new Set();
  const titles = CoreTitles({ api });
  // The page's own counters of its drawing (read by the benchmark): whole renders, in-place wall
  // updates, status-bar updates, and the core's agent events that caused them.
  const stats = {
    renders: 0, renderMs: 0, worstMs: 0, updates: 0, updateMs: 0, worstUpdateMs: 0,
    statusBuilds: 0, statusMs: 0, agentEvents: 0,
  };

  const requestFrame = win.requestAnimationFrame
    ? (fn) => win.requestAnimationFrame(fn)
    : (fn) => win.setTimeout(fn, 16);
  const cancelFrame = win.cancelAnimationFrame ? (id) => win.cancelAnimationFrame(id) : (id) => win.clearTimeout(id);

  // What the tabs see of the page.
  const page = {
    state,
    doc,
    win,
    titles: titles.read,
    disposed: () => disposed,
    shows: (id) => state.visible && !disposed && state.tab === id,
    render,
    draw,
    changed: (part) => {
      if (current().watches.includes(part)) render();
    },
    setQueue: onQueue,
    focusAgent,
    emit: (name, detail) => emitPage(name, detail, win),
    countUpdate: (ms) => tally(UPDATES, ms),
  };

  root.innerHTML = FRAME;
  const body = root.querySelector('#mc-body');
  const tabs = TAB_MAKERS.map((make) => make(body, page, { api, openers }));
  const byId = new Map(tabs.map((tab) => [tab.id, tab]));
  const current = () => byId.get(state.tab);
  root.querySelector('.mc-tabs').innerHTML = tabButtons(tabs);
  const statusEl = root.querySelector('#mc-status');
  const badge = root.querySelector('#mc-qbadge');
  const killState = root.querySelector('#mc-killstate');
  const auditWord = root.querySelector('#mc-auditstate');
  const auditAlert = root.querySelector('#mc-audit-alert');
  const statCounts = {
    working: statusEl.querySelector('.working b'),
    waiting: statusEl.querySelector('.waiting b'),
    idle: statusEl.querySelector('.idle b'),
  };
  const waitingStat = statusEl.querySelector('.mc-stat.waiting');

  function tally([count, total, worst], ms) {
    stats[count] += 1;
    stats[total] += ms;
    if (ms > stats[worst]) stats[worst] = ms;
  }

  function timed(fn) {
    const t0 = win.performance.now();
    fn();
    tally(RENDERS, win.performance.now() - t0);
  }

  // Draws `tab` now, if it is the one shown and it does not hold its body.
  function draw(tab) {
    if (!page.shows(tab.id) || tab.holds?.()) return;
    timed(() => (tab.draw ? tab.draw() : (body.innerHTML = tab.markup(state))));
    tab.afterDraw?.();
  }

  function render() {
    if (!state.visible || disposed) return;
    const tab = current();
    if (tab.render) tab.render();
    else draw(tab);
  }

  // The status bar's counts, changed in place (its buttons stay the nodes a click was pressed on).
  function buildStatusBar() {
    const t0 = win.performance.now();
    const c = statusCounts(state.agents.values(), state.queue);
    for (const name of ['working', 'waiting', 'idle']) {
      const text = String(c[name]);
      if (statCounts[name].textContent !== text) statCounts[name].textContent = text;
    }
    waitingStat.classList.toggle('on', c.waiting !== 0);
    updatePulse();
    stats.statusBuilds += 1;
    stats.statusMs += win.performance.now() - t0;
  }

  function updatePulse() {
    const on = state.visible && !disposed && somethingWaits(state);
    if (on && pulse === null) {
      pulse = win.setInterval(() => root.classList.toggle('mc-pulse'), PULSE_MS);
    } else if (!on && pulse !== null) {
      win.clearInterval(pulse);
      pulse = null;
      root.classList.remove('mc-pulse');
    }
  }

  // The status bar's counts after an event are drawn in the frame after the one that draws the
  // tiles: drawn in the same frame, their repaint at the top of the window joins the tile's into
  // one large rectangle.
  let headerFrame = null;
  function headerChanged() {
    if (headerFrame !== null) return;
    headerFrame = requestFrame(() => {
      headerFrame = requestFrame(() => {
        headerFrame = null;
        if (!disposed) buildStatusBar();
      });
    });
  }

  // After an agent event: the tabs' in-place updates, once per frame, then the status bar.
  function agentsChanged(change) {
    titles.noteSession(change.id, state.agents);
    for (const tab of tabs) tab.agentsChanged?.(change);
    headerChanged();
    if (frame !== null) return;
    frame = requestFrame(() => {
      frame = null;
      if (disposed) return;
      titles.tellIfStale(state.agents);
      for (const tab of tabs) tab.frame?.();
    });
  }

  // The badge and the footer after a change of the queue, with the status bar at once or after
  // the tiles' frame (`statusLater`), and the tab if it shows the queue.
  // Only what differs is written: a text set again to the same value is a new node that the
  // engine lays out and paints again, at the other end of the window from the badge.
  const setText = (el, text) => {
    if (el.textContent !== text) el.textContent = text;
  };
  function showQueue({ statusLater = false } = {}) {
    setText(badge, String(state.queue.length));
    badge.hidden = state.queue.length === 0;
    setText(killState, state.killSwitch ? 'kill-switch ON' : 'kill-switch off');
    if (statusLater) headerChanged();
    else buildStatusBar();
  }

  function queueChanged() {
    showQueue({ statusLater: true });
    page.changed('queue');
  }

  function onQueue(snapshot) {
    applyQueue(state, snapshot);
    queueChanged();
  }

  function onAgentState(record) {
    const change = applyAgentState(state, record);
    if (!change) return;
    stats.agentEvents += 1;
    agentsChanged(change);
  }

  function onAgentGone(id) {
    for (const gone of loadsInFlight) gone.add(id);
    const change = applyAgentGone(state, id);
    stats.agentEvents += 1;
    if (change.queueChanged) queueChanged();
    if (change.project !== null) agentsChanged(change);
  }

  function onAudit(entry) {
    if (applyAudit(state, entry)) page.changed('audit');
  }

  // The footer's word on the audit and the notice above the body.
  function showAuditState() {
    const { auditState, auditNotice } = state;
    setText(auditWord, auditState.writable ? 'audit actif' : 'audit en échec');
    auditWord.classList.toggle('mc-audit-failing', !auditState.writable);
    auditAlert.hidden = auditNotice === null;
    auditAlert.classList.toggle('failing', auditNotice === 'failing');
    auditAlert.classList.toggle('mended', auditNotice === 'mended');
    const markup = auditNotice === 'failing' ? AUDIT_FAILING(auditState.error) : auditNotice === 'mended' ? AUDIT_MENDED : '';
    if (auditAlert.innerHTML !== markup) auditAlert.innerHTML = markup;
  }

  function onAuditState(word) {
    if (applyAuditState(state, word)) showAuditState();
  }

  // Subscribes to the core's events once, at the first show; resolves once every subscription
  // is made or refused (the kit says a refusal on the console).
  function subscribe() {
    if (subscribed) return subscribed;
    const heard = [
      [CORE_EVENTS.agentState, onAgentState],
      [CORE_EVENTS.agentGone, onAgentGone],
      [CORE_EVENTS.mcQueue, onQueue],
      [CORE_EVENTS.mcAudit, onAudit],
      [CORE_EVENTS.mcAuditState, onAuditState],
    ];
    stopCore = heard.map(([name, handler]) => onCore(name, handler));
    subscribed = Promise.allSettled(stopCore.map((stop) => stop.ready));
    return subscribed;
  }

  async function load() {
    const gone = new Set();
    loadsInFlight.add(gone);
    try {
      const [agents, queue, policies, settings, open, auditState] = await Promise.all([
        api.mcListAgents(),
        api.mcListQueue(),
        api.mcListPolicies(),
        api.getSettings(),
        api.listOpenProjects(),
        api.mcAuditState(),
      ]);
      if (disposed) return;
      applyLoad(state, { agents, queue, policies, settings, open }, gone);
      onAuditState(auditState);
      showQueue();
      titles.tell(state.agents);
      render();
    } catch (err) {
      console.error('MC initialLoad', err);
    } finally {
      loadsInFlight.delete(gone);
    }
  }

  function setVisible(shown) {
    const visible = shown === true;
    if (disposed || !applyVisible(state, visible)) return;
    root.hidden = !visible;
    page.emit(PAGE_EVENTS.missionVisibility, visible);
    if (!visible) {
      updatePulse();
      return;
    }
    // Subscribed before the load's lists are asked for, so nothing falls between the two.
    subscribe().then(() => load());
    buildStatusBar();
    render();
  }

  function switchTab(id) {
    const tab = byId.get(id);
    if (!tab) return;
    if (applyTab(state, id)) {
      for (const button of root.querySelectorAll('.mc-tab')) button.classList.toggle('active', button.dataset.tab === id);
    }
    tab.opened?.();
    render();
  }

  function reloadProjects() {
    api.listOpenProjects().then(
      (open) => {
        applyProjects(state, open);
        page.changed('projects');
      },
      () => {},
    );
  }

  function focusAgent(id, fallbackProject = '') {
    const record = state.agents.get(id);
    setVisible(false);
    page.emit(PAGE_EVENTS.focusAgent, { id, project: record ? record.project : fallbackProject });
  }

  // Escape closes the dialog on top, if any (a dialog of another module handles its own);
  // otherwise it hides the page.
  function onEscape(e) {
    if (anyModalOpen(doc)) {
      if (closeTopModal(doc)) e.preventDefault();
      return;
    }
    e.preventDefault();
    current().onEscape?.(e.target);
    setVisible(false);
  }

  function onKey(e) {
    if (!state.visible) return;
    if (e.key === 'Escape') onEscape(e);
    else current().onKey?.(e);
  }

  root.querySelector('.mc-tabs').addEventListener('click', (e) => {
    const button = e.target.closest?.('.mc-tab');
    if (button) switchTab(button.dataset.tab);
  });
  auditAlert.addEventListener('click', (e) => {
    if (e.target.closest?.('.mc-audit-alert-close') && dismissAuditNotice(state)) showAuditState();
  });
  statusEl.addEventListener('click', (e) => {
    const stat = e.target.closest?.('.mc-stat');
    if (stat) switchTab(stat.dataset.go);
  });
  body.addEventListener('click', (e) => {
    if (typeof e.target?.closest === 'function') current().onClick?.(e.target);
  });
  body.addEventListener('change', (e) => {
    if (e.target) current().onChange?.(e.target);
  });

  win.addEventListener('keydown', onKey, true);
  const stopProjects = onPage(PAGE_EVENTS.projectsChanged, reloadProjects, win);

  // For the benchmark: how much of the page's script time went into drawing it.
  root.mcRenderStats = () => ({ ...stats });

  return {
    setVisible,
    isVisible: () => state.visible,
    dispose() {
      if (disposed) return;
      disposed = true;
      win.removeEventListener('keydown', onKey, true);
      stopProjects();
      for (const tab of tabs) tab.dispose?.();
      if (frame !== null) cancelFrame(frame);
      if (headerFrame !== null) cancelFrame(headerFrame);
      updatePulse();
      for (const stop of stopCore ?? []) stop();
      stopCore = null;
      root.remove();
    },
  };
}
