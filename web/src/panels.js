// The seam between the workspace view and the panels that other parts of the page provide: the
// agent panel, the images panel and the shell terminal panel. Each factory returns the handle the
// workspace view drives. Until a real component is wired here, its place shows a quiet notice
// and its handle answers as an empty panel would.

function notice(host, title, text) {
  host.innerHTML =
    `<div class="panel-head">${title}</div>` +
    `<div class="placeholder-panel">${text}</div>`;
}

export function AgentPanel(host, _path, _target) {
  notice(host, 'Agents', 'Aucune session d’agent.');
  return {
    fit() {},
    insertPath() {},
    focusAgent: () => false,
    newSession() {},
    dispose() {},
  };
}

export { ImagesPanel } from './images-panel.js';

export function TerminalPanel(host, _cwd, _target, _callbacks = {}) {
  notice(host, 'Terminal', 'Aucun terminal.');
  let count = 0;
  return {
    newTerminal() {
      count += 1;
    },
    get count() {
      return count;
    },
    fit() {},
    dispose() {},
  };
}
