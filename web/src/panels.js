// The panels that the workspace view hosts: the agent panel, the images panel and the shell
// terminal panel. Each factory returns the handle the workspace view drives.
export { AgentPanel } from './agent-panel.js';
export { ImagesPanel } from './images-panel.js';
export { TerminalPanel } from './terminal-panel.js';
