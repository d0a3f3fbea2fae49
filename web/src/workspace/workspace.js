// The page of one open project: its top bar and panel toggles, the explorer, the file pane
// (file_pane.js), the agent section,
// the images and terminal panels, the gutters, and the layout kept in local storage.
import { ApiClient } from '../kit/core.js';
import { CORE_EVENTS, onCore } from '../kit/events.js';
import { escapeHtml } from '../kit/html.js';
import { FileExplorer as TreeExplorer } from './explorer.js';
import { MarkdownView } from './markdown/markdown_loader.js';
import { FilePane, filePaneMarkup } from './file_pane.js';
import { columnWidths, paneMins } from './columns.js';
import { baseName } from '../kit/paths.js';
import * as panels from './panels.js';
import { loadCodeEditor } from './editor/loader.js';
import './workspace.css';

export const LAYOUT_KEYS = {
  treeW: 'ide.layout.treeW',
  agentW: 'ide.layout.agentW',
  treeCollapsed: 'ide.layout.treeCollapsed',
  editorCollapsed: 'ide.layout.editorCollapsed',
  agentCollapsed: 'ide.layout.agentCollapsed',
  imagesCollapsed: 'ide.layout.imagesCollapsed',
  imagesH: 'ide.layout.imagesH',
  termCollapsed: 'ide.layout.termCollapsed',
  termH: 'ide.layout.termH',
};

export const FS_REFRESH_DELAY_MS = 500;

function stored(key) {
  try {
    return localStorage.getItem(LAYOUT_KEYS[key]);
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    localStorage.setItem(LAYOUT_KEYS[key], String(value));
  } catch {
    // storage unavailable: the layout simply is not remembered
  }
}

function readSize(key, fallback, min, max) {
  const n = parseInt(stored(key) ?? String(fallback), 10);
  return Math.min(max, Math.max(min, n)); // a text that is not a number stays NaN
}

export function readLayout() {
  return {
    treeW: readSize('treeW', 260, 120, 3000),
    agentW: readSize('agentW', 460, 120, 3000),
    treeCollapsed: stored('treeCollapsed') === '1',
    editorCollapsed: stored('editorCollapsed') === '1',
    agentCollapsed: stored('agentCollapsed') === '1',
    imagesCollapsed: stored('imagesCollapsed') !== '0',
    imagesH: readSize('imagesH', 240, 80, 4000),
    termCollapsed: stored('termCollapsed') !== '0',
    termH: readSize('termH', 240, 80, 4000),
  };
}

const px = (n) => (Number.isFinite(n) ? `${n}px` : '');
const cls = (base, on, extra) => (on ? `${base} ${extra}` : base);

function markup(path, target, L) {
  const name = baseName(path);
  const wsl = target?.kind === 'wsl';
  const distro = wsl ? target.distro : '';
  const toggle = (id, title, text, shown) =>
    `<button id="${id}" class="${cls('iconbtn', shown, 'on')}" title="${title}">${text}</button>`;
  const refreshButton = wsl
    ? '<button id="tree-refresh" class="hbtn" title="Rafraîchir (WSL : rafraîchissement manuel — ' +
      'les modifs faites dans la distro ne remontent pas automatiquement)">⟳' +
      '<span class="hbtn-note">WSL</span></button>'
    : '<button id="tree-refresh" class="hbtn" title="Rafraîchir">⟳</button>';
  return (
    '<div class="ws">' +
    '<div class="ws-topbar">' +
    '<button id="ws-back" class="iconbtn" title="Retour à l\'accueil">←</button>' +
    `<span class="ws-name">${escapeHtml(name)}</span>` +
    (wsl
      ? `<span class="ws-wsl-badge wsl-badge" title="${escapeHtml(`Workspace WSL — distribution ${distro}`)}">` +
        `${escapeHtml(`🐧 ${distro}`)}</span>`
      : '') +
    `<span class="ws-path" title="${escapeHtml(path)}">${escapeHtml(path)}</span>` +
    '<span class="ws-spacer"></span>' +
    toggle('toggle-tree', 'Explorateur', '🗂', !L.treeCollapsed) +
    toggle('toggle-editor', 'Volet fichier', '📄', !L.editorCollapsed) +
    toggle('toggle-images', 'Images collées', '🖼', !L.imagesCollapsed) +
    toggle('toggle-agent', 'Agent', '🤖', !L.agentCollapsed) +
    toggle('toggle-term', 'Terminal (Ctrl+Shift+5)', '💻', !L.termCollapsed) +
    '</div>' +
    `<div class="${cls('ws-body', L.editorCollapsed, 'editor-collapsed')}">` +
    `<aside id="tree-panel" class="${cls('ws-tree panel', L.treeCollapsed, 'collapsed')}" ` +
    `style="width:${px(L.treeW)}">` +
    '<div class="panel-head">Explorateur<span class="spacer"></span>' +
    '<button id="tree-newfile" class="hbtn" title="Nouveau fichier">🗎</button>' +
    '<button id="tree-newfolder" class="hbtn" title="Nouveau dossier">🗀</button>' +
    refreshButton +
    '</div>' +
    '<div id="tree" class="panel-fill tree"></div>' +
    '</aside>' +
    `<div id="gutter-left" class="${cls('gutter', L.treeCollapsed, 'hidden')}"></div>` +
    '<div id="main-col" class="ws-maincol">' +
    '<div id="work-row" class="ws-workrow">' +
    `<main id="editor-panel" class="${cls('ws-editor panel', L.editorCollapsed, 'collapsed')}">` +
    filePaneMarkup() +
    '</main>' +
    `<div id="gutter-right" class="${cls('gutter', L.agentCollapsed || L.editorCollapsed, 'hidden')}"></div>` +
    `<section id="agent-section" class="${cls('ws-agent panel', L.agentCollapsed, 'collapsed')}" ` +
    `style="width:${px(L.agentW)}">` +
    '<div id="agent-panel" class="agent-panel"></div>' +
    `<div id="gutter-images" class="${cls('gutter-h', L.imagesCollapsed, 'hidden')}"></div>` +
    `<div id="images-panel" class="${cls('images-panel', L.imagesCollapsed, 'collapsed')}" ` +
    `style="height:${px(L.imagesH)}"></div>` +
    '</section>' +
    '</div>' +
    `<div id="gutter-term" class="${cls('gutter-h', L.termCollapsed, 'hidden')}"></div>` +
    `<section id="terminal-panel" class="${cls('ws-terminal', L.termCollapsed, 'collapsed')}" ` +
    `style="height:${px(L.termH)}"></section>` +
    '</div>' +
    '</div>' +
    '</div>'
  );
}

