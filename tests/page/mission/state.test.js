// The page state's apply functions, on their own: what each event does to the state and what it
// says changed.
import { describe, expect, it } from 'vitest';
import { agent, queueItem } from './fixture.js';
import {
  applyAgentGone, applyAgentState, applyAudit, applyLoad, applyQueue, applyTab, initialState, placeFocus,
  recordsOf, somethingWaits,
} from '../../../web/src/mission/state.js';

function stateWith({ agents = [], queue = [], focusedId = null, focused = 0, tab = 'wall' } = {}) {
  const state = initialState();
  for (const a of agents) state.agents.set(a.id, a);
  Object.assign(state, { queue, focusedId, focused, tab });
  return state;
}

const q = (...ns) => ns.map((n) => queueItem(n, `a${n}`, '/w/p'));
const ids = (items) => items.map((item) => item.item_id);

describe('agent events', () => {
  // the agents before, the record → what is said, the projects of the agents after.
  const cases = [
    ['a new agent', [], agent('a', '/w/p', 'claude', 'working'), { id: 'a', project: '/w/p', regrouped: false }, ['/w/p']],
    ['a new state, same project', [agent('a', '/w/p', 'claude', 'idle')], agent('a', '/w/p', 'claude', 'working'), { id: 'a', project: '/w/p', regrouped: false }, ['/w/p']],
    ['a move to another project', [agent('a', '/w/p', 'claude', 'idle')], agent('a', '/w/q', 'claude', 'idle'), { id: 'a', project: '/w/q', regrouped: true }, ['/w/q']],
    ['a record without project', [], agent('a', undefined, 'codex', 'idle'), { id: 'a', project: '', regrouped: false }, [undefined]],
    ['no record', [agent('a', '/w/p', 'claude', 'idle')], null, null, ['/w/p']],
    ['a record without id', [agent('a', '/w/p', 'claude', 'idle')], { state: 'idle' }, null, ['/w/p']],
  ];
  it.each(cases)('%s', (_name, before, record, said, projects) => {
    const state = stateWith({ agents: before });
    expect(applyAgentState(state, record)).toEqual(said);
    expect([...state.agents.values()].map((a) => a.project)).toEqual(projects);
  });

  it('the end of a session takes its queued items and says its project', () => {
    const items = [queueItem(1, 'a', '/w/p'), queueItem(2, 'b', '/w/p'), queueItem(3, 'a', '/w/p')];
    const state = stateWith({ agents: [agent('a', '/w/p', 'claude', 'waiting_confirmation'), agent('b', '/w/p', 'codex', 'idle')], queue: items });
    state.killSwitch = true;
    expect(applyAgentGone(state, 'a')).toEqual({ id: 'a', project: '/w/p', queueChanged: true });
    expect([ids(state.queue), state.killSwitch, [...state.agents.keys()]]).toEqual([['q2'], true, ['b']]);
    expect(applyAgentGone(state, 'unknown')).toEqual({ id: 'unknown', project: null, queueChanged: false });
  });
});

describe('queue focus', () => {
  // the queue with the focused item before → the queue after → the item focused after.
  const cases = [
    ['stays on its item when one comes first', q(1, 2, 3), 'q2', q(9, 1, 2, 3), 'q2'],
    ['stays on its item when one above leaves', q(1, 2, 3), 'q2', q(2, 3), 'q2'],
    ['takes the place its item left', q(1, 2, 3), 'q2', q(1, 3), 'q3'],
    ['takes the last card when its place is gone', q(1, 2, 3), 'q3', q(1, 2), 'q2'],
    ['starts on the first card', [], null, q(4, 5), 'q4'],
    ['is on nothing in an empty queue', q(1), 'q1', [], null],
  ];
  it.each(cases)('%s', (_name, before, focusedId, after, focused) => {
    const state = stateWith({ queue: before, focusedId });
    placeFocus(state);
    applyQueue(state, { items: after, kill_switch: false });
    expect(state.focusedId).toBe(focused);
    expect(state.queue[state.focused]?.item_id ?? null).toBe(focused);
  });

  it('a snapshot without items is an empty queue, and the kill switch is on only when true', () => {
    const state = stateWith({ queue: q(1) });
    for (const [snapshot, kill] of [[null, false], [{ items: 'x', kill_switch: 'yes' }, false], [{ items: [], kill_switch: true }, true]]) {
      applyQueue(state, snapshot);
      expect([state.queue, state.killSwitch]).toEqual([[], kill]);
    }
  });

  it('another tab starts on its first card; the tab shown keeps its card; both drop a refusal', () => {
    const state = stateWith({ queue: q(1, 2), tab: 'queue', focused: 1, focusedId: 'q2' });
    state.refusal = { itemId: 'q2', text: 'non' };
    expect([applyTab(state, 'queue'), state.focusedId, state.refusal]).toEqual([false, 'q2', null]);
    expect([applyTab(state, 'rules'), state.tab, state.focusedId]).toEqual([true, 'rules', 'q1']);
  });
});

describe('loads and the rest', () => {
  it('a load leaves out the sessions that ended while it was on its way, and their items', () => {
    const state = stateWith();
    applyLoad(
      state,
      {
        agents: [agent('gone', '/w/p', 'claude', 'idle'), agent('kept', '/w/p', 'codex', 'idle')],
        queue: { items: [queueItem(1, 'gone', '/w/p'), queueItem(2, 'kept', '/w/p')], kill_switch: true },
        policies: [{ id: 'p1' }],
        settings: { mc: {} },
        open: { items: [{ path: '/w/p' }, { path: '/w/q' }] },
      },
      new Set(['gone']),
    );
    expect([[...state.agents.keys()], ids(state.queue), state.killSwitch, state.projectOrder, state.policies]).toEqual([
      ['kept'], ['q2'], true, ['/w/p', '/w/q'], [{ id: 'p1' }],
    ]);
    expect(state.focusedId).toBe('q2');
  });

  it('an audit entry comes first; nothing is no entry', () => {
    const state = stateWith();
    state.audit = [{ ts: 1 }];
    expect(applyAudit(state, { ts: 2 })).toBe(true);
    expect(applyAudit(state, null)).toBe(false);
    expect(state.audit).toEqual([{ ts: 2 }, { ts: 1 }]);
  });

  // the agents and queue → whether something waits.
  it.each([
    ['nothing', [], [], false],
    ['an agent at a confirmation', [agent('a', '/p', 'claude', 'waiting_confirmation')], [], true],
    ['an agent waiting for an answer', [agent('a', '/p', 'claude', 'waiting_input')], [], false],
    ['a queued item alone', [], q(1), true],
  ])('something waits: %s', (_name, agents, queue, waits) => {
    expect(somethingWaits(stateWith({ agents, queue }))).toBe(waits);
  });

  it('a project\'s records keep the order met; a record without project is of the project ""', () => {
    const state = stateWith({ agents: [agent('b', '/w/p', 'codex', 'idle'), agent('x', '/w/x', 'claude', 'idle'), agent('a', '/w/p', 'claude', 'idle'), agent('n', null, 'vibe', 'idle')] });
    expect(recordsOf(state, '/w/p').map((r) => r.id)).toEqual(['b', 'a']);
    expect(recordsOf(state, '').map((r) => r.id)).toEqual(['n']);
  });
});
