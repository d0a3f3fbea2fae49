// A mission-control page over the fake host: the core's lists as plain data the test changes,
// the commands recorded, and the page's window events collected.
import { afterEach, vi } from 'vitest';
import { installFakeHost, settle } from '../support/fake_host.js';
import { defaultMcSettings } from '../../../web/src/kit/core.js';
import { PAGE_EVENTS } from '../../../web/src/kit/events.js';
import { MissionControl } from '../../../web/src/mission/page.js';

export function agent(id, project, provider, state, extra = {}) {
  return { id, project, provider, state, confirmation: null, tail: [], updated_at: 1, ...extra };
}

export function prompt(summary, extra = {}) {
  return {
    prompt_excerpt: 'Do you want to proceed?',
    action_summary: summary,
    choices: [
      { key: '1', label: 'Yes', kind: 'approve' },
      { key: '2', label: "Yes, and don't ask again", kind: 'approve_always' },
      { key: '3', label: 'No', kind: 'reject' },
    ],
    default_index: 0,
    signature_id: 'claude/numbered-prompt@v3',
    ...extra,
  };
}

export function queueItem(n, agentId, project, extra = {}) {
  return {
    item_id: `q${n}`,
    agent_id: agentId,
    project,
    provider: 'claude',
    confirmation: prompt(`Bash(cmd ${n})`),
    enqueued_at: n,
    priority: 80,
    deny_flagged: false,
    ...extra,
  };
}

export function settingsRecord(mc = {}) {
  return {
    schema_version: 1,
    providers: {},
    mc: { ...defaultMcSettings(), ...mc },
  };
}

export const texts = (els) => els.map((e) => e.textContent);

let current = null; // the page of the running test

// For the calling test file: after each test, the page it made is disposed and every spy restored.
export function endEachTest() {
  afterEach(() => {
    current?.dispose();
    current = null;
    vi.restoreAllMocks();
  });
}

// core: the lists the fake commands answer from; handlers: extra or replaced commands; deps:
// the page's own replaceable parts (the folder openers).
export function missionPage({ core: coreInit = {}, handlers = {}, deps = {} } = {}) {
  document.body.innerHTML = '';
  for (const o of document.querySelectorAll('.modal-overlay')) o.remove();
  const core = {
    agents: [],
    queue: { items: [], kill_switch: false },
    policies: [],
    settings: settingsRecord(),
    open: { items: [], active: 0 },
    audit: [],
    auditState: { writable: true, error: '' },
    ...coreInit,
  };
  const host = installFakeHost({
    mc_list_agents: () => core.agents,
    mc_list_queue: () => core.queue,
    mc_list_policies: () => core.policies,
    get_settings: () => structuredClone(core.settings),
    list_open_projects: () => core.open,
    mc_list_audit: ({ filter }) => core.audit.slice(0, filter.limit),
    mc_audit_state: () => core.auditState,
    mc_resolve: () => null,
    mc_inject: () => null,
    mc_set_kill_switch: () => null,
    mc_set_auto_level: () => null,
    mc_upsert_policy: () => null,
    mc_delete_policy: () => null,
    // The core keeps what is saved: a later read gets it.
    save_settings: ({ settings }) => {
      core.settings = structuredClone(settings);
      return null;
    },
    ...handlers,
  });
  const events = [];
  const { missionVisibility, focusAgent, newAgent, openProject, closeProject, reorderProjects, hotkeyChanged } = PAGE_EVENTS;
  const names = [missionVisibility, focusAgent, newAgent, openProject, closeProject, reorderProjects, hotkeyChanged];
  const record = (e) => events.push({ name: e.type, detail: e.detail });
  for (const n of names) window.addEventListener(n, record);
  const mc = MissionControl(document.body, {}, deps);
  const $ = (sel) => document.querySelector(sel);
  const $$ = (sel) => [...document.querySelectorAll(sel)];
  current = {
    core,
    host,
    mc,
    events,
    $,
    $$,
    eventsOf: (name) => events.filter((e) => e.name === name).map((e) => e.detail),
    async show() {
      mc.setVisible(true);
      await settle(10);
    },
    async tab(name) {
      $(`.mc-tab[data-tab="${name}"]`).click();
      await settle(10);
    },
    async emit(event, payload) {
      host.emit(event, payload);
      await settle(10);
    },
    key(init, target = document.body) {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(e);
      return e;
    },
    dispose() {
      mc.dispose();
      for (const n of names) window.removeEventListener(n, record);
      for (const o of document.querySelectorAll('.modal-overlay')) o.remove();
    },
  };
  return current;
}
