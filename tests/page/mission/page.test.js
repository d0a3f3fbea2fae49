import { describe, expect, it, vi } from 'vitest';
import { PAGE_EVENTS, emitPage } from '../../../web/src/kit/events.js';
import { settle } from '../support/fake_host.js';
import { agent, endEachTest, missionPage, prompt, queueItem, texts } from './fixture.js';
import { groupAgents, matcherText, parseQuiescence, statusCounts } from '../../../web/src/mission/text.js';
import { queueKeyAction } from '../../../web/src/mission/tabs/queue.js';

let page;
endEachTest();

describe('agents wall', () => {
  it('groups by project order, then projects not open, and orders tiles by state rank', async () => {
    page = missionPage({
      core: {
        open: { items: [{ path: '/w/alpha' }, { path: '/w/empty' }], active: 0 },
        agents: [
          agent('a1', '/w/alpha', 'codex', 'idle'),
          agent('a2', '/w/alpha', 'claude', 'working'),
          agent('a3', '/w/alpha', 'codex', 'waiting_confirmation', { confirmation: prompt('Bash(npm test)') }),
          agent('a4', '/w/alpha', 'gemini', 'waiting_confirmation'),
          agent('o1', '/w/other', 'vibe', 'error'),
        ],
      },
    });
    await page.show();
    expect(page.$$('.mc-group').map((g) => g.dataset.project)).toEqual(['/w/alpha', '/w/empty', '/w/other']);
    const alpha = page.$('.mc-group[data-project="/w/alpha"]');
    // Numbers follow the order the agents came in, as a tab strip numbers its tabs, not the
    // state order, so that a state change never renames a tile.
    expect(texts([...alpha.querySelectorAll('.mc-tile-prov')])).toEqual(['Codex 2', 'Gemini', 'Claude Code', 'Codex 1']);
    expect([...alpha.querySelectorAll('.mc-tile')].map((t) => t.dataset.id)).toEqual(['a3', 'a4', 'a2', 'a1']);
    expect(alpha.querySelector('.mc-tile').className).toBe('mc-tile state-waiting-confirmation');
    expect(alpha.querySelector('.mc-tile-conf').textContent).toBe('Bash(npm test)');
    expect(texts(page.$$('.mc-group-count'))).toEqual(['4 agents · 2 en attente', 'aucun agent', '1 agent']);
    expect(alpha.querySelector('.mc-group-count').classList.contains('has-wait')).toBe(true);
    // Every group ends with its new-session card, one button per provider in label order.
    const empty = page.$('.mc-group[data-project="/w/empty"]');
    expect(texts([...empty.querySelectorAll('.mc-newbtn')])).toEqual(['Claude Code', 'Codex', 'OpenCode', 'Mistral Vibe', 'Gemini']);
  });

  it('draws each provider in its colour from the provider table, an unknown one in none', async () => {
    page = missionPage({ core: { agents: [agent('a', '/w/p', 'codex', 'idle'), agent('b', '/w/p', 'x"><i>', 'idle')] } });
    await page.show();
    const dots = page.$$('.mc-tile .agent-tab-dot').map((d) => d.style.getPropertyValue('--provider'));
    expect(dots).toEqual(['#10a37f', '']);
    expect(page.$('.mc-newbtn[data-provider="gemini"]').style.getPropertyValue('--provider')).toBe('#4285f4');
  });

  it('without project or agent shows only the bar and the invitation', async () => {
    page = missionPage();
    await page.show();
    expect(page.$$('.mc-open').map((b) => b.dataset.kind)).toEqual(['open', 'wsl', 'clone']);
    expect(page.$('.mc-empty').textContent).toBe('Aucun projet ouvert. Ouvre un dossier pour commencer.');
  });

  it.each([
    ['a question with its card counts once, as waiting', [['q', 'waiting_input']], ['q'], [0, 1, 0]],
    ['a question without a card waits too', [['q', 'waiting_input']], [], [0, 1, 0]],
    ['two cards of one agent count it once', [['m', 'waiting_confirmation']], ['m', 'm'], [0, 1, 0]],
    ['a card of an agent not yet listed counts it', [['w', 'working']], ['new'], [1, 1, 0]],
    ['a failed agent is among those at work', [['e', 'error'], ['w', 'working']], [], [2, 0, 0]],
    ['an agent shown idle or working with a card waits', [['i', 'idle'], ['w', 'working']], ['i', 'w'], [0, 2, 0]],
    ['each state in its place', [['e', 'error'], ['m', 'waiting_confirmation'], ['i', 'idle'], ['q', 'waiting_input']],
      ['m', 'q'], [1, 2, 1]],
  ])('the status bar: %s', (_name, records, cards, [working, waiting, idle]) => {
    const agents = records.map(([id, state]) => agent(id, 'p', 'claude', state));
    const items = cards.map((id, n) => queueItem(n, id, 'p'));
    expect(statusCounts(agents, items)).toEqual({ working, waiting, idle });
  });

  it('groups nothing when there is nothing', () => {
    expect(groupAgents([], [])).toEqual([]);
  });

  it('a question with its card reads as one agent waiting in the status bar', async () => {
    page = missionPage({
      core: { agents: [agent('a', '/w/p', 'claude', 'waiting_input')], queue: { items: [queueItem(1, 'a', '/w/p')], kill_switch: false } },
    });
    await page.show();
    expect(page.$$('.mc-stat b').map((b) => b.textContent)).toEqual(['0', '1', '0']);
  });

  it('keeps tiles, tails and paths as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    page = missionPage({
      core: {
        agents: [agent('x"><b>', `/w/${evil}`, 'claude', 'working', { tail: [evil, 'line "2"'] })],
        queue: { items: [queueItem(1, 'x', `/w/${evil}`, { confirmation: prompt(evil, { context_above: evil }) })], kill_switch: false },
      },
    });
    await page.show();
    expect(page.$('.mc-page img')).toBeNull();
    expect(page.$('.mc-tile-tail').textContent).toBe(`${evil}\nline "2"`);
    expect(page.$('.mc-tile').dataset.id).toBe('x"><b>');
    expect(page.$('.mc-group-name').textContent).toBe(evil);
    await page.tab('queue');
    expect(page.$('.mc-page img')).toBeNull();
    expect(page.$('.mc-qcard-context').textContent).toBe(evil);
  });

  it('a session gone while a load is on its way does not come back as a ghost tile', async () => {
    let answerAgents;
    page = missionPage({
      handlers: { mc_list_agents: () => new Promise((r) => (answerAgents = r)) },
      core: { queue: { items: [queueItem(1, 'gone', '/w/p')], kill_switch: false } },
    });
    page.mc.setVisible(true);
    await settle();
    await page.emit('agent:gone', 'gone');
    answerAgents([agent('gone', '/w/p', 'claude', 'waiting_confirmation'), agent('kept', '/w/p', 'codex', 'idle')]);
    await settle(10);
    expect(page.$$('.mc-tile').map((t) => t.dataset.id)).toEqual(['kept']);
    // Its queued item goes with it (the core drops it without a queue event).
    expect(page.$('#mc-qbadge').hidden).toBe(true);
    // A later listing that no longer holds it is not filtered by an old load.
    await page.emit('agent:state', agent('gone', '/w/p', 'claude', 'idle'));
    expect(page.$$('.mc-tile').map((t) => t.dataset.id).sort()).toEqual(['gone', 'kept']);
  });

  it('applies agent events while hidden and draws them at the next show', async () => {
    page = missionPage();
    await page.show();
    page.mc.setVisible(false);
    await page.emit('agent:state', agent('a', '/w/p', 'claude', 'working'));
    expect(page.$('.mc-stat.working b').textContent).toBe('1');
    page.core.agents = [agent('a', '/w/p', 'claude', 'working')];
    await page.show();
    expect(page.$$('.mc-tile')).toHaveLength(1);
  });

  it('a tile click hides the page, then asks for that agent', async () => {
    page = missionPage({ core: { agents: [agent('a1', '/w/p', 'claude', 'idle')] } });
    await page.show();
    page.$('.mc-tile').click();
    expect(page.mc.isVisible()).toBe(false);
    expect(page.events.slice(-2)).toEqual([
      { name: PAGE_EVENTS.missionVisibility, detail: false },
      { name: PAGE_EVENTS.focusAgent, detail: { id: 'a1', project: '/w/p' } },
    ]);
  });

  it('a group close button closes that project without focusing anything', async () => {
    page = missionPage({ core: { open: { items: [{ path: '/w/p' }], active: 0 } } });
    await page.show();
    page.$('.mc-proj-close').click();
    expect(page.eventsOf(PAGE_EVENTS.closeProject)).toEqual([{ project: '/w/p' }]);
    expect(page.mc.isVisible()).toBe(true);
  });

  it('dragging a group moves it before the closest section below the pointer and sends the order', async () => {
    page = missionPage({ core: { open: { items: [{ path: '/a' }, { path: '/b' }, { path: '/c' }], active: 0 } } });
    await page.show();
    const sections = page.$$('.mc-group');
    sections.forEach((s, i) => {
      s.getBoundingClientRect = () => ({ top: 100 * i, height: 100, bottom: 100 * i + 100 });
    });
    const drag = (section, y) => {
      const head = section.querySelector('.mc-group-head');
      head.dispatchEvent(new Event('dragstart', { bubbles: true }));
      const over = new Event('dragover', { bubbles: true, cancelable: true });
      over.clientY = y;
      page.$('#mc-body').dispatchEvent(over);
      head.dispatchEvent(new Event('dragend', { bubbles: true }));
      return over;
    };
    expect(drag(sections[2], 10).defaultPrevented).toBe(true);
    expect(page.eventsOf(PAGE_EVENTS.reorderProjects).at(-1)).toEqual({ order: ['/c', '/a', '/b'] });
    drag(sections[2], 1000);
    expect(page.eventsOf(PAGE_EVENTS.reorderProjects).at(-1)).toEqual({ order: ['/a', '/b', '/c'] });
    expect(page.$$('.mc-group.dragging')).toHaveLength(0);
  });

  it('the launch dialog sends the prompt as typed, and "Annuler" sends nothing', async () => {
    vi.useFakeTimers();
    try {
      page = missionPage({ core: { open: { items: [{ path: '/w/proj' }], active: 0 } } });
      await page.show();
      const open = (provider) => page.$(`.mc-newbtn[data-provider="${provider}"]`).click();
      open('codex');
      expect(page.$('.mc-launch-modal .modal-title').textContent).toBe('Lancer Codex');
      expect(page.$('.mc-launch-sub').textContent).toBe('Projet : proj');
      await vi.advanceTimersByTimeAsync(0);
      expect(document.activeElement).toBe(page.$('.mc-launch-prompt'));
      page.$('.mc-launch-prompt').value = '  fix tests  ';
      page.$('[data-act="launch"]').click();
      open('claude');
      page.$('#mc-launch-submit').checked = false;
      page.$('[data-act="empty"]').click();
      open('gemini');
      page.$('.mc-launch-prompt').value = 'go';
      page.key({ key: 'Enter', ctrlKey: true }, page.$('.mc-launch-prompt'));
      open('vibe');
      page.$('[data-act="cancel"]').click();
      expect(page.eventsOf(PAGE_EVENTS.newAgent)).toEqual([
        { project: '/w/proj', provider: 'codex', prompt: '  fix tests  ', submit: true },
        { project: '/w/proj', provider: 'claude', prompt: '', submit: false },
        { project: '/w/proj', provider: 'gemini', prompt: 'go', submit: true },
      ]);
      expect(page.$('.modal-overlay')).toBeNull();
      expect(page.mc.isVisible()).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('the openers open the folder they return and nothing when cancelled', async () => {
    const answers = { open: { path: '/w/new', target: { kind: 'local' } }, wsl: null };
    page = missionPage({ deps: { openers: { open: async () => answers.open, wsl: async () => answers.wsl } } });
    await page.show();
    page.$('.mc-open[data-kind="wsl"]').click();
    page.$('.mc-open[data-kind="open"]').click();
    await settle();
    expect(page.eventsOf(PAGE_EVENTS.openProject)).toEqual([{ path: '/w/new', target: { kind: 'local' } }]);
  });

  it('reloads the project order when the open projects change', async () => {
    page = missionPage();
    await page.show();
    page.core.open = { items: [{ path: '/w/late' }], active: 0 };
    emitPage(PAGE_EVENTS.projectsChanged);
    await settle();
    expect(page.$$('.mc-group').map((g) => g.dataset.project)).toEqual(['/w/late']);
  });
});

describe('frame', () => {
  it('loads once per show, listens from the first show on, and Escape hides', async () => {
    page = missionPage();
    expect(page.$('.mc-page').hidden).toBe(true);
    page.mc.setVisible(true);
    page.mc.setVisible(true);
    await settle(10);
    expect(page.host.callsOf('mc_list_agents')).toHaveLength(1);
    expect(['agent:state', 'agent:gone', 'mc:queue', 'mc:audit', 'mc:audit-state'].map((e) => page.host.listenerCount(e)))
      .toEqual([1, 1, 1, 1, 1]);
    const esc = page.key({ key: 'Escape' });
    expect(esc.defaultPrevented).toBe(true);
    expect(page.mc.isVisible()).toBe(false);
    expect(page.key({ key: 'Escape' }).defaultPrevented).toBe(false);
    await page.show();
    expect(page.host.callsOf('mc_list_agents')).toHaveLength(2);
    expect(page.host.listenerCount('mc:queue')).toBe(1);
    expect(page.eventsOf(PAGE_EVENTS.missionVisibility)).toEqual([true, false, true]);
    page.mc.dispose();
    await settle();
    expect(page.host.listenerCount('agent:state')).toBe(0);
    expect(page.$('.mc-page')).toBeNull();
  });

  it('a failed load keeps the page as it was and says so on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    page = missionPage({ handlers: { mc_list_policies: () => Promise.reject('boom') } });
    await page.show();
    expect(error).toHaveBeenCalledWith('MC initialLoad', 'boom');
  });

  // The core types no automatic answer while the audit file takes no entries: the page says so
  // at once (and at a load that comes later), and says it again once the file takes them.
  it('says the audit cannot be written, and again once it can', async () => {
    page = missionPage({ core: { auditState: { writable: false, error: 'No space left on device' } } });
    await page.show();
    const alert = page.$('#mc-audit-alert');
    const foot = () => page.$('.mc-guard').textContent;
    expect(alert.hidden).toBe(false);
    expect(alert.className).toBe('mc-audit-alert failing');
    expect(alert.textContent).toBe(
      "⚠ Le journal d'audit ne peut pas être écrit (No space left on device) : aucune réponse automatique " +
        "n'est tapée, chaque confirmation attend votre réponse dans la file.",
    );
    expect(foot()).toBe('🛡 deny-list active · audit en échec · kill-switch off');

    await page.emit('mc:audit-state', { writable: true, error: '' });
    expect(alert.className).toBe('mc-audit-alert mended');
    expect(alert.textContent).toBe("Le journal d'audit s'écrit de nouveau : les réponses automatiques reprennent.OK");
    expect(foot()).toBe('🛡 deny-list active · audit actif · kill-switch off');
    alert.querySelector('.mc-audit-alert-close').click();
    expect(alert.hidden).toBe(true);

    // A new failure, its error text kept as text.
    await page.emit('mc:audit-state', { writable: false, error: '<b>EIO</b>' });
    expect([alert.hidden, alert.querySelector('b'), alert.textContent.includes('(<b>EIO</b>)')]).toEqual([false, null, true]);
    await page.emit('mc:audit-state', { nonsense: 1 });
    expect(alert.className).toBe('mc-audit-alert failing');
  });

  it('says nothing of an audit that is written', async () => {
    page = missionPage();
    await page.show();
    await page.emit('mc:audit-state', { writable: true, error: '' });
    expect(page.$('#mc-audit-alert').hidden).toBe(true);
    expect(page.$('.mc-guard').textContent).toBe('🛡 deny-list active · audit actif · kill-switch off');
  });

  it('a queue snapshot sets the badge, the footer and the waiting count', async () => {
    page = missionPage();
    await page.show();
    await page.emit('mc:queue', { items: [queueItem(1, 'a', '/p'), queueItem(2, 'b', '/p')], kill_switch: true });
    expect([page.$('#mc-qbadge').textContent, page.$('#mc-qbadge').hidden]).toEqual(['2', false]);
    expect(page.$('#mc-killstate').textContent).toBe('kill-switch ON');
    expect(page.$('.mc-stat.waiting').className).toBe('mc-stat waiting on');
    page.$('.mc-stat.waiting').click();
    expect(page.$('.mc-tab.active').dataset.tab).toBe('queue');
    expect(page.$$('.mc-qcard')).toHaveLength(2);
  });
});

