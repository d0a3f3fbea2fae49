// The mission-control page while the core's events keep coming: the wall changes only the tiles
// concerned and never moves under a pressed button, the agents carry their tabs' titles, the
// waiting cue runs only while something waits, and the queue's focus stays on the item chosen.
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { publishAgentTitles, withdrawAgentTitles } from '../../../web/src/kit/agent_titles.js';
import { PAGE_EVENTS } from '../../../web/src/kit/events.js';
import { settle } from '../support/fake_host.js';
import { agent, endEachTest, missionPage, prompt, queueItem, texts } from './fixture.js';

let page;
endEachTest();

const ids = (group) => [...page.$(`.mc-group[data-project="${group}"]`).querySelectorAll('.mc-tile')].map((t) => t.dataset.id);
const tile = (id) => page.$(`.mc-tile[data-id="${id}"]`);

describe('wall updates', () => {
  const start = async () => {
    page = missionPage({
      core: {
        open: { items: [{ path: '/w/a' }, { path: '/w/b' }], active: 0 },
        agents: [
          agent('a1', '/w/a', 'claude', 'working', { tail: ['building'] }),
          agent('a2', '/w/a', 'codex', 'idle'),
          agent('b1', '/w/b', 'claude', 'idle'),
        ],
      },
    });
    await page.show();
  };

  it('an agent event changes its tile in place, moves it into rank order, and keeps every other node', async () => {
    await start();
    const nodes = Object.fromEntries(['a1', 'a2', 'b1'].map((id) => [id, tile(id)]));
    const sections = page.$$('.mc-group');
    await page.emit('agent:state', agent('a2', '/w/a', 'codex', 'waiting_confirmation', { confirmation: prompt('Bash(rm -rf dist)'), tail: ['?'] }));
    expect(page.$$('.mc-group')).toEqual(sections);
    for (const id of ['a1', 'a2', 'b1']) expect(tile(id)).toBe(nodes[id]);
    expect(ids('/w/a')).toEqual(['a2', 'a1']);
    expect(tile('a2').className).toBe('mc-tile state-waiting-confirmation');
    expect(tile('a2').querySelector('.mc-tile-conf').textContent).toBe('Bash(rm -rf dist)');
    expect(page.$('.mc-group[data-project="/w/a"] .mc-group-count').textContent).toBe('2 agents · 1 en attente');
    expect(page.$('.mc-group[data-project="/w/a"] .mc-group-count').classList.contains('has-wait')).toBe(true);

    // What the tiles show in place is what a whole drawing shows.
    const inPlace = page.$('#mc-body').innerHTML;
    page.mc.setVisible(false);
    page.core.agents = [...page.core.agents.slice(0, 1), agent('a2', '/w/a', 'codex', 'waiting_confirmation', { confirmation: prompt('Bash(rm -rf dist)'), tail: ['?'] }), page.core.agents[2]];
    await page.show();
    expect(page.$('#mc-body').innerHTML).toBe(inPlace);

    // Back to no menu: the summary goes, the count follows.
    await page.emit('agent:state', agent('a2', '/w/a', 'codex', 'idle'));
    expect(tile('a2').querySelector('.mc-tile-conf')).toBeNull();
    expect(ids('/w/a')).toEqual(['a1', 'a2']);
    expect(page.$('.mc-group[data-project="/w/a"] .mc-group-count').textContent).toBe('2 agents');
  });

  it('sessions ended in numbers leave the wall as a whole drawing shows it, in place while most stay', async () => {
    const many = (n, project) => Array.from({ length: n }, (_, i) => agent(`${project}-${i}`, project, 'claude', 'idle'));
    page = missionPage({
      core: { open: { items: [{ path: '/w/a' }, { path: '/w/b' }], active: 0 }, agents: [...many(110, '/w/a'), ...many(30, '/w/b')] },
    });
    await page.show();
    const kept = tile('/w/b-0');
    // 70 of 140 end in one update: the tiles leave in place, the others stay the nodes they were.
    for (let i = 0; i < 70; i++) page.host.emit('agent:gone', `/w/a-${i}`);
    await settle(10);
    expect(tile('/w/b-0')).toBe(kept);
    expect(ids('/w/a')).toEqual(Array.from({ length: 40 }, (_, i) => `/w/a-${70 + i}`));
    // Then the 70 left end at once: the wall is drawn anew, empty groups and all.
    for (const id of [...ids('/w/a'), ...ids('/w/b')]) page.host.emit('agent:gone', id);
    await settle(10);
    expect(page.$$('.mc-tile')).toEqual([]);
    expect(texts(page.$$('.mc-group-count'))).toEqual(['aucun agent', 'aucun agent']);
  });

  it('a tile that changes rank moves alone, there and back, the other tiles keeping their places', async () => {
    page = missionPage({
      core: {
        open: { items: [{ path: '/w/a' }], active: 0 },
        agents: ['c1', 'c2', 'c3', 'c4', 'c5'].map((id) => agent(id, '/w/a', 'claude', 'idle')),
      },
    });
    await page.show();
    const moved = [];
    new MutationObserver((records) => {
      for (const r of records) moved.push(...[...r.addedNodes].map((n) => n.dataset.id));
    }).observe(page.$('.mc-wall'), { childList: true });
    for (const [state, order] of [['working', ['c5', 'c1', 'c2', 'c3', 'c4']], ['idle', ['c1', 'c2', 'c3', 'c4', 'c5']]]) {
      moved.length = 0;
      await page.emit('agent:state', agent('c5', '/w/a', 'claude', state));
      await settle();
      expect(ids('/w/a')).toEqual(order);
      expect(moved).toEqual(['c5']);
    }
  });

  // event → the groups shown after it, and whether the wall was drawn whole again.
  const cases = [
    ['a new agent of an open project', ['agent:state', agent('a3', '/w/a', 'gemini', 'working')], ['/w/a', '/w/b'], false],
    ['an agent of a project not open', ['agent:state', agent('x1', '/w/x', 'claude', 'working')], ['/w/a', '/w/b', '/w/x'], true],
    ['the end of an agent', ['agent:gone', 'b1'], ['/w/a', '/w/b'], false],
  ];
  it.each(cases)('%s', async (_name, [event, payload], groups, whole) => {
    await start();
    const section = page.$('.mc-group');
    await page.emit(event, payload);
    expect(page.$$('.mc-group').map((g) => g.dataset.project)).toEqual(groups);
    expect(page.$('.mc-group') === section).toBe(!whole);
  });

  it('a project not open goes from the wall with its last agent', async () => {
    await start();
    await page.emit('agent:state', agent('x1', '/w/x', 'claude', 'working'));
    await page.emit('agent:gone', 'x1');
    expect(page.$$('.mc-group').map((g) => g.dataset.project)).toEqual(['/w/a', '/w/b']);
    expect(texts(page.$$('.mc-group-count'))).toEqual(['2 agents', '1 agent']);
  });

  it('nothing moves while a button is pressed on the wall: the click reaches the tile pressed', async () => {
    await start();
    const pressed = tile('a2');
    pressed.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await page.emit('agent:state', agent('a2', '/w/a', 'codex', 'error'));
    await page.emit('agent:state', agent('x1', '/w/x', 'claude', 'working'));
    expect(ids('/w/a')).toEqual(['a1', 'a2']);
    expect(tile('a2').className).toBe('mc-tile state-idle');
    expect(page.$$('.mc-group')).toHaveLength(2);
    window.dispatchEvent(new MouseEvent('mouseup'));
    pressed.click();
    expect(page.eventsOf(PAGE_EVENTS.focusAgent)).toEqual([{ id: 'a2', project: '/w/a' }]);
  });

  it('what came while a button was pressed shows once it is released', async () => {
    await start();
    tile('a2').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await page.emit('agent:state', agent('a2', '/w/a', 'codex', 'error'));
    expect(ids('/w/a')).toEqual(['a1', 'a2']);
    window.dispatchEvent(new MouseEvent('mouseup'));
    await settle();
    expect(ids('/w/a')).toEqual(['a2', 'a1']);
    expect(tile('a2').className).toBe('mc-tile state-error');
  });

  it('names each agent as its tab does, and follows the tab strip when a tab closes', async () => {
    page = missionPage({
      core: {
        open: { items: [{ path: '/w/a' }], active: 0 },
        agents: [agent('t1', '/w/a', 'claude', 'idle'), agent('t2', '/w/a', 'claude', 'waiting_confirmation'), agent('t3', '/w/a', 'claude', 'idle')],
      },
    });
    // One agent panel's tab strip, as it publishes its titles.
    const panel = {};
    const tabs = (titles) => publishAgentTitles(panel, titles);
    onTestFinished(() => withdrawAgentTitles(panel));
    // The tab strip's order, not the records' order, gives the numbers.
    tabs([['t3', 'Claude Code 1'], ['t1', 'Claude Code 2'], ['t2', 'Claude Code 3']]);
    await page.show();
    expect(texts(page.$$('.mc-tile-prov'))).toEqual(['Claude Code 3', 'Claude Code 2', 'Claude Code 1']);
    tabs([['t1', 'Claude Code 1'], ['t2', 'Claude Code 2']]);
    await page.emit('agent:gone', 't3');
    expect(texts(page.$$('.mc-tile-prov'))).toEqual(['Claude Code 2', 'Claude Code 1']);
  });

  it('the status bar changes its counts in place', async () => {
    await start();
    const buttons = page.$$('.mc-stat');
    await page.emit('agent:state', agent('a2', '/w/a', 'codex', 'error'));
    expect(page.$$('.mc-stat')).toEqual(buttons);
    expect(texts(page.$$('.mc-stat b'))).toEqual(['2', '0', '1']);
  });
});

