// The panels that the workspace view hosts: the agent panel, the images panel and the shell
// terminal panel. Each factory returns the handle the workspace view drives.
export { AgentPanel } from '../terminals/agent_panel.js';
export { ImagesPanel } from './images_panel.js';
export { TerminalPanel } from '../terminals/shell_panel.js';
