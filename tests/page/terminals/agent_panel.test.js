import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeHost, settle } from '../support/fake_host.js';
import { fakeTerminals } from '../support/fake_terminals.js';

const terms = vi.hoisted(() => ({ starts: [] }));
vi.mock('../../../web/src/terminals/terminal_view.js', async () => {
  const { startDouble } = await import('../support/fake_terminals.js');
  return { agentTerminalView: startDouble(terms) };
});

const {
  AgentPanel, tabTitles, missingProgramMarkup, RESTORE_GAP_MS, launchersFold, scrollToShow,
  switchStep,
} = await import('../../../web/src/terminals/agent_panel.js');
const { closeAgentQuestion, closeWindowQuestion } = await import('../../../web/src/kit/agent_states.js');
const { agentTitles } = await import('../../../web/src/kit/agent_titles.js');

let host;
let el;
let saved;
let available;
let agents;
const starts = fakeTerminals(terms);

beforeEach(() => {
  terms.starts.length = 0;
  saved = [];
  available = () => true;
  agents = [];
  host = installFakeHost({
    provider_available: ({ provider }) => available(provider),
    list_sessions: () => saved,
    save_sessions: ({ sessions }) => {
      saved = sessions;
      return null;
    },
    claude_session_exists: () => true,
    list_past_conversations: () => [],
    mc_list_agents: () => agents,
    pty_queue_prompt: () => null,
  });
  document.body.innerHTML = '<div id="ap"></div>';
  el = document.getElementById('ap');
});

afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function panel(target) {
  const p = AgentPanel(el, { cwd: '/proj', target });
  const $$ = (s) => [...el.querySelectorAll(s)];
  return {
    p,
    titles: () => $$('.agent-tab-label').map((t) => t.textContent),
    active: () => el.querySelector('.agent-tab.active')?.dataset.id ?? null,
    launch: (provider) => el.querySelector(`.agent-launch[data-provider="${provider}"]`).click(),
    closeMark: (i) => $$('.agent-tab-close')[i],
    ids: () => $$('.agent-tab').map((t) => t.dataset.id),
    press: (k, mods = {}) => {
      const e = new KeyboardEvent('keydown', { key: k, ctrlKey: true, bubbles: true, cancelable: true, ...mods });
      (document.activeElement && el.contains(document.activeElement) ? document.activeElement : el.querySelector('.agent-stack')).dispatchEvent(e);
      return e;
    },
    errorText: () => [...el.querySelectorAll('.agent-termhost')].find((h) => h.style.display === 'block')
      ?.querySelector('.agent-error')?.textContent,
  };
}

describe('names and hints', () => {
  it.each([
    [['claude'], ['Claude Code']],
    [['claude', 'claude'], ['Claude Code 1', 'Claude Code 2']],
    [['claude', 'codex', 'claude', 'vibe'], ['Claude Code 1', 'Codex', 'Claude Code 2', 'Mistral Vibe']],
    [['other'], ['other']],
  ])('tabs %j are titled %j', (providers, want) => {
    expect(tabTitles(providers.map((provider) => ({ provider })))).toEqual(want);
  });

  it.each([
    [{ kind: 'local' }, "Codex est introuvable dans le PATH.Installe-le puis rouvre l'onglet :npm install -g @openai/codex"],
    [
      { kind: 'wsl', distro: 'Ubu<ntu>' },
      "Codex introuvable dans la distribution Ubu<ntu>.Installe-le dans Ubu<ntu> puis rouvre l'onglet :npm install -g @openai/codex",
    ],
  ])('a missing program in %j', (target, text) => {
    el.innerHTML = missingProgramMarkup('codex', target);
    expect(el.textContent).toBe(text);
    expect(el.querySelectorAll('br').length).toBe(3);
    expect(el.querySelector('code').textContent).toBe('npm install -g @openai/codex');
    expect(el.querySelector('ntu')).toBeNull();
  });
});

