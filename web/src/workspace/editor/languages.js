// The language of a file for the code editor, taken from the text after the last "." of the path.
const LANGUAGES = {
  ts: 'typescript', tsx: 'typescript', cts: 'typescript', mts: 'typescript',
  js: 'javascript', jsx: 'javascript', cjs: 'javascript', mjs: 'javascript', json: 'json',
  css: 'css', scss: 'scss', less: 'less', html: 'html', htm: 'html', md: 'markdown',
  markdown: 'markdown', xml: 'xml', sql: 'sql', rs: 'rust', py: 'python', go: 'go',
  java: 'java', c: 'c', h: 'c', cpp: 'cpp', hpp: 'cpp', cs: 'csharp', sh: 'shell',
  ps1: 'powershell', yml: 'yaml', yaml: 'yaml', toml: 'ini',
};

export function languageOfPath(path) {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return Object.hasOwn(LANGUAGES, ext) ? LANGUAGES[ext] : 'plaintext';
}

// Which of the bundle's worker scripts serves a Monaco worker label.
export function workerKindOfLabel(label) {
  if (label === 'json') return 'json';
  if (label === 'css' || label === 'scss' || label === 'less') return 'css';
  if (label === 'html' || label === 'handlebars' || label === 'razor') return 'html';
  if (label === 'typescript' || label === 'javascript') return 'ts';
  return 'editor';
}
