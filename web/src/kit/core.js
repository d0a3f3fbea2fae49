// The page's command client: the only module that talks to the host bridge (window.__host).
// Every other module calls the core through ApiClient and hears it through kit/events.js.

function bridge() {
  const host = globalThis.window?.__host;
  if (!host) throw new Error('host bridge missing');
  return host;
}

// An opaque key for the bridge in use, under which kit/events.js keeps its subscriptions (a
// reloaded host, or a test's fresh one, starts with none).
const tokens = new WeakMap();
export function bridgeToken() {
  const host = bridge();
  if (!tokens.has(host)) tokens.set(host, Object.freeze({}));
  return tokens.get(host);
}

// Calls one named command with one argument object; resolves with the decoded result and
// rejects with the reply's error value (a plain string). Other modules call ApiClient.
function invoke(cmd, args = {}) {
  try {
    return bridge().invoke(cmd, args ?? {}, undefined);
  } catch (err) {
    return Promise.reject(err);
  }
}

async function unlisten(event, eventId) {
  bridge().unregisterListener(event, eventId);
  await invoke('plugin:event|unlisten', { event, eventId });
}

// Subscribes handler to every emission of a core event; resolves with the function that ends
// the subscription once the host has registered the listener. kit/events.js holds the page's
// one subscription per event over it.
export async function listen(event, handler) {
  const handlerId = bridge().transformCallback(handler);
  const eventId = await invoke('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  });
  return async () => unlisten(event, eventId);
}

// What the host asks before the window closes: the guard resolves to false to keep it open.
// Without a guard, or when it fails, the window closes.
export function setCloseGuard(guard) {
  Object.defineProperty(globalThis.window, '__closeGuard', {
    value: guard,
    writable: false,
    configurable: true,
    enumerable: false,
  });
}

export const LOCAL_TARGET = Object.freeze({ kind: 'local' });

export function defaultMcSettings() {
  return {
    auto_level: 'allowlist',
    project_overrides: {},
    kill_switch: false,
    auto_deny_hard: false,
    quiescence_ms: 800,
    notify_os: true,
    notify_sound: false,
    notify_badge: true,
    hotkey: 'ctrl+m',
  };
}

// Default parameters apply to undefined only, so an explicit null target travels as null.
const T = LOCAL_TARGET;

export const ApiClient = Object.freeze({
  appVersion: () => invoke('app_version', {}),
  readDir: (path, target = T) => invoke('read_dir', { path, target }),
  readFile: (path, target = T) => invoke('read_file', { path, target }),
  readImage: (path, target = T) => invoke('read_image', { path, target }),
  writeFile: (path, content, target = T) => invoke('write_file', { path, content, target }),
  createDir: (path, target = T) => invoke('create_dir', { path, target }),
  createFile: (path, target = T) => invoke('create_file', { path, target }),
  renamePath: (from, to, target = T) => invoke('rename_path', { from, to, target }),
  trashPath: (path, target = T) => invoke('trash_path', { path, target }),
  openExternal: (url) => invoke('open_external', { url }),
  revealInExplorer: (path) => invoke('reveal_in_explorer', { path }),
  clipboardSetText: (text) => invoke('clipboard_set_text', { text }),
  clipboardGetText: () => invoke('clipboard_get_text', {}),
  // Saves an image on the clipboard as a shot; resolves with its path, or a non-text value when
  // the clipboard holds no image.
  clipboardSaveImage: () => invoke('clipboard_save_image', {}),
  // The native folder picker; resolves with the chosen path, or a non-text value on cancel.
  openDialog: (options) => invoke('plugin:dialog|open', { options }),
  watchWorkspace: (path, target = T) => invoke('watch_workspace', { path, target }),
  unwatchWorkspace: () => invoke('unwatch_workspace', {}),
  cloneRepo: (url, destParent) => invoke('clone_repo', { url, destParent }),
  providerAvailable: (provider, target = T) => invoke('provider_available', { provider, target }),
  wslListDistros: () => invoke('wsl_list_distros', {}),
  wslToUnc: (distro, linuxPath) => invoke('wsl_to_unc', { distro, linuxPath }),
  wslToLinux: (distro, winPath) => invoke('wsl_to_linux', { distro, winPath }),
  listRecentWorkspaces: () => invoke('list_recent_workspaces', {}),
  addRecentWorkspace: (path, target = T) => invoke('add_recent_workspace', { path, target }),
  removeRecentWorkspace: (path, target = T) => invoke('remove_recent_workspace', { path, target }),
  listOpenProjects: () => invoke('list_open_projects', {}),
  saveOpenProjects: (open) => invoke('save_open_projects', { open }),
  listSessions: (cwd) => invoke('list_sessions', { cwd }),
  saveSessions: (cwd, sessions) => invoke('save_sessions', { cwd, sessions }),
  listPastConversations: (cwd, target = T) => invoke('list_past_conversations', { cwd, target }),
  claudeSessionExists: (cwd, uuid, target = T) =>
    invoke('claude_session_exists', { cwd, uuid, target }),
  listShots: () => invoke('list_shots', {}),
  shotThumbnail: (path) => invoke('shot_thumbnail', { path }),
  deleteShot: (path) => invoke('delete_shot', { path }),
  clearShots: () => invoke('clear_shots', {}),
  getSettings: () => invoke('get_settings', {}),
  saveSettings: (settings) => invoke('save_settings', { settings }),
  providerSpecs: () => invoke('provider_specs', {}),
  ptyStart: ({ id, cwd, provider, sessionUuid, resume, target, cols, rows }) =>
    invoke('pty_start', { id, cwd, provider, sessionUuid, resume, target, cols, rows }),
  shellStart: (id, cwd, target, cols, rows) => invoke('shell_start', { id, cwd, target, cols, rows }),
  ptyWrite: (id, data) => invoke('pty_write', { id, data }),
  // One character per byte, which the core writes as that byte.
  ptyWriteBytes: (id, data) => invoke('pty_write_bytes', { id, data }),
  ptyResize: (id, cols, rows) => invoke('pty_resize', { id, cols, rows }),
  ptyShow: (id, shown) => invoke('pty_show', { id, shown }),
  // Acknowledges output events as parsed (the core's flow control): acks holds one { id, events }
  // per session, the `events` next events of session `id`.
  ptyAck: (acks) => invoke('pty_ack', { acks }),
  ptyKill: (id) => invoke('pty_kill', { id }),
  ptyKillAll: () => invoke('pty_kill_all', {}),
  ptyQueuePrompt: (id, text, submit) => invoke('pty_queue_prompt', { id, text, submit }),
  ptySetTitle: (id, title) => invoke('pty_set_title', { id, title }),
  mcListAgents: () => invoke('mc_list_agents', {}),
  mcListQueue: () => invoke('mc_list_queue', {}),
  mcAuditState: () => invoke('mc_audit_state', {}),
  mcResolve: (itemId, action) => invoke('mc_resolve', { itemId, action }),
  mcInject: (agentId, keys) => invoke('mc_inject', { agentId, keys }),
  mcSetKillSwitch: (on) => invoke('mc_set_kill_switch', { on }),
  mcSetAutoLevel: (level, project = null) => invoke('mc_set_auto_level', { level, project }),
  mcListPolicies: () => invoke('mc_list_policies', {}),
  mcUpsertPolicy: (policy) => invoke('mc_upsert_policy', { policy }),
  mcDeletePolicy: (id) => invoke('mc_delete_policy', { id }),
  mcListAudit: (filter = {}) => invoke('mc_list_audit', { filter }),
});
