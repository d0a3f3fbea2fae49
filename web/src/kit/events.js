// What the page hears: the core's events, through one subscription per event for the whole page
// fanned out to every handler, and the page's own events between its parts. Every event name the
// page uses is in one of the two tables below; no other module writes one.
import { bridgeToken, listen } from './core.js';

// Events the core emits (their payloads are the core's).
export const CORE_EVENTS = Object.freeze({
  ptyData: 'pty:data',
  ptyExit: 'pty:exit',
  fsChanged: 'fs:changed',
  shotsChanged: 'ide:shots-changed',
  agentState: 'agent:state',
  agentGone: 'agent:gone',
  mcQueue: 'mc:queue',
  mcAudit: 'mc:audit',
  mcAuditState: 'mc:audit-state',
});

// Events one part of the page sends another, on the window.
export const PAGE_EVENTS = Object.freeze({
  missionVisibility: 'page:mission-visibility',
  focusAgent: 'page:focus-agent',
  newAgent: 'page:new-agent',
  openProject: 'page:open-project',
  closeProject: 'page:close-project',
  reorderProjects: 'page:reorder-projects',
  projectsChanged: 'page:projects-changed',
  hotkeyChanged: 'page:hotkey-changed',
});

const coreNames = new Set(Object.values(CORE_EVENTS));
const pageNames = new Set(Object.values(PAGE_EVENTS));

function known(names, name) {
  if (!names.has(name)) throw new Error(`unknown event ${name}`);
}

// Per host bridge (a test installs a fresh one): event name → { handlers, listening, ready }.
// The subscription lives while some handler is there: the last one gone ends it, and the next
// handler makes a new one.
const ears = new WeakMap();

function earsOfBridge() {
  const token = bridgeToken();
  let byName = ears.get(token);
  if (!byName) ears.set(token, (byName = new Map()));
  return byName;
}

function ear(byName, name) {
  let entry = byName.get(name);
  if (entry) return entry;
  const handlers = new Set();
  const deliver = (event) => {
    for (const handler of [...handlers]) {
      try {
        handler(event?.payload);
      } catch (err) {
        console.error(name, err);
      }
    }
  };
  const listening = listen(name, deliver);
  entry = { handlers, listening, ready: null };
  const current = entry;
  entry.ready = listening.then(
    () => undefined,
    (err) => {
      if (byName.get(name) === current) byName.delete(name); // the next handler asks again
      console.error(`listen ${name}`, err);
      throw err;
    },
  );
  entry.ready.catch(() => {}); // a caller that ignores ready is not left an unhandled rejection
  byName.set(name, entry);
  return entry;
}

function release(byName, name, entry) {
  if (entry.handlers.size > 0 || byName.get(name) !== entry) return;
  byName.delete(name);
  entry.listening.then((unlisten) => unlisten()).catch(() => {});
}

// Calls handler(payload) at every emission of the core event `name`. Returns dispose(), which
// may be called at once, before the page's subscription is made; dispose.ready settles once the
// subscription is (and rejects when the host refused it).
export function onCore(name, handler) {
  known(coreNames, name);
  const byName = earsOfBridge();
  const entry = ear(byName, name);
  entry.handlers.add(handler);
  const dispose = () => {
    if (entry.handlers.delete(handler)) release(byName, name, entry);
  };
  dispose.ready = entry.ready;
  return dispose;
}

// Calls handler(detail) at every page event `name` sent in window `win`; returns dispose().
export function onPage(name, handler, win = globalThis.window) {
  known(pageNames, name);
  const listener = (e) => handler(e.detail);
  win.addEventListener(name, listener);
  return () => win.removeEventListener(name, listener);
}

export function emitPage(name, detail, win = globalThis.window) {
  known(pageNames, name);
  win.dispatchEvent(new win.CustomEvent(name, { detail }));
}
