// The agent area of one open project: a row of agent tabs, each an agent terminal bound to one
// terminal session, and a launcher bar (one button per provider, resume a past Claude
// conversation, the agent settings). It restores the tabs saved for the folder, one after the
// other, and rewrites that saved list whenever a tab is opened or closed. An agent whose tab is
// gone is never left running: mission control could answer its menus with nobody watching.
import { ApiClient, LOCAL_TARGET, escapeHtml } from './api.js';
import { confirmDialog, pickDialog } from './dialogs.js';
import { AgentSettingsDialog } from './agent-settings.js';
import { agentTerminalView } from './terminal-view.js';
import { removeTab, showTab } from './tab-order.js';

export const RESTORE_GAP_MS = 250;

export const agentProviders = Object.freeze([
  Object.freeze({ key: 'claude', label: 'Claude Code' }),
  Object.freeze({ key: 'codex', label: 'Codex' }),
  Object.freeze({ key: 'opencode', label: 'OpenCode' }),
  Object.freeze({ key: 'vibe', label: 'Mistral Vibe' }),
  Object.freeze({ key: 'gemini', label: 'Gemini' }),
]);

const INSTALL_COMMANDS = new Map([
  ['claude', 'npm install -g @anthropic-ai/claude-code'],
  ['codex', 'npm install -g @openai/codex'],
  ['opencode', 'npm install -g opencode-ai'],
  ['vibe', 'uv tool install mistral-vibe'],
  ['gemini', 'npm install -g @google/gemini-cli'],
]);

export function providerLabel(provider) {
  return agentProviders.find((p) => p.key === provider)?.label ?? provider;
}

export function installHint(provider) {
  return INSTALL_COMMANDS.get(provider) ?? '';
}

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
  const named = agentProviders
    .map(
      (p) =>
        `<button class="agent-launch agent-launch-named prov-${p.key}" data-provider="${p.key}" ` +
        `title="${escapeHtml(`Nouvelle session ${p.label}`)}">${escapeHtml(p.label)}</button>`,
    )
    .join('');
  return (
    named +
    '<button class="agent-launch agent-resume" data-action="resume" title="Reprendre une conversation">⟲</button>' +
    '<button class="agent-settings" data-action="settings" title="Paramètres des agents">⚙</button>'
  );
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function AgentPanel(host, cwd, target = LOCAL_TARGET) {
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

  function render() {
    const titles = tabTitles(tabs);
    tablist.innerHTML = tabs
      .map((t, i) => {
        const id = escapeHtml(t.id);
        return (
          `<div class="agent-tab${t.id === activeId ? ' active' : ''}" data-id="${id}">` +
          `<span class="agent-tab-dot prov-${escapeHtml(t.provider)}"></span>` +
          `<span class="agent-tab-label">${escapeHtml(titles[i])}</span>` +
          `<span class="agent-tab-close" data-close="${id}" title="Fermer">✕</span>` +
          '</div>'
        );
      })
      .join('');
  }

  function activate(id) {
    activeId = id;
    render();
    showTab(tabs, id);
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

  async function startSession(provider, { sessionUuid, resume, firstPrompt, firstSubmit } = {}) {
    const tab = {
      id: crypto.randomUUID(),
      provider,
      sessionUuid: sessionUuid ?? crypto.randomUUID(),
      term: null,
      host: document.createElement('div'),
      closed: false,
    };
    tab.host.className = 'agent-termhost';
    stack.appendChild(tab.host);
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
    if (activeId === tab.id) term.focus();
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
    startSession('claude', { sessionUuid: picked, resume: true });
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
          await startSession('claude');
          continue;
        }
      }
      await startSession(entry.provider, { sessionUuid: entry.uuid, resume: true });
    }
  }

  tablist.addEventListener('click', (e) => {
    const closer = e.target.closest('[data-close]');
    if (closer) {
      e.stopPropagation();
      closeTab(closer.dataset.close);
      return;
    }
    const tab = e.target.closest('.agent-tab');
    if (tab) activate(tab.dataset.id);
  });

  launchers.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (!button) return;
    if (button.dataset.action === 'settings') AgentSettingsDialog();
    else if (button.dataset.action === 'resume') resumePicker();
    else if (button.dataset.provider) startSession(button.dataset.provider);
  });

  restore();

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const t of tabs) t.term?.dispose();
    },
    fit() {
      tabs.find((t) => t.id === activeId)?.term?.fit();
    },
    insertPath(path) {
      tabs.find((t) => t.id === activeId)?.term?.insertText(` ${path} `);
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