// `deps` lets tests replace the editor, the markdown view, the explorer and the hosted panels.
export function WorkspaceView(host, { path, target, onClose }, deps = {}) {
  const {
    createEditor = loadCodeEditor,
    FileExplorer = TreeExplorer,
    renderMarkdown = MarkdownView,
    AgentPanel = panels.AgentPanel,
    ImagesPanel = panels.ImagesPanel,
    TerminalPanel = panels.TerminalPanel,
  } = deps;
  const layout = readLayout();
  host.innerHTML = markup(path, target, layout);
  const $ = (sel) => host.querySelector(sel);

  const el = {
    body: $('.ws-body'),
    treePanel: $('#tree-panel'),
    editorPanel: $('#editor-panel'),
    agentSection: $('#agent-section'),
    imagesPanel: $('#images-panel'),
    terminalPanel: $('#terminal-panel'),
    gutterLeft: $('#gutter-left'),
    gutterRight: $('#gutter-right'),
    gutterImages: $('#gutter-images'),
    gutterTerm: $('#gutter-term'),
    title: $('#editor-title'),
    diskChanged: $('#editor-disk-changed'),
    mdToggle: $('#md-toggle'),
    close: $('#editor-close'),
    monaco: $('#editor-monaco'),
    preview: $('#editor-preview'),
    empty: $('#editor-empty'),
    mainCol: $('#main-col'),
  };

  const pane = FilePane(el, target, { createEditor, renderMarkdown });
  let fsTimer = null;

  const explorer = FileExplorer($('#tree'), {
    root: path,
    target,
    onOpenFile: (p) => pane.openFile(p),
    onRenamed: (from, to) => pane.followRename(from, to),
    onTrashed: (p) => pane.followTrash(p),
  });
  $('#tree-newfile').addEventListener('click', () => explorer.newFile());
  $('#tree-newfolder').addEventListener('click', () => explorer.newFolder());
  $('#tree-refresh').addEventListener('click', () => explorer.refresh());

  const unlistenFs = onCore(CORE_EVENTS.fsChanged, () => {
    if (fsTimer !== null) clearTimeout(fsTimer);
    fsTimer = setTimeout(() => {
      fsTimer = null;
      explorer.refresh();
      pane.checkDisk();
    }, FS_REFRESH_DELAY_MS);
  });

  const agentPanel = AgentPanel($('#agent-panel'), { cwd: path, target });
  const imagesPanel = ImagesPanel(el.imagesPanel, { onInsert: (p) => agentPanel.insertPath(p) });
  const terminalPanel = TerminalPanel(el.terminalPanel, { cwd: path, target, onHide: () => hideTerminal() });

  const shown = (panel) => !panel.classList.contains('collapsed');
  const layoutEditor = () => pane.layout();

  // The side panels' widths as stored (what the user dragged them to); the page shows what of
  // them the window holds now.
  const wanted = { tree: layout.treeW, agent: layout.agentW };
  const columnPanels = { tree: el.treePanel, agent: el.agentSection };

  // The panes whose header holds controls that must stay whole (the file pane's "Source"
  // toggle, the explorer's buttons).
  const headed = { tree: el.treePanel, editor: el.editorPanel };
  const heads = { tree: el.treePanel.querySelector('.panel-head'), editor: el.editorPanel.querySelector('.panel-head') };

  // The width each shown pane's header needs: its controls whole, its title cut (see the
  // stylesheet's `measuring`).
  function headWidths() {
    const out = {};
    for (const [name, head] of Object.entries(heads)) {
      if (!shown(headed[name])) continue;
      head.classList.add('measuring');
      out[name] = head.getBoundingClientRect().width;
      head.classList.remove('measuring');
    }
    return out;
  }

  function fitColumns(held = null) {
    const bodyW = el.body.getBoundingClientRect().width;
    if (!(bodyW > 0)) return; // not laid out (hidden): fitted once it is shown
    const measured = {};
    for (const [name, panel] of Object.entries(columnPanels))
      if (!Number.isFinite(wanted[name])) measured[name] = panel.getBoundingClientRect().width;
    const shownNow = { tree: shown(el.treePanel), editor: shown(el.editorPanel), agent: shown(el.agentSection) };
    const widths = columnWidths(bodyW, wanted, shownNow, measured, held, headWidths());
    for (const [name, panel] of Object.entries(columnPanels)) {
      const width = widths[name] ?? wanted[name];
      const text = px(width);
      if (panel.style.width !== text) panel.style.width = text;
    }
  }

  // The body's size follows the window's, and it is laid out anew when the view is shown.
  const bodyObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => fitColumns()) : null;
  bodyObserver?.observe(el.body);
  // The file pane's header grows when it shows more (the markdown toggle, the close button).
  const headObserver = typeof MutationObserver === 'function' ? new MutationObserver(() => fitColumns()) : null;
  headObserver?.observe(heads.editor, { subtree: true, childList: true, characterData: true, attributeFilter: ['hidden'] });

  function syncColumnGutters() {
    el.gutterLeft.classList.toggle('hidden', !shown(el.treePanel));
    el.gutterRight.classList.toggle('hidden', !shown(el.agentSection) || !shown(el.editorPanel));
    fitColumns();
  }

  function flip(panel, button, key) {
    const nowShown = panel.classList.toggle('collapsed') === false;
    button.classList.toggle('on', nowShown);
    store(key, nowShown ? '0' : '1');
    return nowShown;
  }

  const buttons = {
    tree: $('#toggle-tree'),
    editor: $('#toggle-editor'),
    images: $('#toggle-images'),
    agent: $('#toggle-agent'),
    term: $('#toggle-term'),
  };

  function toggleTree() {
    flip(el.treePanel, buttons.tree, 'treeCollapsed');
    syncColumnGutters();
  }

  function toggleEditor() {
    const nowShown = flip(el.editorPanel, buttons.editor, 'editorCollapsed');
    el.body.classList.toggle('editor-collapsed', !nowShown);
    syncColumnGutters();
    if (nowShown) layoutEditor();
    agentPanel.fit();
  }

  function toggleAgent() {
    const nowShown = flip(el.agentSection, buttons.agent, 'agentCollapsed');
    syncColumnGutters();
    if (nowShown) agentPanel.fit();
  }

  function toggleImages() {
    const willShow = !shown(el.imagesPanel);
    if (willShow && !shown(el.agentSection)) toggleAgent();
    flip(el.imagesPanel, buttons.images, 'imagesCollapsed');
    el.gutterImages.classList.toggle('hidden', !willShow);
    if (willShow) imagesPanel.refresh();
    agentPanel.fit();
  }

  function showTerminal() {
    if (!shown(el.terminalPanel)) {
      el.terminalPanel.classList.remove('collapsed');
      el.gutterTerm.classList.remove('hidden');
      buttons.term.classList.add('on');
      store('termCollapsed', '0');
    }
    layoutEditor();
    agentPanel.fit();
    terminalPanel.fit();
  }

  function hideTerminal() {
    if (!shown(el.terminalPanel)) return;
    el.terminalPanel.classList.add('collapsed');
    el.gutterTerm.classList.add('hidden');
    buttons.term.classList.remove('on');
    store('termCollapsed', '1');
    layoutEditor();
    agentPanel.fit();
  }

  function toggleTerminal() {
    if (shown(el.terminalPanel)) {
      hideTerminal();
      return;
    }
    showTerminal();
    if (terminalPanel.count === 0) terminalPanel.newTerminal();
  }

  buttons.tree.addEventListener('click', toggleTree);
  buttons.editor.addEventListener('click', toggleEditor);
  buttons.agent.addEventListener('click', toggleAgent);
  buttons.images.addEventListener('click', toggleImages);
  buttons.term.addEventListener('click', toggleTerminal);

  $('#ws-back').addEventListener('click', async () => {
    if (await pane.confirmDiscard()) onClose?.();
  });

  function drag(e, onMove, onEnd, cursor) {
    e.preventDefault();
    const body = document.body;
    const saved = { cursor: body.style.cursor, select: body.style.userSelect };
    body.style.cursor = cursor;
    body.style.userSelect = 'none';
    const move = (ev) => onMove(ev);
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      body.style.cursor = saved.cursor;
      body.style.userSelect = saved.select;
      onEnd();
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  }

  function startColumnResize(e, panel, other, key, grows, name) {
    const startX = e.clientX;
    const startW = panel.getBoundingClientRect().width;
    const mins = paneMins(headWidths());
    let width = startW;
    drag(
      e,
      (ev) => {
        const dx = ev.clientX - startX;
        const available = el.body.getBoundingClientRect().width;
        const otherW = shown(other) ? other.getBoundingClientRect().width : 0;
        const reserve = shown(el.editorPanel) ? mins.file : 0;
        const max = Math.max(mins[name], available - otherW - reserve - 12);
        width = Math.min(max, Math.max(mins[name], startW + grows * dx));
        panel.style.width = `${width}px`;
      },
      () => {
        store(key, Math.round(width));
        wanted[name] = Math.round(width);
        fitColumns(name);
        agentPanel.fit();
      },
      'col-resize',
    );
  }

  function startRowResize(e, panel, container, key, after) {
    const startY = e.clientY;
    const startH = panel.getBoundingClientRect().height;
    let height = startH;
    drag(
      e,
      (ev) => {
        const dy = ev.clientY - startY;
        const max = Math.max(80, container.getBoundingClientRect().height - 120 - 6);
        height = Math.min(max, Math.max(80, startH - dy));
        panel.style.height = `${height}px`;
      },
      () => {
        store(key, Math.round(height));
        after();
      },
      'row-resize',
    );
  }

  el.gutterLeft.addEventListener('mousedown', (e) =>
    startColumnResize(e, el.treePanel, el.agentSection, 'treeW', 1, 'tree'),
  );
  el.gutterRight.addEventListener('mousedown', (e) =>
    startColumnResize(e, el.agentSection, el.treePanel, 'agentW', -1, 'agent'),
  );
  el.gutterImages.addEventListener('mousedown', (e) =>
    startRowResize(e, el.imagesPanel, el.agentSection, 'imagesH', () => agentPanel.fit()),
  );
  el.gutterTerm.addEventListener('mousedown', (e) =>
    startRowResize(e, el.terminalPanel, el.mainCol, 'termH', () => {
      layoutEditor();
      agentPanel.fit();
      terminalPanel.fit();
    }),
  );

  return {
    path,
    target,
    el: host,
    activate() {
      ApiClient.watchWorkspace(path, target).catch((err) => console.error('watch', err));
      // Only the active project's folder is watched: its open file may have changed meanwhile.
      pane.checkDisk();
      fitColumns();
      agentPanel.fit();
      layoutEditor();
      if (shown(el.imagesPanel)) imagesPanel.refresh();
      if (shown(el.terminalPanel)) terminalPanel.fit();
    },
    deactivate() {},
    focusAgent(id) {
      if (!shown(el.agentSection)) toggleAgent();
      return agentPanel.focusAgent(id);
    },
    newSession(provider, prompt, submit) {
      if (!shown(el.agentSection)) toggleAgent();
      agentPanel.newSession(provider, prompt, submit);
    },
    newTerminal() {
      showTerminal();
      terminalPanel.newTerminal();
    },
    toggleTerminal,
    liveAgentIds: () => agentPanel.liveAgentIds(),
    confirmDiscard: () => pane.confirmDiscard(),
    hasUnsavedChanges: () => pane.hasUnsavedChanges(),
    openFile: (p) => pane.openFile(p),
    dispose() {
      unlistenFs();
      bodyObserver?.disconnect();
      headObserver?.disconnect();
      if (fsTimer !== null) clearTimeout(fsTimer);
      pane.dispose();
      imagesPanel.dispose();
      agentPanel.dispose();
      terminalPanel.dispose();
      host.remove();
    },
  };
}
