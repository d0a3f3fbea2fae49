// The agent area of one open project: a row of agent tabs, each an agent terminal bound to one
// terminal session, and a launcher bar (one button per provider, resume a past Claude
// conversation, the agent settings). It restores the tabs saved for the folder, one after the
// other, and rewrites that saved list whenever a tab is opened or closed. An agent whose tab is
// gone is never left running: mission control could answer its menus with nobody watching; an
// agent in the middle of a turn is closed only once the user agreed. The strip keeps every tab
// reachable: the launchers fold into a menu when they would crowd it, the active tab is scrolled
// into view, and Ctrl+PageUp/PageDown (Ctrl+Tab) switch tabs.
import { publishAgentTitles, withdrawAgentTitles } from '../kit/agent_titles.js';
import { ApiClient, LOCAL_TARGET } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { PROVIDERS, installHint, providerLabel, providerStyle } from '../kit/providers.js';
import { confirmDialog, contextMenu, pickDialog } from '../kit/dialogs.js';
import { AgentSettingsDialog } from './agent_settings.js';
import { agentTerminalView } from './terminal_view.js';
import { closeAgentQuestion } from '../kit/agent_states.js';
import { endTab, removeTab, showTab, watchTab } from './tab_strip.js';
import './agent_panel.css';

export const RESTORE_GAP_MS = 250;

// The error box of a provider whose program is not found where the project runs.
export function missingProgramMarkup(provider, target) {
  const label = `<b>${escapeHtml(providerLabel(provider))}</b>`;
  const command = `<code>${escapeHtml(installHint(provider))}</code>`;
  if (target?.kind === 'wsl') {
    const distro = escapeHtml(String(target.distro ?? ''));
    return (
      `<div class="agent-error">${label} introuvable dans la distribution <b>${distro}</b>.<br><br>` +
      `Installe-le <b>dans ${distro}</b> puis rouvre l'onglet :<br>${command}</div>`
    );
  }
  return (
    `<div class="agent-error">${label} est introuvable dans le PATH.<br><br>` +
    `Installe-le puis rouvre l'onglet :<br>${command}</div>`
  );
}

// The strip keeps room for about two tabs; narrower, the launchers fold into one menu button.
export const TAB_ROOM_PX = 240;

export function launchersFold(rowWidth, launchersWidth) {
  return rowWidth - launchersWidth < TAB_ROOM_PX;
}

// The scroll offset that shows a tab at [left, left + width) in a strip scrolled to `scrollLeft`
// whose visible width is `visible`: unchanged when it is already in view.
export function scrollToShow(scrollLeft, visible, left, width) {
  if (left < scrollLeft) return left;
  if (left + width > scrollLeft + visible) return Math.max(0, left + width - visible);
  return scrollLeft;
}

// The step a key takes through the tabs: +1 (Ctrl+PageDown, Ctrl+Tab), -1 (Ctrl+PageUp,
// Ctrl+Shift+Tab) or 0 for any other key.
export function switchStep(e) {
  if (!e.ctrlKey || e.altKey || e.metaKey) return 0;
  if (e.key === 'PageDown' && !e.shiftKey) return 1;
  if (e.key === 'PageUp' && !e.shiftKey) return -1;
  if (e.key === 'Tab') return e.shiftKey ? -1 : 1;
  return 0;
}

export function startErrorMarkup(provider, err) {
  return `<div class="agent-error">Impossible de démarrer ${escapeHtml(String(provider))} : ${escapeHtml(String(err))}</div>`;
}

// A tab's title: its provider's label, numbered among the tabs of that provider when it has
// company; computed afresh so that numbers shift when a tab closes.
export function tabTitles(tabs) {
  const totals = new Map();
  for (const t of tabs) totals.set(t.provider, (totals.get(t.provider) ?? 0) + 1);
  const ranks = new Map();
  return tabs.map((t) => {
    const label = providerLabel(t.provider);
    if (totals.get(t.provider) === 1) return label;
    const rank = (ranks.get(t.provider) ?? 0) + 1;
    ranks.set(t.provider, rank);
    return `${label} ${rank}`;
  });
}

