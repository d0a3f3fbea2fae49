// The code editor of the file pane, on Monaco: one editor per workspace view, one text model per
// shown file, Ctrl+S handed to the view's save callback.
import './monaco_workers.js';
import * as monaco from 'monaco-editor';
import { ApiClient } from '../../kit/core.js';
import { languageOfPath } from './languages.js';

export { languageOfPath };

// The editor sees one file at a time, never the project's modules or packages: its "cannot find
// module" errors would mark every import of a real project. Syntax and type errors stay.
export const MODULE_RESOLUTION_CODES = [2307, 2732, 2792, 2875, 7016];

for (const defaults of [monaco.typescript.typescriptDefaults, monaco.typescript.javascriptDefaults]) {
  const options = defaults.getDiagnosticsOptions();
  defaults.setDiagnosticsOptions({
    ...options,
    diagnosticCodesToIgnore: [...(options.diagnosticCodesToIgnore ?? []), ...MODULE_RESOLUTION_CODES],
  });
}

// Pasting. When the source offers only plain UTF-8 text (xclip, many terminals), the web view's
// paste event lists no type, though its text is there, and Monaco then pastes nothing; its menu
// entry reads the asynchronous clipboard, which the web view does not grant. Both paste the text
// themselves, taken from the event or else from the core's clipboard, as the page's fields do.
const liveEditors = new Set();
let menuPasteInstalled = false;

function pasteText(editor, text) {
  if (text === '' || !editor.getModel()) return;
  editor.trigger('keyboard', 'paste', { text, pasteOnNewLine: false, multicursorText: null, mode: null });
}

async function pasteFromCore(editor) {
  let text;
  try {
    text = await ApiClient.clipboardGetText();
  } catch {
    return;
  }
  if (typeof text === 'string') pasteText(editor, text);
}

function installMenuPaste() {
  if (menuPasteInstalled) return;
  menuPasteInstalled = true;
  monaco.editor.registerCommand('editor.action.clipboardPasteAction', () => {
    const focused = [...liveEditors].find((ed) => ed.hasTextFocus());
    return focused ? pasteFromCore(focused) : undefined;
  });
}

export function CodeEditor(host) {
  const editor = monaco.editor.create(host, {
    value: '',
    theme: 'vs-dark',
    automaticLayout: true,
    readOnly: false,
    minimap: { enabled: false },
    fontFamily: '"Cascadia Code", Consolas, monospace',
    fontSize: 13,
    scrollBeyondLastLine: false,
    tabSize: 2,
  });
  let saveCallback = null;
  let changeCallback = null;
  let settingFile = false;
  liveEditors.add(editor);
  installMenuPaste();

  editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => saveCallback?.());
  editor.onDidChangeModelContent(() => {
    if (!settingFile) changeCallback?.();
  });
  // Before Monaco's own handler on its input (capture phase): a paste that lists its text, or
  // files, stays Monaco's.
  const onPaste = (e) => {
    const data = e.clipboardData;
    if (data && ([...data.types].includes('text/plain') || data.files?.length > 0)) return;
    e.preventDefault();
    e.stopPropagation();
    const text = data?.getData('text/plain') ?? '';
    if (text !== '') pasteText(editor, text);
    else pasteFromCore(editor);
  };
  host.addEventListener('paste', onPaste, true);

  function setModel(model) {
    const previous = editor.getModel();
    settingFile = true;
    try {
      editor.setModel(model);
    } finally {
      settingFile = false;
    }
    previous?.dispose();
  }

  return {
    setFile(path, content) {
      setModel(monaco.editor.createModel(content, languageOfPath(path)));
    },
    // The same file read again: its new text, with the cursor and scroll position kept.
    reload(content) {
      const model = editor.getModel();
      const view = editor.saveViewState();
      setModel(monaco.editor.createModel(content, model ? model.getLanguageId() : 'plaintext'));
      if (view) editor.restoreViewState(view);
    },
    // The file was renamed: colouring follows its new name.
    renameFile(path) {
      const model = editor.getModel();
      if (model) monaco.editor.setModelLanguage(model, languageOfPath(path));
    },
    getValue: () => editor.getValue(),
    // Whether the editor holds exactly this text; the length is compared first, so that most
    // keystrokes cost no copy of a large file.
    hasText(text) {
      const model = editor.getModel();
      return Boolean(model) && model.getValueLength() === text.length && model.getValue() === text;
    },
    onSave(callback) {
      saveCallback = callback;
    },
    onChange(callback) {
      changeCallback = callback;
    },
    layout: () => editor.layout(),
    focus: () => editor.focus(),
    dispose() {
      liveEditors.delete(editor);
      host.removeEventListener('paste', onPaste, true);
      const model = editor.getModel();
      editor.dispose();
      model?.dispose();
    },
  };
}
