// The page of one open project: its top bar and panel toggles, the explorer, the file pane
// (code editor or markdown preview) with the open file and its unsaved state, the agent section,
// the images and terminal panels, the gutters, and the layout kept in local storage.
import { ApiClient, escapeHtml, listen } from './api.js';
import { confirmDialog } from './dialogs.js';
import { FileExplorer as TreeExplorer } from './explorer.js';
import { MarkdownView } from './markdown_loader.js';
import { baseName, isMarkdownPath, movedPath } from './paths.js';
import * as panels from './panels.js';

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
const EMPTY_TEXT = 'Sélectionne un fichier dans l\'arborescence.';
const NO_FILE = 'Aucun fichier ouvert';
const CHANGED_ON_DISK = 'modifié sur le disque';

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
      ? `<span class="ws-wsl-badge" title="${escapeHtml(`Workspace WSL — distribution ${distro}`)}">` +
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
    `<div class="panel-head"><span id="editor-title" class="muted">${NO_FILE}</span>` +
    `<span id="editor-disk-changed" class="editor-disk-changed" ` +
    `title="Le fichier a changé sur le disque depuis son ouverture" hidden>${CHANGED_ON_DISK}</span>` +
    '<span class="spacer"></span>' +
    '<div id="md-toggle" class="seg" hidden>' +
    '<button class="seg-btn active" data-mode="preview">Aperçu</button>' +
    '<button class="seg-btn" data-mode="source">Source</button>' +
    '</div>' +
    '<button id="editor-close" class="hbtn" title="Fermer le fichier" hidden>✕</button>' +
    '</div>' +
    '<div id="editor" class="editor-host">' +
    '<div id="editor-monaco" hidden></div>' +
    '<div id="editor-preview" class="md-scroll" hidden></div>' +
    `<div id="editor-empty" class="editor-empty muted">${escapeHtml(EMPTY_TEXT)}</div>` +
    '</div>' +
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

async function loadCodeEditor(el) {
  const { CodeEditor } = await import('./editor.js');
  return CodeEditor(el);
}

