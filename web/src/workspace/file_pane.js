// The file pane of a project: the open file in the code editor, the markdown preview or, for an
// image, the picture scaled to fit the pane; its unsaved state and its title, saves that ask before overwriting a change made on disk by another
// program, and following the disk, renames and trashes reported by the explorer.
import { ApiClient } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { confirmDialog, saveFailedDialog } from '../kit/dialogs.js';
import { baseName, isMarkdownPath, movedPath } from '../kit/paths.js';
import './file_pane.css';

const EMPTY_TEXT = 'Sélectionne un fichier dans l\'arborescence.';
const NO_FILE = 'Aucun fichier ouvert';
const CHANGED_ON_DISK = 'modifié sur le disque';

// Files shown as pictures (the core tells the kind by the first bytes; an SVG is text, edited).
const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico']);

export function isImagePath(path) {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 && IMAGE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

// The pane's head (title, disk flag, markdown mode, close) and its views.
export function filePaneMarkup() {
  return (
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
    '</div>'
  );
}

// el: the pane's elements (title, diskChanged, mdToggle, close, monaco, preview, empty);
// createEditor(host) and renderMarkdown(host, text) make its two views.
export function FilePane(el, target, { createEditor, renderMarkdown }) {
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
    if (file.isImage) {
      editorHoldsFile = false;
      const view = document.createElement('div');
      view.className = 'image-view';
      const img = document.createElement('img');
      img.className = 'image-view-img';
      img.alt = file.name;
      img.src = file.content;
      view.appendChild(img);
      el.preview.replaceChildren(view);
      showPane('preview');
      return;
    }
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
    const isImage = isImagePath(filePath);
    let content;
    try {
      content = await (isImage ? ApiClient.readImage(filePath, target) : ApiClient.readFile(filePath, target));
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
      path: filePath, content, isMd: !isImage && isMarkdownPath(filePath), isImage, name: baseName(filePath),
      disk: content, clean: null,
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

  async function readDisk(path, isImage = false) {
    try {
      return await (isImage ? ApiClient.readImage(path, target) : ApiClient.readFile(path, target));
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
    // A picture is shown, never written: its text here is a data URL, not its bytes.
    if (!file || file.isImage) return;
    const saving = file;
    const content = currentContent();
    if (!(await mayOverwrite(saving, content)) || disposed) return;
    try {
      await ApiClient.writeFile(saving.path, content, target);
    } catch (err) {
      // The file keeps its unsaved mark; the user hears why (the dialog is not waited for: the
      // other disk checks go on meanwhile).
      saveFailedDialog(`« ${saving.name} » n'a pas été enregistré`, err);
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
    if (file.isImage) {
      showFile();
    } else if (editorHoldsFile && editor) {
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
    const onDisk = await readDisk(checked.path, checked.isImage);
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
    file.isMd = !file.isImage && isMarkdownPath(moved);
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

  el.mdToggle.addEventListener('click', (e) => {
    const b = e.target.closest('.seg-btn');
    if (!b) return;
    currentContent();
    mode = b.dataset.mode === 'source' ? 'source' : 'preview';
    syncModeButtons();
    showFile();
  });
  el.close.addEventListener('click', () => closeFile());

  return {
    openFile,
    confirmDiscard,
    checkDisk,
    followRename,
    followTrash,
    hasUnsavedChanges: () => Boolean(file && unsaved),
    layout: () => editor?.layout(),
    dispose() {
      disposed = true;
      editor?.dispose();
      editor = null;
    },
  };
}