describe('waiting cue', () => {
  it('blinks from one timer while something waits on a shown page, and stops otherwise', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      page = missionPage({ core: { agents: [agent('a', '/w/a', 'claude', 'working')] } });
      await page.show();
      const root = page.$('.mc-page');
      vi.advanceTimersByTime(2000);
      expect(root.classList.contains('mc-pulse')).toBe(false);
      await page.emit('agent:state', agent('a', '/w/a', 'claude', 'waiting_confirmation'));
      const seen = [];
      for (let i = 0; i < 4; i++) {
        vi.advanceTimersByTime(800);
        seen.push(root.classList.contains('mc-pulse'));
      }
      expect(seen).toEqual([true, false, true, false]);
      expect(vi.getTimerCount()).toBe(1);
      page.mc.setVisible(false);
      expect(vi.getTimerCount()).toBe(0);
      await page.show();
      await page.emit('agent:state', agent('a', '/w/a', 'claude', 'idle'));
      expect(vi.getTimerCount()).toBe(0);
      expect(root.classList.contains('mc-pulse')).toBe(false);
      // A queued item alone is something waiting.
      await page.emit('mc:queue', { items: [queueItem(1, 'a', '/w/a')], kill_switch: false });
      expect(vi.getTimerCount()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('queue focus and answers', () => {
  const flagged = queueItem(9, 'z', '/w/p', { deny_flagged: true, priority: 100 });
  const items = [queueItem(1, 'a', '/w/p'), queueItem(2, 'b', '/w/p'), queueItem(3, 'c', '/w/p')];
  const open = async (handlers = {}) => {
    page = missionPage({ core: { queue: { items, kill_switch: false } }, handlers });
    await page.show();
    await page.tab('queue');
  };
  const resolves = () => page.host.callsOf('mc_resolve').map((c) => c.args);
  const focused = () => page.$('.mc-qcard.focused').dataset.item;

  it('the focused card stays the same item when one arrives first or one above leaves', async () => {
    await open();
    page.key({ key: 'ArrowDown' });
    expect(focused()).toBe('q2');
    await page.emit('mc:queue', { items: [flagged, ...items], kill_switch: false });
    expect(focused()).toBe('q2');
    await page.emit('mc:queue', { items: [flagged, items[1], items[2]], kill_switch: false });
    expect(focused()).toBe('q2');
    page.key({ key: 'y' });
    await settle();
    expect(resolves()).toEqual([{ itemId: 'q2', action: { kind: 'approve' } }]);
    // Gone itself, its place goes to the item that took it.
    await page.emit('mc:queue', { items: [flagged, items[2]], kill_switch: false });
    expect(focused()).toBe('q3');
  });

  it('Enter on the tab or status button the mouse used approves the focused item and keeps the focus', async () => {
    await open();
    page.key({ key: 'ArrowDown' });
    const tab = page.$('.mc-tab[data-tab="queue"]');
    tab.click();
    const clicked = vi.fn();
    tab.addEventListener('click', clicked);
    const e = page.key({ key: 'Enter' }, tab);
    await settle();
    expect(e.defaultPrevented).toBe(true);
    expect(focused()).toBe('q2');
    expect(resolves()).toEqual([{ itemId: 'q2', action: { kind: 'approve' } }]);
    page.key({ key: 'Enter' }, page.$('.mc-stat.waiting'));
    await settle();
    expect(resolves().at(-1)).toEqual({ itemId: 'q2', action: { kind: 'approve' } });
  });

  it('a refused answer shows on its card until the next action', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open({ mc_resolve: () => Promise.reject('menu incertain : rien n\'a été tapé') });
    for (const key of ['y', 'n', 'a']) {
      page.key({ key });
      await settle();
      expect(page.$$('.mc-qcard-refusal').map((r) => [r.closest('.mc-qcard').dataset.item, r.textContent])).toEqual([
        ['q1', "Réponse refusée : menu incertain : rien n'a été tapé"],
      ]);
    }
    page.key({ key: 'ArrowDown' });
    expect(page.$('.mc-qcard-refusal')).toBeNull();
  });

  it('the options dialog shows a refusal, opens once, and Escape closes it alone', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open({ mc_resolve: () => Promise.reject('aucune règle ne peut être retenue pour ce menu') });
    page.key({ key: 'o' });
    page.key({ key: 'o' });
    expect(page.$$('.modal-overlay')).toHaveLength(1);
    page.$('[data-act="approve-remember"]').click();
    await settle();
    const error = page.$('.modal-overlay .mc-form-error');
    expect([error.hidden, error.textContent]).toEqual([false, 'Réponse refusée : aucune règle ne peut être retenue pour ce menu']);
    const esc = page.key({ key: 'Escape' });
    expect(esc.defaultPrevented).toBe(true);
    expect(page.$('.modal-overlay')).toBeNull();
    expect(page.mc.isVisible()).toBe(true);
    // A dialog of another module keeps its own Escape, and the page stays.
    const other = document.createElement('div');
    other.className = 'modal-overlay';
    document.body.appendChild(other);
    page.key({ key: 'Escape' });
    expect(page.mc.isVisible()).toBe(true);
    other.remove();
    page.key({ key: 'Escape' });
    expect(page.mc.isVisible()).toBe(false);
  });

  const question = queueItem(5, 'q', '/w/p', {
    confirmation: prompt('Quel framework de test ?', {
      prompt_excerpt: 'Quel framework de test ?',
      question: true,
      choices: [
        { key: '1', label: 'Vitest', kind: 'other' },
        { key: '2', label: 'Jest', kind: 'other' },
      ],
    }),
  });

  it('a question is answered in the terminal or with a raw choice, never by y, n, a or Enter', async () => {
    page = missionPage({ core: { queue: { items: [question], kill_switch: false }, agents: [agent('q', '/w/p', 'claude', 'waiting_input')] } });
    await page.show();
    expect(page.$('.mc-tile[data-id="q"] .mc-tile-state').textContent).toBe('Attend une réponse');
    await page.tab('queue');
    const card = page.$('.mc-qcard');
    expect(card.className).toBe('mc-qcard focused question');
    expect(card.querySelector('.mc-qcard-question').textContent).toContain("L'agent pose une question");
    // The question once, then its answers.
    expect(card.textContent.split('Quel framework de test ?')).toHaveLength(2);
    expect(card.querySelector('.mc-qcard-prompt')).toBeNull();
    expect(card.querySelector('.mc-qcard-keys').textContent).toBe('Aller au terminal o options · ↑↓ naviguer');
    for (const key of ['y', 'n', 'a', 'Enter']) page.key({ key });
    await settle();
    expect(resolves()).toEqual([]);
    page.key({ key: 'o' });
    expect(page.$('#o-scope')).toBeNull();
    expect(page.$('[data-act="approve-remember"]')).toBeNull();
    expect(texts(page.$$('.mc-raw-choice'))).toEqual(['1. Vitest', '2. Jest']);
    page.$('.mc-raw-choice[data-key="2"]').click();
    await settle();
    expect(page.host.callsOf('mc_inject').map((c) => c.args)).toEqual([{ agentId: 'q', keys: '2' }]);
    // A click on one of the card's answers types it, as the options dialog's does.
    expect(texts(page.$$('.mc-qcard .mc-answer'))).toEqual(['1. Vitest', '2. Jest']);
    page.$('.mc-qcard .mc-answer[data-key="1"]').click();
    await settle();
    expect(page.host.callsOf('mc_inject').map((c) => c.args)).toEqual([{ agentId: 'q', keys: '2' }, { agentId: 'q', keys: '1' }]);
    expect(resolves()).toEqual([]);
    page.$('.mc-qcard-goto').click();
    expect(page.mc.isVisible()).toBe(false);
    expect(page.eventsOf(PAGE_EVENTS.focusAgent)).toEqual([{ id: 'q', project: '/w/p' }]);
  });

  it('an approve that takes an "always" choice says which', async () => {
    const always = queueItem(6, 'w', '/w/p', {
      confirmation: prompt('Edit(src/a.js)', {
        choices: [
          { key: '1', label: 'Yes, allow all edits during this session', kind: 'approve_always' },
          { key: '2', label: 'No', kind: 'reject' },
        ],
      }),
    });
    page = missionPage({ core: { queue: { items: [always, queueItem(7, 'v', '/w/p')], kill_switch: false } } });
    await page.show();
    await page.tab('queue');
    expect(texts(page.$$('.mc-qcard-keys'))).toEqual([
      'y approuver « Yes, allow all edits during this session » · n refuser · a approuver & retenir · o options · ↑↓ naviguer',
      'y approuver · n refuser · a approuver & retenir · o options · ↑↓ naviguer',
    ]);
  });
});

describe('agent titles for the core', () => {
  it('tells the core each session\'s tab title once, and again when the tab strip renumbers', async () => {
    page = missionPage({ core: { agents: [agent('t1', '/w/a', 'claude', 'idle'), agent('t2', '/w/a', 'claude', 'idle')] }, handlers: { pty_set_title: () => null } });
    // One agent panel's tab strip, as it publishes its titles.
    const panel = {};
    const tabs = (titles) => publishAgentTitles(panel, titles);
    onTestFinished(() => withdrawAgentTitles(panel));
    tabs([['t1', 'Claude Code 1'], ['t2', 'Claude Code 2'], ['no-session', 'Codex']]);
    await page.show();
    const told = () => page.host.callsOf('pty_set_title').map((c) => c.args);
    expect(told()).toEqual([{ id: 't1', title: 'Claude Code 1' }, { id: 't2', title: 'Claude Code 2' }]);
    await page.emit('agent:state', agent('t2', '/w/a', 'claude', 'working'));
    expect(told()).toHaveLength(2);
    tabs([['t2', 'Claude Code']]);
    await page.emit('agent:gone', 't1');
    expect(told().slice(2)).toEqual([{ id: 't2', title: 'Claude Code' }]);
  });
});
