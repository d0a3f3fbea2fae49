// The bottom panel of a project's workspace view: shell tabs "Terminal N" in the project's folder
// and target, each one shell terminal. A tab whose shell has ended stays, marked as ended, until
// it is closed. Several panels live at once (one per open project): elements are looked up
// inside this panel's own host.
import { LOCAL_TARGET } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { shellTerminalView } from './terminal_view.js';
import { endTab, removeTab, showTab, watchTab } from './tab_strip.js';
import './shell_panel.css';

const MARKUP =
  '<div class="term-tabs">' +
  '<div class="term-tablist" id="term-tablist"></div>' +
  '<div class="term-actions">' +
  '<button class="term-act" id="term-add" title="Nouveau terminal (Ctrl+Shift+5)">＋</button>' +
  '<button class="term-act" id="term-hide" title="Masquer le panneau terminal">⌄</button>' +
  '</div>' +
  '</div>' +
  '<div class="term-stack" id="term-stack"></div>';

function tabMarkup(tab, active) {
  const classes = ['term-tab'];
  if (active) classes.push('active');
  if (tab.dead) classes.push('dead');
  const id = escapeHtml(tab.id);
  return (
    `<div class="${classes.join(' ')}" data-id="${id}">` +
    `<span class="term-tab-icon">${tab.dead ? '✗' : '❯'}</span>` +
    `<span class="term-tab-label">Terminal ${tab.n}</span>` +
    `<span class="term-tab-close" data-close="${id}" title="Fermer">✕</span>` +
    '</div>'
  );
}

export function TerminalPanel(host, { cwd, target = LOCAL_TARGET, onHide }) {
  const where = target ?? LOCAL_TARGET;
  host.innerHTML = MARKUP;
  const tablist = host.querySelector('.term-tablist');
  const stack = host.querySelector('.term-stack');
  const tabs = [];
  let activeId = null;
  let created = 0;
  let disposed = false;

  function render() {
    tablist.innerHTML = tabs.map((t) => tabMarkup(t, t.id === activeId)).join('');
  }

  function select(id) {
    activeId = id;
    render();
    showTab(tabs, id);
  }

  function close(id) {
    const removed = removeTab(tabs, id);
    if (!removed) return;
    if (activeId === id) {
      if (removed.next) select(removed.next.id);
      else activeId = null;
    }
    render();
  }

  async function newTerminal() {
    const id = crypto.randomUUID();
    created += 1;
    const tabHost = document.createElement('div');
    tabHost.className = 'term-termhost';
    stack.appendChild(tabHost);
    const tab = { id, n: created, term: null, host: tabHost, dead: false, closed: false };
    watchTab(tab, render);
    tabs.push(tab);
    select(id);
    let term;
    try {
      term = await shellTerminalView(tabHost, { id, cwd, target: where });
    } catch (err) {
      if (!tab.closed && !disposed) {
        tabHost.innerHTML = `<div class="term-error">Impossible de démarrer le terminal : ${escapeHtml(String(err))}</div>`;
      }
      return;
    }
    if (tab.closed || disposed) {
      term.dispose();
      return;
    }
    tab.term = term;
    if (activeId === id) term.focus();
  }

  tablist.addEventListener('click', (e) => {
    const closer = e.target.closest('[data-close]');
    if (closer) {
      e.stopPropagation();
      close(closer.dataset.close);
      return;
    }
    const tab = e.target.closest('.term-tab');
    if (tab) select(tab.dataset.id);
  });
  host.querySelector('#term-add').addEventListener('click', () => {
    newTerminal();
  });
  host.querySelector('#term-hide').addEventListener('click', () => onHide?.());

  return {
    newTerminal() {
      newTerminal();
    },
    get count() {
      return tabs.length;
    },
    fit() {
      tabs.find((t) => t.id === activeId)?.term?.fit();
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const t of tabs) endTab(t);
    },
  };
}