// `deps` lets tests replace the editor, the markdown view, the explorer and the hosted panels.
export function WorkspaceView(host, path, target, callbacks = {}, deps = {}) {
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

  // The open file; its text lives in the editor while the editor shows it (read on demand, so
  // that a large file is not copied at every keystroke). `disk` is the text as last read from or
  // written to the disk; `clean` is the editor's text that counts as no unsaved edit (null until
  // the editor has shown the file unedited).
  let file = null;
  let unsaved = false;
  let diskChanged = false;
  // Saves and checks of the disk, one at a time, so that a check never reads a write half done.
  let diskWork = Promise.resolve();
  let mode = 'preview';
  let editor = null;
  let editorPending = null;
  let editorHoldsFile = false;
  let fsTimer = null;
  let unlistenFs = null;
  let disposed = false;
  let openSeq = 0;

  function currentContent() {
    if (file && editorHoldsFile && editor) file.content = editor.getValue();
    return file ? file.content : '';
  }

  function updateTitle() {
    el.diskChanged.hidden = !(file && diskChanged);
    if (!file) {
      el.title.textContent = NO_FILE;
      el.title.classList.add('muted');
      return;
    }
    el.title.textContent = unsaved ? `● ${file.name}` : file.name;
    el.title.classList.remove('muted');
  }

  // Unsaved exactly while the editor's text differs from the text last loaded or saved, so that
  // undoing back to it clears the mark.
  function refreshUnsaved() {
    if (!file || !editor || !editorHoldsFile) return;
    const now = file.clean === null || !editor.hasText(file.clean);
    if (now === unsaved) return;
    unsaved = now;
    updateTitle();
  }

  function showPane(which) {
    el.monaco.hidden = which !== 'monaco';
    el.preview.hidden = which !== 'preview';
    el.empty.hidden = which !== 'empty';
  }

  function showEmpty(text) {
    el.mdToggle.hidden = true;
    el.close.hidden = true;
    el.empty.classList.add('muted');
    el.empty.textContent = text;
    showPane('empty');
  }

  function syncModeButtons() {
    for (const b of el.mdToggle.querySelectorAll('.seg-btn')) {
      b.classList.toggle('active', b.dataset.mode === mode);
    }
  }

  async function ensureEditor() {
    if (editor) return editor;
    if (!editorPending) {
      editorPending = Promise.resolve(createEditor(el.monaco)).then((made) => {
        if (disposed) {
          made.dispose();
          throw new Error('workspace view closed');
        }
        editor = made;
        editor.onSave(() => save());
        editor.onChange(() => refreshUnsaved());
        return editor;
      });
    }
    return editorPending;
  }

  async function showFile() {
    if (!file) {
      showEmpty(EMPTY_TEXT);
      return;
    }
    el.mdToggle.hidden = !file.isMd;
    if (file.isMd && mode === 'preview') {
      currentContent();
      editorHoldsFile = false;
      const previewed = file;
      await renderMarkdown(el.preview, file.content); // the renderer loads on its first use
      if (disposed || file !== previewed || mode !== 'preview') return;
      showPane('preview');
      return;
    }
    const shown = file;
    const ed = await ensureEditor();
    if (disposed || file !== shown) return;
    ed.setFile(shown.path, shown.content);
    editorHoldsFile = true;
    if (!unsaved) shown.clean = ed.getValue();
    showPane('monaco');
    ed.layout();
  }

  async function confirmDiscard() {
    if (!file || !unsaved) return true;
    return confirmDialog({
      title: 'Fermer sans enregistrer ?',
      message: 'Ce fichier a des modifications non enregistrées.',
      okLabel: 'Fermer',
      danger: true,
    });
  }

  async function openFile(filePath) {
    if (!(await confirmDiscard())) return;
    const seq = ++openSeq;
    let content;
    try {
      content = await ApiClient.readFile(filePath, target);
    } catch (err) {
      if (seq !== openSeq || disposed) return;
      file = null;
      unsaved = false;
      editorHoldsFile = false;
      updateTitle();
      showEmpty(String(err ?? ''));
      return;
    }
    if (seq !== openSeq || disposed) return;
    file = {
      path: filePath, content, isMd: isMarkdownPath(filePath), name: baseName(filePath), disk: content, clean: null,
    };
    unsaved = false;
    diskChanged = false;
    editorHoldsFile = false;
    mode = 'preview';
    syncModeButtons();
    updateTitle();
    el.close.hidden = false;
    await showFile();
  }

  function serialDisk(task) {
    const run = diskWork.then(task, task);
    diskWork = run.catch(() => {});
    return run;
  }

  function flagDiskChanged(on) {
    if (diskChanged === on) return;
    diskChanged = on;
    updateTitle();
  }

  async function readDisk(path) {
    try {
      return await ApiClient.readFile(path, target);
    } catch {
      return null; // gone, unreadable or too large now: in any case not the text that was loaded
    }
  }

  // Another program (an agent, typically) may have changed the file since it was loaded: a save
  // over that change asks first.
  async function mayOverwrite(saving, content) {
    const onDisk = await readDisk(saving.path);
    if (onDisk === saving.disk || onDisk === content) return true;
    if (file === saving) flagDiskChanged(true);
    return confirmDialog({
      title: 'Fichier modifié sur le disque',
      message:
        `« ${saving.name} » a été modifié ou supprimé par un autre programme depuis son ouverture. ` +
        'Enregistrer remplacera la version du disque par la tienne.',
      okLabel: 'Écraser',
      danger: true,
    });
  }

  async function saveNow() {
    if (!file) return;
    const saving = file;
    const content = currentContent();
    if (!(await mayOverwrite(saving, content)) || disposed) return;
    try {
      await ApiClient.writeFile(saving.path, content, target);
    } catch (err) {
      console.error('writeFile', err);
      return;
    }
    saving.disk = content;
    saving.clean = content;
    if (file !== saving) return;
    diskChanged = false;
    // Edits typed while the write was in flight keep the file marked unsaved.
    if (currentContent() === content) unsaved = false;
    updateTitle();
  }

  function save() {
    return serialDisk(saveNow);
  }

  // The text on disk again, for an open file without unsaved edits.
  function reloadFrom(text) {
    file.disk = text;
    file.content = text;
    file.clean = null;
    diskChanged = false;
    if (editorHoldsFile && editor) {
      editor.reload(text);
      file.clean = editor.getValue();
    } else if (file.isMd && mode === 'preview') {
      renderMarkdown(el.preview, text);
    }
    updateTitle();
  }

  // After a change on disk: an open file without unsaved edits follows the disk; one with
  // unsaved edits is flagged (its save then asks).
  async function checkDiskNow() {
    const checked = file;
    if (!checked) return;
    const onDisk = await readDisk(checked.path);
    if (file !== checked || disposed) return;
    if (onDisk === checked.disk) flagDiskChanged(false);
    else if (onDisk !== null && !unsaved) reloadFrom(onDisk);
    else flagDiskChanged(true);
  }

  function checkDisk() {
    return serialDisk(checkDiskNow);
  }

  function closeNow() {
    file = null;
    unsaved = false;
    diskChanged = false;
    editorHoldsFile = false;
    updateTitle();
    showEmpty(EMPTY_TEXT);
  }

  async function closeFile() {
    if (!(await confirmDiscard())) return;
    closeNow();
  }

  // The explorer renamed the open file, or a folder above it: later saves go to the new name.
  function followRename(from, to) {
    const moved = file && movedPath(file.path, from, to);
    if (!moved) return;
    const wasMd = file.isMd;
    file.path = moved;
    file.name = baseName(moved);
    file.isMd = isMarkdownPath(moved);
    if (editorHoldsFile) editor?.renameFile(moved);
    updateTitle();
    if (file.isMd === wasMd) return;
    currentContent();
    mode = 'preview';
    syncModeButtons();
    showFile();
  }

  // The explorer sent the open file, or a folder above it, to the trash: the file closes, after
  // the unsaved-edits question when it has edits (kept on refusal, flagged as changed on disk).
  async function followTrash(path) {
    const gone = file;
    if (!gone || movedPath(gone.path, path, path) === null) return;
    if (!(await confirmDiscard())) {
      if (file === gone) flagDiskChanged(true);
      return;
    }
    if (file === gone) closeNow();
  }

  const explorer = FileExplorer($('#tree'), path, {
    target,
    onOpenFile: (p) => openFile(p),
    onRenamed: (from, to) => followRename(from, to),
    onTrashed: (p) => followTrash(p),
  });
  $('#tree-newfile').addEventListener('click', () => explorer.newFile());
  $('#tree-newfolder').addEventListener('click', () => explorer.newFolder());
  $('#tree-refresh').addEventListener('click', () => explorer.refresh());

  listen('fs:changed', () => {
    if (fsTimer !== null) clearTimeout(fsTimer);
    fsTimer = setTimeout(() => {
      fsTimer = null;
      explorer.refresh();
      checkDisk();
    }, FS_REFRESH_DELAY_MS);
  }).then(
    (unlisten) => {
      if (disposed) unlisten().catch(() => {});
      else unlistenFs = unlisten;
    },
    (err) => console.error('listen fs:changed', err),
  );

  const agentPanel = AgentPanel($('#agent-panel'), path, target);
  const imagesPanel = ImagesPanel(el.imagesPanel, { onInsert: (p) => agentPanel.insertPath(p) });
  const terminalPanel = TerminalPanel(el.terminalPanel, path, target, { onHide: () => hideTerminal() });

  const shown = (panel) => !panel.classList.contains('collapsed');
  const layoutEditor = () => editor?.layout();

  function syncColumnGutters() {
    el.gutterLeft.classList.toggle('hidden', !shown(el.treePanel));
    el.gutterRight.classList.toggle('hidden', !shown(el.agentSection) || !shown(el.editorPanel));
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

  el.mdToggle.addEventListener('click', (e) => {
    const b = e.target.closest('.seg-btn');
    if (!b) return;
    currentContent();
    mode = b.dataset.mode === 'source' ? 'source' : 'preview';
    syncModeButtons();
    showFile();
  });
  el.close.addEventListener('click', () => closeFile());
  $('#ws-back').addEventListener('click', async () => {
    if (await confirmDiscard()) callbacks.onClose?.();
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

  function startColumnResize(e, panel, other, key, grows) {
    const startX = e.clientX;
    const startW = panel.getBoundingClientRect().width;
    let width = startW;
    drag(
      e,
      (ev) => {
        const dx = ev.clientX - startX;
        const available = el.body.getBoundingClientRect().width;
        const otherW = shown(other) ? other.getBoundingClientRect().width : 0;
        const reserve = shown(el.editorPanel) ? 160 : 0;
        const max = Math.max(120, available - otherW - reserve - 12);
        width = Math.min(max, Math.max(120, startW + grows * dx));
        panel.style.width = `${width}px`;
      },
      () => {
        store(key, Math.round(width));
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
    startColumnResize(e, el.treePanel, el.agentSection, 'treeW', 1),
  );
  el.gutterRight.addEventListener('mousedown', (e) =>
    startColumnResize(e, el.agentSection, el.treePanel, 'agentW', -1),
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
      checkDisk();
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
    confirmDiscard,
    hasUnsavedChanges: () => Boolean(file && unsaved),
    openFile,
    dispose() {
      disposed = true;
      if (fsTimer !== null) clearTimeout(fsTimer);
      if (unlistenFs) unlistenFs().catch(() => {});
      editor?.dispose();
      editor = null;
      imagesPanel.dispose();
      agentPanel.dispose();
      terminalPanel.dispose();
      host.remove();
    },
  };
}
