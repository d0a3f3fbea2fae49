// Routes Monaco's background workers to the worker scripts of the page bundle. Installed once,
// when the page's script loads, before any editor exists. The workers are separate files of the
// bundle, so they load from the page's own origin.
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker?worker';
import CssWorker from 'monaco-editor/language/css/css.worker?worker';
import HtmlWorker from 'monaco-editor/language/html/html.worker?worker';
import TsWorker from 'monaco-editor/language/typescript/ts.worker?worker';
import { workerKindOfLabel } from './languages.js';

const WORKERS = { editor: EditorWorker, json: JsonWorker, css: CssWorker, html: HtmlWorker, ts: TsWorker };

self.MonacoEnvironment = {
  getWorker(_moduleId, label) {
    return new WORKERS[workerKindOfLabel(label)]();
  },
};
