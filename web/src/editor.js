// The code editor of the file pane, on Monaco: one editor per workspace view, one text model per
// shown file, Ctrl+S handed to the view's save callback.
import './monaco_workers.js';
import * as monaco from 'monaco-editor';
import { languageOfPath } from './languages.js';

export { languageOfPath };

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

  editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => saveCallback?.());
  editor.onDidChangeModelContent(() => {
    if (!settingFile) changeCallback?.();
  });

  return {
    setFile(path, content) {
      const previous = editor.getModel();
      const model = monaco.editor.createModel(content, languageOfPath(path));
      settingFile = true;
      try {
        editor.setModel(model);
      } finally {
        settingFile = false;
      }
      previous?.dispose();
    },
    getValue: () => editor.getValue(),
    onSave(callback) {
      saveCallback = callback;
    },
    onChange(callback) {
      changeCallback = callback;
    },
    layout: () => editor.layout(),
    focus: () => editor.focus(),
    dispose() {
      const model = editor.getModel();
      editor.dispose();
      model?.dispose();
    },
  };
}