function launchersMarkup() {
  const named = PROVIDERS.map(
    (p) =>
      `<button class="agent-launch agent-launch-named" data-provider="${p.id}"${providerStyle(p.id)} ` +
      `title="${escapeHtml(`Nouvelle session ${p.label}`)}">${escapeHtml(p.label)}</button>`,
  ).join('');
  return (
    named +
    '<button class="agent-launch agent-launch-menu" data-action="launch-menu" title="Nouvelle session">＋</button>' +
    '<button class="agent-launch agent-resume" data-action="resume" title="Reprendre une conversation">⟲</button>' +
    '<button class="agent-settings" data-action="settings" title="Paramètres des agents">⚙</button>'
  );
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function AgentPanel(host, { cwd, target = LOCAL_TARGET }) {
  const where = target ?? LOCAL_TARGET;
  host.innerHTML =
    '<div class="agent-tabs">' +
    '<div class="agent-tablist" id="agent-tablist"></div>' +
    `<div class="agent-launchers" id="agent-launchers">${launchersMarkup()}</div>` +
    '</div>' +
    '<div class="agent-stack" id="agent-stack"></div>';
  const tablist = host.querySelector('.agent-tablist');
  const launchers = host.querySelector('.agent-launchers');
  const stack = host.querySelector('.agent-stack');
  const tabs = [];
  let activeId = null;
  let disposed = false;

  function saveTabs() {
    const sessions = tabs.map((t) => ({ uuid: t.sessionUuid, provider: t.provider, name: providerLabel(t.provider) }));
    ApiClient.saveSessions(cwd, sessions).catch(() => {});
  }

  // The key this panel publishes its tabs' titles under (kit/agent_titles.js).
  const titlesOwner = {};

  function render() {
    const titles = tabTitles(tabs);
    publishAgentTitles(titlesOwner, tabs.map((t, i) => [t.id, titles[i]]));
    tablist.innerHTML = tabs
      .map((t, i) => {
        const id = escapeHtml(t.id);
        const classes = `agent-tab${t.id === activeId ? ' active' : ''}${t.dead ? ' dead' : ''}`;
        const mark = t.dead
          ? '<span class="agent-tab-ended" title="Agent terminé">✗</span>'
          : `<span class="agent-tab-dot"${providerStyle(t.provider)}></span>`;
        return (
          `<div class="${classes}" data-id="${id}">` +
          mark +
          `<span class="agent-tab-label">${escapeHtml(titles[i])}</span>` +
          `<span class="agent-tab-close" data-close="${id}" title="Fermer">✕</span>` +
          '</div>'
        );
      })
      .join('');
    showActiveTab();
  }

  function showActiveTab() {
    const tab = activeId && tablist.querySelector(`.agent-tab[data-id="${CSS.escape(activeId)}"]`);
    if (!tab) return;
    // The strip is the tabs' offset parent (positioned), so offsets are within its content.
    tablist.scrollLeft = scrollToShow(tablist.scrollLeft, tablist.clientWidth, tab.offsetLeft, tab.offsetWidth);
  }

  function activate(id) {
    activeId = id;
    render();
    showTab(tabs, id);
  }

  // A restored tab takes the keyboard only from the panel itself (or from nowhere): keys the
  // user types elsewhere meanwhile stay there.
  function focusIsHere() {
    const focused = document.activeElement;
    return !focused || focused === document.body || host.contains(focused);
  }

  function closeTab(id) {
    const removed = removeTab(tabs, id);
    if (!removed) return;
    if (activeId === id) {
      if (removed.next) activate(removed.next.id);
      else activeId = null;
    }
    render();
    saveTabs();
  }

  const gone = (tab) => tab.closed || disposed;

  // The user's close: an agent in the middle of a turn is asked about first (its state as mission
  // control holds it now); one question at a time per tab.
  async function askClose(id) {
    const tab = tabs.find((t) => t.id === id);
    if (!tab || tab.asking) return;
    if (tab.term && !tab.dead) {
      tab.asking = true;
      try {
        let state = null;
        try {
          const agents = await ApiClient.mcListAgents();
          state = Array.isArray(agents) ? agents.find((a) => a.id === id)?.state : null;
        } catch (err) {
          console.error('mcListAgents', err);
        }
        const title = tabTitles(tabs)[tabs.indexOf(tab)] ?? providerLabel(tab.provider);
        const question = tab.dead ? null : closeAgentQuestion(title, state);
        if (question && !(await confirmDialog(question))) return;
      } finally {
        tab.asking = false;
      }
    }
    closeTab(id);
  }

  async function startSession(provider, { sessionUuid, resume, firstPrompt, firstSubmit, restored } = {}) {
    const tab = {
      id: crypto.randomUUID(),
      provider,
      sessionUuid: sessionUuid ?? crypto.randomUUID(),
      term: null,
      host: document.createElement('div'),
      closed: false,
      dead: false,
      asking: false,
    };
    tab.host.className = 'agent-termhost';
    tab.host.tabIndex = -1;
    stack.appendChild(tab.host);
    watchTab(tab, render);
    tabs.push(tab);
    activate(tab.id);
    saveTabs();

    let available;
    try {
      available = await ApiClient.providerAvailable(provider, where);
    } catch (err) {
      if (!gone(tab)) tab.host.innerHTML = startErrorMarkup(provider, err);
      return;
    }
    if (gone(tab)) return;
    if (!available) {
      tab.host.innerHTML = missingProgramMarkup(provider, where);
      return;
    }

    let term;
    try {
      term = await agentTerminalView(tab.host, {
        id: tab.id,
        cwd,
        provider,
        sessionUuid: tab.sessionUuid,
        resume: resume ?? false,
        target: where,
      });
    } catch (err) {
      if (!gone(tab)) tab.host.innerHTML = startErrorMarkup(provider, err);
      return;
    }
    if (gone(tab)) {
      term.dispose();
      return;
    }
    tab.term = term;
    if (activeId === tab.id && (!restored || focusIsHere())) term.focus();
    if (typeof firstPrompt === 'string' && firstPrompt.trim() !== '') {
      ApiClient.ptyQueuePrompt(tab.id, firstPrompt, Boolean(firstSubmit)).catch(() => {});
    }
  }

  async function resumePicker() {
    let past = [];
    try {
      past = await ApiClient.listPastConversations(cwd, where);
    } catch (err) {
      console.error('listPastConversations', err);
    }
    if (!Array.isArray(past) || past.length === 0) {
      await confirmDialog({
        title: 'Aucune conversation',
        message: 'Aucune conversation Claude passée pour ce projet.',
        okLabel: 'OK',
      });
      return;
    }
    const picked = await pickDialog({
      title: 'Reprendre une conversation',
      items: past.map((c) => ({ label: c.name, sub: Array.from(String(c.uuid)).slice(0, 8).join(''), value: c.uuid })),
    });
    if (picked === null || picked === undefined || disposed) return;
    // A conversation already open in a tab is shown there: a second program on it would write
    // the same conversation twice.
    const open = tabs.find((t) => t.provider === 'claude' && t.sessionUuid === picked);
    if (open) activate(open.id);
    else startSession('claude', { sessionUuid: picked, resume: true });
  }

  async function restore() {
    let saved = [];
    try {
      saved = await ApiClient.listSessions(cwd);
    } catch (err) {
      console.error('listSessions', err);
    }
    if (!Array.isArray(saved)) return;
    for (let i = 0; i < saved.length; i++) {
      if (i > 0) await sleep(RESTORE_GAP_MS);
      if (disposed) return;
      const entry = saved[i];
      if (entry.provider === 'claude') {
        let exists = true;
        try {
          exists = await ApiClient.claudeSessionExists(cwd, entry.uuid, where);
        } catch {
          exists = true;
        }
        if (disposed) return;
        if (exists === false) {
          await startSession('claude', { restored: true });
          continue;
        }
      }
      await startSession(entry.provider, { sessionUuid: entry.uuid, resume: true, restored: true });
    }
  }

  tablist.addEventListener('click', (e) => {
    const closer = e.target.closest('[data-close]');
    if (closer) {
      e.stopPropagation();
      askClose(closer.dataset.close);
      return;
    }
    const tab = e.target.closest('.agent-tab');
    if (tab) activate(tab.dataset.id);
  });

  // A vertical wheel scrolls the strip sideways, as a horizontal one does.
  tablist.addEventListener(
    'wheel',
    (e) => {
      if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
      e.preventDefault();
      tablist.scrollLeft += e.deltaMode === 1 ? e.deltaY * 16 : e.deltaY;
    },
    { passive: false },
  );

  // Taken before the terminal sees the key (it would send it to the agent).
  host.addEventListener(
    'keydown',
    (e) => {
      const step = switchStep(e);
      if (step === 0 || tabs.length === 0) return;
      e.preventDefault();
      e.stopPropagation();
      const at = tabs.findIndex((t) => t.id === activeId);
      const next = tabs[(at + step + tabs.length) % tabs.length];
      if (next.id !== activeId) activate(next.id);
      // A tab without a terminal keeps the keyboard in the panel, so that the keys go on working.
      if (!next.term) next.host.focus({ preventScroll: true });
    },
    true,
  );

  // The launchers' width while shown in full, measured then, decides whether they fold.
  const tabsRow = host.querySelector('.agent-tabs');
  let fullLaunchersWidth = 0;
  function fitLaunchers() {
    const row = tabsRow.clientWidth;
    if (row === 0) return; // hidden: nothing to measure
    if (!launchers.classList.contains('folded')) fullLaunchersWidth = launchers.offsetWidth;
    launchers.classList.toggle('folded', launchersFold(row, fullLaunchersWidth));
    showActiveTab();
  }
  const rowObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => fitLaunchers()) : null;
  rowObserver?.observe(tabsRow);

  function launchMenu(button) {
    const box = button.getBoundingClientRect();
    contextMenu(
      box.left,
      box.bottom,
      PROVIDERS.map((p) => ({ label: `Nouvelle session ${p.label}`, action: () => startSession(p.id) })),
    );
  }

  launchers.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button) return;
    if (button.dataset.action === 'settings') AgentSettingsDialog();
    else if (button.dataset.action === 'launch-menu') launchMenu(button);
    else if (button.dataset.action === 'resume') resumePicker();
    else if (button.dataset.provider) startSession(button.dataset.provider);
  });

  restore();

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      rowObserver?.disconnect();
      for (const t of tabs) endTab(t);
      withdrawAgentTitles(titlesOwner);
    },
    fit() {
      fitLaunchers();
      tabs.find((t) => t.id === activeId)?.term?.fit();
    },
    insertPath(path) {
      tabs.find((t) => t.id === activeId)?.term?.insertText(` ${path} `);
    },
    // The sessions that disposing the panel would end: its tabs whose program has not ended.
    liveAgentIds() {
      return tabs.filter((t) => !t.dead).map((t) => t.id);
    },
    focusAgent(id) {
      if (!tabs.some((t) => t.id === id)) return false;
      activate(id);
      return true;
    },
    newSession(provider, firstPrompt, firstSubmit) {
      startSession(provider, { firstPrompt, firstSubmit });
    },
  };
}
