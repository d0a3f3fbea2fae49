// The direction of the page's folders, checked like the core's layers: every import (static,
// `import()` or `export … from`) of a module under web/src points to its own folder or to one the
// folder may use; the host bridge is touched only by kit/core.js; only kit/events.js subscribes
// to the core (listen) and writes event names; no module reaches itself again through its imports.
// Nor does a module go round the folders through the document: it reads (in a selector or a
// class test) only the class names of its own folder and of those it may import, a folder owning
// the class names its stylesheets style and its markup writes. Every breach is printed and the run
// fails.
//   node scripts/check_page_imports.mjs [web/src]
import fs from 'node:fs';
import path from 'node:path';

// What each folder may import besides itself. main.js, the entry, sits above them all.
const USES = {
  app: ['workspace', 'mission', 'kit'],
  workspace: ['terminals', 'kit'],
  terminals: ['kit'],
  mission: ['kit'],
  kit: [],
};
const ENTRY = 'main.js';
const BRIDGE_OWNER = 'kit/core.js';
const EVENT_TABLE = 'kit/events.js';

const root = path.resolve(process.argv[2] ?? path.join(import.meta.dirname, '..', 'web', 'src'));
const specifier = /(?:\bimport\s*\(\s*|\bfrom\s*|\bimport\s+)(['"])([^'"]+)\1/g;
const rawListen = /\bimport\s*\{[^}]*\blisten\b[^}]*\}\s*from\s*['"][^'"]*kit\/core\.js['"]/;
const eventName = /(['"`])((?:pty|fs|ide|agent|mc|page):[a-z][a-z-]*)\1/g;

// The source with its comments blanked, so that prose naming an import or an event is not read.
function code(text) {
  return text.replace(/\/\*[\s\S]*?\*\/|(^|[^:'"`\\])\/\/[^\n]*/g, (m, lead = '') => lead + ' '.repeat(m.length - lead.length));
}

const classInSelector = /\.(-?[_a-zA-Z][\w-]*)/g;
const selectorCall = /\b(?:querySelector|querySelectorAll|closest|matches)\(\s*(['"`])((?:(?!\1)[^\\]|\\[^])*)\1/g;
const classTest = /\b(?:classList\.contains|getElementsByClassName)\(\s*(['"`])([^'"`]*)\1/g;
const classAttribute = /\bclass=\\?["']([^"'$\\]*)/g;
const classWrite = /\b(?:className\s*=|classList\.(?:add|toggle))\s*\(?\s*(['"`])([^'"`$]*)\1/g;

// The class names a stylesheet styles: those of its selectors.
function styledClasses(css) {
  const out = new Set();
  for (const [, selector] of css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{/g))
    for (const [, name] of selector.matchAll(classInSelector)) out.add(name);
  return out;
}

// The class names a module writes into the document: class attributes of its markup, className and
// classList writes.
function writtenClasses(source) {
  const out = new Set();
  for (const [, names] of source.matchAll(classAttribute)) for (const name of names.split(/\s+/)) if (name) out.add(name);
  for (const [, , names] of source.matchAll(classWrite)) for (const name of names.split(/\s+/)) if (name) out.add(name);
  return out;
}

// The class names a module reads from the document: in selectors and class tests.
function readClasses(source) {
  const out = new Set();
  for (const [, , selector] of source.matchAll(selectorCall)) for (const [, name] of selector.matchAll(classInSelector)) out.add(name);
  for (const [, , names] of source.matchAll(classTest)) for (const name of names.split(/\s+/)) if (name) out.add(name);
  return out;
}

function folderOf(relative) {
  return relative.includes('/') ? relative.slice(0, relative.indexOf('/')) : null;
}

// The modules of the page that `relative` imports, as paths under root.
function importsOf(relative, source) {
  const out = [];
  for (const [, , spec] of source.matchAll(specifier)) {
    if (spec.startsWith('.')) out.push(path.relative(root, path.resolve(root, path.dirname(relative), spec)).split(path.sep).join('/'));
  }
  return out;
}

// A circle of imports through `start`, as the list of its modules, or null.
function circleThrough(start, graph) {
  const seen = new Set();
  const walk = (at, trail) => {
    for (const next of graph.get(at) ?? []) {
      if (next === start) return [...trail, next];
      if (seen.has(next)) continue;
      seen.add(next);
      const found = walk(next, [...trail, next]);
      if (found) return found;
    }
    return null;
  };
  return walk(start, [start]);
}

function check(relative, text, graph, owners) {
  const breaches = [];
  const source = text;
  const own = folderOf(relative);
  const circle = circleThrough(relative, graph);
  if (circle) breaches.push(`${relative}: imports itself again through ${circle.join(' → ')}`);
  if (relative !== ENTRY && !(own in USES)) breaches.push(`${relative}: not in a folder of the page (${Object.keys(USES).join(', ')})`);
  for (const [, , spec] of source.matchAll(specifier)) {
    if (!spec.startsWith('.')) continue; // a package
    const target = path.relative(root, path.resolve(root, path.dirname(relative), spec));
    if (relative === ENTRY) continue;
    if (target.startsWith('..')) {
      breaches.push(`${relative}: imports ${spec}, outside the page's folders`);
      continue;
    }
    const to = folderOf(target);
    if (to !== own && !(USES[own] ?? []).includes(to)) breaches.push(`${relative}: ${own} imports ${to ?? target} (${spec})`);
  }
  if (relative !== ENTRY) {
    for (const name of readClasses(source)) {
      const of = owners.get(name);
      if (!of || of.has(own) || (USES[own] ?? []).some((f) => of.has(f))) continue;
      breaches.push(`${relative}: ${own} reads the class name ${name} of ${[...of].sort().join(', ')}`);
    }
  }
  if (relative !== BRIDGE_OWNER && /__host\b/.test(source)) breaches.push(`${relative}: reaches the host bridge, which only ${BRIDGE_OWNER} does`);
  if (relative !== EVENT_TABLE) {
    if (rawListen.test(source)) breaches.push(`${relative}: subscribes to the core itself, which only ${EVENT_TABLE} does (onCore)`);
    for (const [, , name] of source.matchAll(eventName)) breaches.push(`${relative}: writes the event name ${name}, which only ${EVENT_TABLE} does`);
  }
  return breaches;
}

const files = fs.readdirSync(root, { recursive: true }).filter((f) => /\.(js|mjs)$/.test(f)).sort();
const sources = new Map(files.map((f) => [f.split(path.sep).join('/'), code(fs.readFileSync(path.join(root, f), 'utf8'))]));
const graph = new Map([...sources].map(([f, source]) => [f, importsOf(f, source)]));
// class name → the folders that style it or write it.
const owners = new Map();
const own = (name, folder) => {
  if (!folder) return;
  if (!owners.has(name)) owners.set(name, new Set());
  owners.get(name).add(folder);
};
for (const f of fs.readdirSync(root, { recursive: true }).filter((f) => f.endsWith('.css'))) {
  for (const name of styledClasses(fs.readFileSync(path.join(root, f), 'utf8'))) own(name, folderOf(f.split(path.sep).join('/')));
}
for (const [f, source] of sources) for (const name of writtenClasses(source)) own(name, folderOf(f));
const breaches = [...sources].flatMap(([f, source]) => check(f, source, graph, owners));
for (const b of breaches) console.log(b);
if (breaches.length > 0) {
  console.log(`${breaches.length} breach(es) of the page's folders (app → workspace | mission, workspace → terminals, all → kit)`);
  process.exit(1);
}
console.log(`${files.length} modules, imports in order`);