describe('queue tab', () => {
  const items = [
    queueItem(1, 'a', '/w/p', {
      deny_flagged: true,
      priority: 100,
      confirmation: prompt('Do you want to proceed?', { context_above: 'Bash command rm -rf ./build Clean the outputs' }),
    }),
    queueItem(2, 'b', '/w/p', { unresolved: 'programme nommé par une expansion' }),
    queueItem(3, 'c', '/w/p'),
  ];
  const open = async () => {
    page = missionPage({ core: { queue: { items, kill_switch: false } } });
    await page.show();
    await page.tab('queue');
  };
  const resolves = () => page.host.callsOf('mc_resolve').map((c) => c.args);

  it('shows the command above the question, the deny banner, the choices and the keys', async () => {
    await open();
    const card = page.$('.mc-qcard');
    expect(card.className).toBe('mc-qcard focused deny');
    expect([...card.children].map((c) => c.className)).toEqual([
      'mc-qcard-head', 'mc-deny-banner', 'mc-qcard-context', 'mc-qcard-action', 'mc-qcard-choices', 'mc-qcard-keys',
    ]);
    // The question once: a card whose summary is its question does not repeat it.
    expect(page.$$('.mc-qcard')[1].querySelector('.mc-qcard-prompt').textContent).toBe('Do you want to proceed?');
    expect(card.querySelector('.mc-qcard-context').textContent).toBe('Bash command rm -rf ./build Clean the outputs');
    expect(texts([...card.querySelectorAll('.mc-choice')])).toEqual(['1. Yes', "2. Yes, and don't ask again ⚠ accorde plus que cette seule action", '3. No']);
    expect(card.querySelector('.mc-qcard-keys').textContent).toBe('y approuver · n refuser · a approuver & retenir · o options · ↑↓ naviguer');
    // A card without a block above shows none.
    expect(page.$$('.mc-qcard')[1].querySelector('.mc-qcard-context')).toBeNull();
  });

  it('says why a command is not resolved, without the deny banner', async () => {
    await open();
    const card = page.$$('.mc-qcard')[1];
    expect(card.className).toBe('mc-qcard');
    expect(card.querySelector('.mc-deny-banner')).toBeNull();
    expect(card.querySelector('.mc-qcard-unresolved').textContent).toBe('commande non résolue : programme nommé par une expansion');
    expect(page.$$('.mc-qcard')[2].querySelector('.mc-qcard-unresolved')).toBeNull();
  });

  it('answers the focused item with y, Enter, n and a, and moves with the arrows', async () => {
    await open();
    page.key({ key: 'ArrowDown' });
    page.key({ key: 'ArrowDown' });
    page.key({ key: 'ArrowDown' });
    expect(page.$('.mc-qcard.focused').dataset.item).toBe('q3');
    page.key({ key: 'y' });
    page.key({ key: 'ArrowUp' });
    page.key({ key: 'n' });
    page.key({ key: 'Enter' });
    page.key({ key: 'a' });
    await settle();
    expect(resolves()).toEqual([
      { itemId: 'q3', action: { kind: 'approve' } },
      { itemId: 'q2', action: { kind: 'reject' } },
      { itemId: 'q2', action: { kind: 'approve' } },
      { itemId: 'q2', action: { kind: 'approve_remember', opts: { generalize: 'prefix', provider_scoped: true } } },
    ]);
    // The cards change only with the core's snapshot; the focus follows the shorter queue.
    await page.emit('mc:queue', { items: items.slice(0, 1), kill_switch: false });
    expect(page.$('.mc-qcard.focused').dataset.item).toBe('q1');
  });

  // key, modifiers and repeat, where the focus is → whether the queue answers.
  const cases = [
    ['y on the page', { key: 'y' }, 'body', true],
    ['Enter on the page', { key: 'Enter' }, 'body', true],
    ['upper-case Y', { key: 'Y', shiftKey: true }, 'body', false],
    ['Ctrl+A', { key: 'a', ctrlKey: true }, 'body', false],
    ['Ctrl+N', { key: 'n', ctrlKey: true }, 'body', false],
    ['Meta+y', { key: 'y', metaKey: true }, 'body', false],
    ['Alt+y', { key: 'y', altKey: true }, 'body', false],
    ['held y', { key: 'y', repeat: true }, 'body', false],
    ['held Enter', { key: 'Enter', repeat: true }, 'body', false],
    ['held a', { key: 'a', repeat: true }, 'body', false],
    ['Enter on a button the mouse left focused', { key: 'Enter' }, 'button', true],
    ['Enter in a dialog', { key: 'Enter' }, 'dialog', false],
    ['y on a dialog button', { key: 'y' }, 'dialog-button', true],
    ['y in a text field', { key: 'y' }, 'input', false],
    ['y on a select', { key: 'y' }, 'select', false],
  ];
  it.each(cases)('%s', async (_name, init, where, acts) => {
    await open();
    const overlay = document.createElement('div');
    overlay.className = 'modal-overlay';
    overlay.innerHTML = '<div class="modal"><p tabindex="0">x</p><button>b</button></div>';
    document.body.appendChild(overlay);
    const extra = document.createElement('div');
    extra.innerHTML = '<button>t</button><input type="text"><select><option>1</option></select>';
    document.body.appendChild(extra);
    const target = {
      body: document.body,
      button: extra.querySelector('button'),
      input: extra.querySelector('input'),
      select: extra.querySelector('select'),
      dialog: overlay.querySelector('p'),
      'dialog-button': overlay.querySelector('button'),
    }[where];
    const e = page.key(init, target);
    await settle();
    expect(resolves().length > 0).toBe(acts);
    // An auto-repeated answer key is still swallowed, so it types nowhere else.
    if (init.repeat) expect(e.defaultPrevented).toBe(true);
    expect(queueKeyAction({ ...init, target }) !== null && queueKeyAction({ ...init, target }).act).toBe(acts);
  });

  it('keys act only on the queue tab of a shown page with items', async () => {
    await open();
    await page.tab('wall');
    page.key({ key: 'y' });
    await page.tab('queue');
    page.mc.setVisible(false);
    page.key({ key: 'y' });
    await settle();
    expect(resolves()).toEqual([]);
  });

  it('the options dialog remembers with its options, injects a raw choice and stays open on failure', async () => {
    await open();
    let fail = true;
    page.host.handlers.mc_resolve = () => (fail ? Promise.reject('item de file inconnu') : null);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    page.key({ key: 'o' });
    expect(page.$('.modal-title').textContent).toBe('Options — Do you want to proceed?');
    expect(texts(page.$$('.mc-raw-choice'))).toEqual(['1. Yes', "2. Yes, and don't ask again ⚠ accorde plus que cette seule action", '3. No']);
    page.$('#o-scope').value = 'global';
    page.$('#o-gen').value = 'exact';
    page.$('#o-provscope').checked = false;
    page.$('[data-act="reject-remember"]').click();
    await settle();
    expect(page.$('.modal-overlay')).not.toBeNull();
    fail = false;
    page.$('[data-act="approve-remember"]').click();
    await settle();
    expect(page.$('.modal-overlay')).toBeNull();
    expect(resolves().map((r) => r.action)).toEqual([
      { kind: 'reject_remember', opts: { global: true, generalize: 'exact', provider_scoped: false } },
      { kind: 'approve_remember', opts: { global: true, generalize: 'exact', provider_scoped: false } },
    ]);
    page.key({ key: 'o' });
    page.$('.mc-raw-choice[data-key="2"]').click();
    await settle();
    expect(page.host.callsOf('mc_inject').map((c) => c.args)).toEqual([{ agentId: 'a', keys: '2' }]);
    expect(page.$('.modal-overlay')).toBeNull();
    expect(page.$$('.mc-qcard')).toHaveLength(3);
  });
});

describe('texts', () => {
  it.each([
    [{ type: 'action_exact', value: 'Bash(ls)' }, 'action = « Bash(ls) »'],
    [{ type: 'action_prefix', value: 'Bash(git ' }, 'action commence par « Bash(git  »'],
    [{ type: 'command_regex', value: '^npm (test|run)' }, 'regex /^npm (test|run)/'],
    [{ type: 'path_glob', value: 'src/**' }, 'chemin ~ src/**'],
    [{ type: 'signature_kind', value: 'approve' }, 'tout « approve »'],
  ])('matcher %j', (matcher, text) => {
    expect(matcherText(matcher)).toBe(text);
  });

  it.each([
    ['1500', 1500],
    ['0', 800],
    ['abc', 800],
    ['', 800],
    ['12.7', 12],
    ['250ms', 250],
    ['-5', -5],
  ])('quiescence %j', (text, ms) => {
    expect(parseQuiescence(text)).toBe(ms);
  });
});
