// The mission-control page's state and the functions that apply what happens to it: the core's
// events and lists, the user's tab and focus. They read and change the state alone (no document,
// no core) and say what changed, so that the page knows what to draw again.

export function initialState() {
  return {
    agents: new Map(), // session id → the core's record
    queue: [],
    killSwitch: false,
    audit: [],
    // Whether the audit file takes entries (the core's word), and what the page says of it:
    // 'failing' while it takes none, 'mended' once it takes them again (until the user closes
    // the notice), null when there is nothing to say.
    auditState: { writable: true, error: '' },
    auditNotice: null,
    policies: [],
    settings: null,
    projectOrder: [],
    tab: 'wall',
    // The focused card: the item it shows, and its place for when that item leaves the queue.
    focused: 0,
    focusedId: null,
    // The core's refusal of the user's last answer, shown on its card: {itemId, text} or null.
    refusal: null,
    visible: false,
  };
}

const projectOf = (record) => String(record?.project ?? '');

// The focused card follows its item: where the item still is, else the place it left (the last
// card when that place is gone).
export function placeFocus(state) {
  const at = state.queue.findIndex((item) => item.item_id === state.focusedId);
  if (at >= 0) state.focused = at;
  else state.focused = Math.max(0, Math.min(state.focused, state.queue.length - 1));
  state.focusedId = state.queue[state.focused]?.item_id ?? null;
}

export function focusCard(state, index) {
  state.focused = Math.max(0, Math.min(state.queue.length - 1, index));
  state.focusedId = state.queue[state.focused]?.item_id ?? null;
}

// The queued item the focused card shows, or undefined.
export function focusedItem(state) {
  return state.queue[state.focused];
}

// A queue snapshot of the core; the focus stays on its item.
export function applyQueue(state, snapshot) {
  state.queue = Array.isArray(snapshot?.items) ? snapshot.items : [];
  state.killSwitch = snapshot?.kill_switch === true;
  placeFocus(state);
}

// An agent's new record: null when it is no record, else its project and whether it moved to
// another project (the wall's groups change then).
export function applyAgentState(state, record) {
  if (!record || typeof record.id !== 'string') return null;
  const before = state.agents.get(record.id);
  state.agents.set(record.id, record);
  const project = projectOf(record);
  return { id: record.id, project, regrouped: before !== undefined && projectOf(before) !== project };
}

// The end of a session. The core drops its queued items without a queue event: so does the page.
// Says the project it was shown in (null when the page did not know it) and whether the queue
// changed.
export function applyAgentGone(state, id) {
  const before = state.agents.get(id);
  state.agents.delete(id);
  const queued = state.queue.some((item) => item.agent_id === id);
  if (queued) {
    applyQueue(state, { items: state.queue.filter((item) => item.agent_id !== id), kill_switch: state.killSwitch });
  }
  return { id, project: before ? projectOf(before) : null, queueChanged: queued };
}

// A new audit entry, which comes before the ones listed.
export function applyAudit(state, entry) {
  if (!entry) return false;
  state.audit.unshift(entry);
  return true;
}

// The core's word on the audit file ("mc:audit-state", or its state at a load); false when it is
// no such word.
export function applyAuditState(state, word) {
  if (typeof word?.writable !== 'boolean') return false;
  const was = state.auditState.writable;
  state.auditState = { writable: word.writable, error: String(word.error ?? '') };
  if (!word.writable) state.auditNotice = 'failing';
  else if (!was) state.auditNotice = 'mended';
  return true;
}

// The user closes the notice that the audit is written again; false when none was shown.
export function dismissAuditNotice(state) {
  if (state.auditNotice !== 'mended') return false;
  state.auditNotice = null;
  return true;
}

export function applyProjects(state, open) {
  state.projectOrder = (open?.items ?? []).map((item) => item.path);
}

// The user's order of the wall's project groups, until the core's list comes back.
export function applyProjectOrder(state, order) {
  state.projectOrder = order;
}

export function applyPolicies(state, policies) {
  state.policies = policies;
}

export function applySettings(state, settings) {
  state.settings = settings;
}

// One mission-control setting of the settings copy, as the user changed it ahead of its save;
// a copy without a mission-control record starts from `defaults`.
export function applyMcSetting(state, name, value, defaults) {
  if (!state.settings) return;
  state.settings.mc = state.settings.mc ?? defaults;
  state.settings.mc[name] = value;
}

// The audit entries listed: a reply that is no list shows none.
export function applyAuditList(state, entries) {
  state.audit = Array.isArray(entries) ? entries : [];
}

// The core's (or the page's own) refusal of the user's answer to an item, shown on its card.
export function applyRefusal(state, itemId, text) {
  state.refusal = { itemId, text };
}

// The user's next action ends the refusal shown; says whether there was one.
export function clearRefusal(state) {
  const had = state.refusal !== null;
  state.refusal = null;
  return had;
}

// Whether the page is shown; false when that was so already.
export function applyVisible(state, visible) {
  if (visible === state.visible) return false;
  state.visible = visible;
  return true;
}

// The lists of a load. `gone` holds the sessions that ended while the load was on its way: the
// older listing must not bring back their records or their queued items.
export function applyLoad(state, { agents, queue, policies, settings, open }, gone = new Set()) {
  state.agents = new Map();
  for (const record of agents) if (!gone.has(record.id)) state.agents.set(record.id, record);
  state.policies = policies;
  state.settings = settings;
  applyProjects(state, open);
  const items = Array.isArray(queue?.items) ? queue.items : [];
  applyQueue(state, { ...queue, items: items.filter((item) => !gone.has(item.agent_id)) });
}

// The user's choice of a tab: the last refusal goes; a tab other than the one shown starts on
// its first card. False when the tab was the one shown already.
export function applyTab(state, tab) {
  state.refusal = null;
  if (tab === state.tab) return false;
  state.tab = tab;
  focusCard(state, 0);
  return true;
}

// Whether something waits for the user: a queued item or an agent at a confirmation.
export function somethingWaits(state) {
  if (state.queue.length !== 0) return true;
  for (const a of state.agents.values()) if (a.state === 'waiting_confirmation') return true;
  return false;
}

// The records of one project's agents, in the order met.
export function recordsOf(state, project) {
  return recordsOfEach(state, [project]).get(project);
}

// The records of each of `projects`, in the order met, from one look at every agent.
export function recordsOfEach(state, projects) {
  const byProject = new Map([...projects].map((project) => [project, []]));
  for (const record of state.agents.values()) byProject.get(projectOf(record))?.push(record);
  return byProject;
}