describe('AgentPanel', () => {
  it('titles tabs by provider and renumbers them after a close; the saved list follows', async () => {
    const t = panel();
    t.launch('claude');
    t.launch('claude');
    expect(t.titles()).toEqual(['Claude Code 1', 'Claude Code 2']);
    t.closeMark(0).click();
    expect(t.titles()).toEqual(['Claude Code']);
    await settle();
    // Only the tab left was checked and started; it is all the saved list holds.
    expect(starts.all.length).toBe(1);
    expect(saved).toEqual([{ uuid: starts.at(0).opts.sessionUuid, provider: 'claude', name: 'Claude Code' }]);
  });

  it('publishes its tabs\' titles for mission control as it draws them, and withdraws them when disposed', () => {
    // The panels of the tests before this one still hold their tabs.
    const before = new Set(agentTitles().keys());
    const mine = () => [...agentTitles()].filter(([id]) => !before.has(id));
    const t = panel();
    const other = AgentPanel(document.body.appendChild(document.createElement('div')), { cwd: '/other' });
    t.launch('claude');
    t.launch('codex');
    t.launch('claude');
    const [a, b, c] = t.ids();
    expect(mine()).toEqual([[a, 'Claude Code 1'], [b, 'Codex'], [c, 'Claude Code 2']]);
    t.closeMark(0).click();
    expect(mine()).toEqual([[b, 'Codex'], [c, 'Claude Code']]);
    t.p.dispose();
    other.dispose();
    expect(mine()).toEqual([]);
  });

  it.each([
    ['the active middle tab', 1, 1, 2],
    ['the active last tab', 2, 2, 1],
    ['an inactive tab', 0, 2, 0],
  ])('closing %s activates the right one', async (_name, activeIndex, closeIndex, wantIndex) => {
    const t = panel();
    for (const p of ['claude', 'codex', 'opencode']) t.launch(p);
    const ids = t.ids();
    el.querySelectorAll('.agent-tab')[activeIndex].click();
    t.closeMark(closeIndex).click();
    expect(t.active()).toBe(ids[wantIndex]);
    expect(t.ids()).toEqual(ids.filter((_, i) => i !== closeIndex));
  });

  it('saves a tab before checking its program, then shows the install hint and keeps it', async () => {
    let savedAtCheck = null;
    available = () => {
      savedAtCheck = saved.map((s) => s.provider);
      return false;
    };
    const t = panel();
    t.launch('gemini');
    await settle();
    expect(savedAtCheck).toEqual(['gemini']);
    expect(t.errorText()).toBe("Gemini est introuvable dans le PATH.Installe-le puis rouvre l'onglet :npm install -g @google/gemini-cli");
    expect(starts.all).toEqual([]);
    expect(saved).toEqual([{ uuid: saved[0].uuid, provider: 'gemini', name: 'Gemini' }]);
  });

  it('shows a start failure escaped and keeps the tab without a terminal', async () => {
    const t = panel();
    t.launch('codex');
    await settle();
    starts.at(0).reject('<i>boom</i>');
    await settle();
    expect(t.errorText()).toBe('Impossible de démarrer codex : <i>boom</i>');
    expect(el.querySelector('.agent-error i')).toBeNull();
    expect(t.ids().length).toBe(1);
  });

  it.each([
    ['blanks only', '  \n ', undefined, null],
    ['text with blanks around it', '  fix it \n', true, { text: '  fix it \n', submit: true }],
    ['text without submit', 'go', undefined, { text: 'go', submit: false }],
  ])('newSession with a first prompt of %s', async (_name, prompt, submit, queued) => {
    const t = panel();
    t.p.newSession('claude', prompt, submit);
    await starts.resolveAll();
    const calls = host.callsOf('pty_queue_prompt').map((c) => c.args);
    expect(calls).toEqual(queued ? [{ id: t.ids()[0], ...queued }] : []);
    expect(starts.at(0).opts).toMatchObject({ id: t.ids()[0], cwd: '/proj', provider: 'claude', resume: false });
  });

  it('focusAgent activates a tab of its own and answers false for any other id', async () => {
    const t = panel();
    t.launch('claude');
    t.launch('codex');
    const [first] = t.ids();
    expect(t.p.focusAgent('an-id-of-another-project')).toBe(false);
    expect(t.p.focusAgent(first)).toBe(true);
    expect(t.active()).toBe(first);
  });

  it('insertPath types a blank, the path and a blank into the active started terminal only', async () => {
    const t = panel();
    t.launch('claude');
    t.p.insertPath('/shots/a.png'); // not started yet: nothing
    await starts.resolveAll();
    t.p.insertPath('/shots/a.png');
    expect(starts.at(0).handle.insertText.mock.calls).toEqual([[' /shots/a.png ']]);
  });

  it.each([
    ['while its program is checked', 'check'],
    ['while its terminal starts', 'start'],
    ['by disposing the panel while its terminal starts', 'dispose'],
  ])('an agent whose tab is gone %s is never left running', async (_name, when) => {
    let answer;
    available = () => new Promise((r) => { answer = r; });
    const t = panel();
    t.launch('claude');
    await settle();
    if (when === 'check') {
      t.closeMark(0).click();
      answer(true);
      await settle();
      expect(starts.all).toEqual([]);
      return;
    }
    answer(true);
    await settle();
    if (when === 'start') t.closeMark(0).click();
    else t.p.dispose();
    await starts.resolveAll();
    expect(starts.at(0).handle.dispose).toHaveBeenCalledTimes(1);
  });

  it('restores saved tabs in order, one start at a time with a pause, renewing a gone conversation', async () => {
    vi.useFakeTimers();
    saved = [
      { uuid: 'A', provider: 'claude', name: 'x' },
      { uuid: 'C', provider: 'codex', name: 'y' },
      { uuid: 'B', provider: 'claude', name: 'z' },
    ];
    host.handlers.claude_session_exists = ({ uuid }) => uuid !== 'B';
    const t = panel();
    await settle();
    expect(starts.all.length).toBe(1);
    expect(starts.at(0).opts).toMatchObject({ provider: 'claude', sessionUuid: 'A', resume: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(starts.all.length).toBe(1); // the first start has not finished
    await starts.resolveAll();
    await vi.advanceTimersByTimeAsync(RESTORE_GAP_MS - 1);
    expect(starts.all.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(starts.all.length).toBe(2);
    expect(starts.at(1).opts).toMatchObject({ provider: 'codex', sessionUuid: 'C', resume: true });
    await starts.resolveAll();
    await vi.advanceTimersByTimeAsync(RESTORE_GAP_MS);
    await settle();
    const renewed = starts.at(2).opts;
    expect(renewed).toMatchObject({ provider: 'claude', resume: false });
    expect(renewed.sessionUuid).not.toBe('B');
    expect(t.titles()).toEqual(['Claude Code 1', 'Codex', 'Claude Code 2']);
    expect(saved.map((s) => s.uuid)).toEqual(['A', 'C', renewed.sessionUuid]);
  });

  it('a failing existence check resumes; a failing listing restores nothing; disposal stops the restore', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    saved = [{ uuid: 'A', provider: 'claude', name: 'x' }, { uuid: 'B', provider: 'claude', name: 'x' }];
    host.handlers.claude_session_exists = () => {
      throw 'wsl.exe introuvable';
    };
    const t = panel({ kind: 'wsl', distro: 'Debian' });
    await settle();
    expect(starts.at(0).opts).toMatchObject({ sessionUuid: 'A', resume: true, target: { kind: 'wsl', distro: 'Debian' } });
    t.p.dispose();
    await starts.resolveAll();
    await vi.advanceTimersByTimeAsync(RESTORE_GAP_MS * 4);
    expect(starts.all.length).toBe(1);

    host.handlers.list_sessions = () => {
      throw 'illisible';
    };
    document.body.innerHTML = '<div id="ap"></div>';
    el = document.getElementById('ap');
    panel();
    await settle();
    expect(error).toHaveBeenCalledWith('listSessions', 'illisible');
    expect(starts.all.length).toBe(1);
  });

  it('the resume button offers past conversations and resumes the one picked', async () => {
    const t = panel();
    el.querySelector('[data-action="resume"]').click();
    await settle();
    expect(document.querySelector('.modal-title').textContent).toBe('Aucune conversation');
    document.querySelector('.modal [data-act="ok"]').click();
    await settle();

    host.handlers.list_past_conversations = () => [
      { uuid: '0123456789abcdef', provider: 'claude', name: 'Fix <the> build' },
      { uuid: 'ffff', provider: 'claude', name: 'Other' },
    ];
    el.querySelector('[data-action="resume"]').click();
    await settle();
    const rows = [...document.querySelectorAll('.pick-item')].map((r) => [
      r.querySelector('.pick-label').textContent,
      r.querySelector('.pick-sub').textContent,
    ]);
    expect(rows).toEqual([['Fix <the> build', '01234567'], ['Other', 'ffff']]);
    document.querySelector('.pick-item').click();
    await settle();
    expect(starts.at(0).opts).toMatchObject({ provider: 'claude', sessionUuid: '0123456789abcdef', resume: true });
    expect(t.titles()).toEqual(['Claude Code']);
  });
});

describe('closing an agent in the middle of a turn', () => {
  it.each([
    ['working', "Il travaille encore : le fermer l'arrête et perd son tour en cours."],
    ['waiting_confirmation', "Il attend une confirmation : le fermer l'arrête et perd son tour en cours."],
    ['waiting_input', "Il attend une réponse : le fermer l'arrête et perd son tour en cours."],
  ])('an agent %s is asked about', (state, message) => {
    expect(closeAgentQuestion('Claude Code 2', state)).toEqual({ title: "Fermer l'agent Claude Code 2 ?", message, okLabel: 'Fermer', danger: true });
  });

  it.each(['idle', 'error', undefined])('an agent %s closes without a question', (state) => {
    expect(closeAgentQuestion('Codex', state)).toBeNull();
  });

  it.each([
    [0, null],
    [1, "Un agent travaille ou attend une confirmation : fermer la fenêtre l'arrête et perd son tour en cours."],
    [3, '3 agents travaillent ou attendent une confirmation : fermer la fenêtre les arrête et perd leur tour en cours.'],
  ])('the window with %i agents in a turn asks %j', (count, message) => {
    const q = closeWindowQuestion(count);
    expect(q && q.message).toBe(message);
    if (q) expect(q).toMatchObject({ title: 'Fermer la fenêtre ?', okLabel: 'Fermer', danger: true });
  });

  it('asks with the tab title, keeps the tab on refusal, ends it on consent, one question at a time', async () => {
    const t = panel();
    t.launch('claude');
    t.launch('claude');
    await starts.resolveAll();
    const [, second] = t.ids();
    agents = [{ id: second, state: 'waiting_confirmation' }];
    t.closeMark(1).click();
    t.closeMark(1).click();
    await settle();
    expect([...document.querySelectorAll('.modal-title')].map((m) => m.textContent)).toEqual(["Fermer l'agent Claude Code 2 ?"]);
    document.querySelector('.modal [data-act="cancel"]').click();
    await settle();
    expect(t.ids()).toHaveLength(2);
    expect(starts.at(1).handle.dispose).not.toHaveBeenCalled();
    t.closeMark(1).click();
    await settle();
    document.querySelector('.modal [data-act="ok"]').click();
    await settle();
    expect(t.ids()).toEqual(t.ids().filter((id) => id !== second));
    expect(starts.at(1).handle.dispose).toHaveBeenCalledTimes(1);
  });

  it('an idle agent, an ended one and a tab without a terminal close at once', async () => {
    const t = panel();
    t.launch('claude');
    t.launch('codex');
    await starts.resolveAll();
    available = () => false;
    t.launch('gemini');
    await settle();
    const [claude, codex] = t.ids();
    agents = [{ id: claude, state: 'idle' }, { id: codex, state: 'working' }];
    host.emit('pty:exit', codex);
    for (let i = 0; i < 3; i++) {
      t.closeMark(0).click();
      await settle();
    }
    expect(document.querySelector('.modal-overlay')).toBeNull();
    expect(t.ids()).toEqual([]);
  });
});

describe('the tab strip', () => {
  it('marks an agent whose program ended, as an ended shell is marked', async () => {
    const t = panel();
    t.launch('claude');
    t.launch('codex');
    await starts.resolveAll();
    const [claude, codex] = t.ids();
    host.emit('pty:exit', 'another-panels-session');
    expect(el.querySelectorAll('.agent-tab.dead')).toHaveLength(0);
    expect(t.p.liveAgentIds()).toEqual([claude, codex]);
    host.emit('pty:exit', claude);
    // Closing the project no longer ends the ended one.
    expect(t.p.liveAgentIds()).toEqual([codex]);
    const tab = el.querySelector('.agent-tab.dead');
    expect(tab.dataset.id).toBe(claude);
    expect(tab.querySelector('.agent-tab-ended').textContent).toBe('✗');
    expect(tab.querySelector('.agent-tab-dot')).toBeNull();
    expect(t.titles()).toEqual(['Claude Code', 'Codex']);
  });

  it.each([
    [460, 440, true],
    [700, 440, false],
    [680, 440, false],
    [679, 440, true],
  ])('a row %i px wide with launchers of %i px folds them: %s', (row, launchers, folded) => {
    expect(launchersFold(row, launchers)).toBe(folded);
  });

  it('colours each launcher and each tab dot with its provider, an unknown one neutral', async () => {
    const t = panel();
    await settle();
    t.launch('gemini');
    t.p.newSession('other');
    const colour = (node) => node.style.getPropertyValue('--provider');
    expect([...el.querySelectorAll('.agent-launch-named')].map(colour)).toEqual(['#d97757', '#10a37f', '#c586c0', '#ff7000', '#4285f4']);
    expect([...el.querySelectorAll('.agent-tab-dot')].map(colour)).toEqual(['#4285f4', '']);
  });

  it('folds the launchers into a menu that starts the chosen provider, and unfolds when there is room', async () => {
    const t = panel();
    let row = 460;
    Object.defineProperty(el.querySelector('.agent-tabs'), 'clientWidth', { get: () => row });
    Object.defineProperty(el.querySelector('.agent-launchers'), 'offsetWidth', { get: () => 440 });
    t.p.fit();
    const bar = el.querySelector('.agent-launchers');
    expect(bar.classList.contains('folded')).toBe(true);
    el.querySelector('[data-action="launch-menu"]').click();
    const items = [...document.querySelectorAll('.ctx-item')];
    expect(items.map((i) => i.textContent)).toEqual([
      'Nouvelle session Claude Code', 'Nouvelle session Codex', 'Nouvelle session OpenCode',
      'Nouvelle session Mistral Vibe', 'Nouvelle session Gemini',
    ]);
    items[1].click();
    await settle();
    expect(starts.at(0).opts.provider).toBe('codex');
    row = 1000;
    t.p.fit();
    expect(bar.classList.contains('folded')).toBe(false);
  });

  it.each([
    ['in view', 100, 300, 150, 116, 100],
    ['cut on the right', 0, 300, 250, 116, 66],
    ['past the right end', 0, 300, 700, 116, 516],
    ['left of the view', 400, 300, 116, 116, 116],
  ])('a tab %s is scrolled to', (_name, scrollLeft, visible, left, width, want) => {
    expect(scrollToShow(scrollLeft, visible, left, width)).toBe(want);
  });

  it.each([
    ['PageDown', {}, 1],
    ['PageUp', {}, -1],
    ['Tab', {}, 1],
    ['Tab', { shiftKey: true }, -1],
    ['PageDown', { ctrlKey: false }, 0],
    ['PageDown', { altKey: true }, 0],
    ['PageUp', { shiftKey: true }, 0],
    ['c', {}, 0],
  ])('Ctrl+%s %o steps %i', (k, mods, want) => {
    expect(switchStep({ key: k, ctrlKey: true, shiftKey: false, altKey: false, metaKey: false, ...mods })).toBe(want);
  });

  it('Ctrl+PageDown/PageUp switch tabs, wrapping, before the terminal sees the key', async () => {
    const t = panel();
    for (const p of ['claude', 'codex', 'opencode']) t.launch(p);
    await starts.resolveAll();
    const ids = t.ids();
    const seen = vi.fn();
    starts.at(2).host.addEventListener('keydown', seen);
    const down = t.press('PageDown');
    expect(down.defaultPrevented).toBe(true);
    expect(seen).not.toHaveBeenCalled();
    expect(t.active()).toBe(ids[0]);
    expect(starts.at(0).handle.focus).toHaveBeenCalled();
    t.press('PageUp');
    expect(t.active()).toBe(ids[2]);
    t.press('Tab', { shiftKey: true });
    expect(t.active()).toBe(ids[1]);
  });

  it('a vertical wheel scrolls the strip sideways', () => {
    panel();
    const strip = el.querySelector('.agent-tablist');
    const wheel = new WheelEvent('wheel', { deltaY: 120, cancelable: true, bubbles: true });
    strip.dispatchEvent(wheel);
    expect(strip.scrollLeft).toBe(120);
    expect(wheel.defaultPrevented).toBe(true);
  });
});

describe('focus and past conversations', () => {
  it('a restored terminal takes the focus only while the focus is in its panel or nowhere', async () => {
    vi.useFakeTimers();
    saved = [{ uuid: 'A', provider: 'codex', name: 'x' }, { uuid: 'B', provider: 'codex', name: 'x' }];
    document.body.insertAdjacentHTML('beforeend', '<input id="elsewhere">');
    panel();
    await settle();
    await starts.resolveAll();
    expect(starts.at(0).handle.focus).toHaveBeenCalledTimes(1); // nothing had the focus
    document.getElementById('elsewhere').focus();
    await vi.advanceTimersByTimeAsync(RESTORE_GAP_MS);
    await starts.resolveAll();
    expect(starts.all).toHaveLength(2);
    expect(starts.at(1).handle.focus).not.toHaveBeenCalled();
    expect(document.activeElement.id).toBe('elsewhere');
  });

  it('a launched terminal takes the focus', async () => {
    document.body.insertAdjacentHTML('beforeend', '<input id="elsewhere">');
    const t = panel();
    document.getElementById('elsewhere').focus();
    t.launch('claude');
    await starts.resolveAll();
    expect(starts.at(0).handle.focus).toHaveBeenCalledTimes(1);
  });

  it('picking a conversation already open in a tab shows that tab and starts nothing', async () => {
    saved = [{ uuid: 'conv-1', provider: 'claude', name: 'x' }];
    host.handlers.list_past_conversations = () => [{ uuid: 'conv-1', provider: 'claude', name: 'Open one' }];
    const t = panel();
    await settle();
    t.launch('codex');
    await starts.resolveAll();
    const [restored] = t.ids();
    expect(t.active()).not.toBe(restored);
    el.querySelector('[data-action="resume"]').click();
    await settle();
    document.querySelector('.pick-item').click();
    await settle();
    expect(starts.all).toHaveLength(2);
    expect(t.active()).toBe(restored);
    expect(saved.map((x) => x.uuid).filter((u) => u === 'conv-1')).toHaveLength(1);
  });
});
