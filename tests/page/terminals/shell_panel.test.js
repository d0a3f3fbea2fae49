import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeHost, settle } from '../support/fake_host.js';
import { fakeTerminals } from '../support/fake_terminals.js';

const terms = vi.hoisted(() => ({ starts: [] }));
vi.mock('../../../web/src/terminals/terminal_view.js', async () => {
  const { startDouble } = await import('../support/fake_terminals.js');
  return { shellTerminalView: startDouble(terms) };
});

const { TerminalPanel } = await import('../../../web/src/terminals/shell_panel.js');

let host;
let el;
const starts = fakeTerminals(terms);

beforeEach(() => {
  terms.starts.length = 0;
  host = installFakeHost({}, { answerAll: true });
  document.body.innerHTML = '<section id="tp"></section>';
  el = document.getElementById('tp');
});

function panel(callbacks = {}) {
  const p = TerminalPanel(el, { cwd: '/proj', ...callbacks });
  const $$ = (s) => [...el.querySelectorAll(s)];
  return {
    p,
    labels: () => $$('.term-tab-label').map((t) => t.textContent),
    active: () => el.querySelector('.term-tab.active .term-tab-label')?.textContent ?? null,
    shown: () => $$('.term-termhost').filter((h) => h.style.display === 'block').length,
    closeMark: (i) => $$('.term-tab-close')[i],
    tab: (i) => $$('.term-tab')[i],
  };
}

describe('TerminalPanel', () => {
  it('numbers tabs from a counter that never reuses a number', async () => {
    const t = panel();
    t.p.newTerminal();
    expect(t.labels()).toEqual(['Terminal 1']);
    expect(starts.at(0).opts).toEqual({ id: starts.at(0).opts.id, cwd: '/proj', target: { kind: 'local' } });
    t.closeMark(0).click();
    t.p.newTerminal();
    t.p.newTerminal();
    expect(t.labels()).toEqual(['Terminal 2', 'Terminal 3']);
    expect(t.p.count).toBe(2);
  });

  it.each([
    ['the middle active tab', 3, 1, 1, ['Terminal 1', 'Terminal 3'], 'Terminal 3'],
    ['the last active tab', 3, 2, 2, ['Terminal 1', 'Terminal 2'], 'Terminal 2'],
    ['the only tab', 1, 0, 0, [], null],
    ['an inactive tab', 3, 0, 2, ['Terminal 1', 'Terminal 2'], 'Terminal 1'],
  ])('closing %s', async (_name, n, activeIndex, closeIndex, left, active) => {
    const t = panel();
    for (let i = 0; i < n; i++) t.p.newTerminal();
    await starts.resolveAll();
    t.tab(activeIndex).click();
    const closed = starts.at(closeIndex).handle;
    t.closeMark(closeIndex).click();
    expect(t.labels()).toEqual(left);
    expect(t.active()).toBe(active);
    expect(closed.dispose).toHaveBeenCalledTimes(1);
    expect(el.querySelectorAll('.term-termhost').length).toBe(left.length);
    expect(t.shown()).toBe(active ? 1 : 0);
  });

  it('marks a tab whose shell ended, which still counts; exits of other sessions change nothing', async () => {
    const t = panel();
    t.p.newTerminal();
    t.p.newTerminal();
    await starts.resolveAll();
    await settle();
    host.emit('pty:exit', 'an-agent-id');
    expect(el.querySelectorAll('.term-tab.dead').length).toBe(0);
    host.emit('pty:exit', starts.at(0).opts.id);
    expect([...el.querySelectorAll('.term-tab-icon')].map((i) => i.textContent)).toEqual(['✗', '❯']);
    expect(t.tab(0).classList.contains('dead')).toBe(true);
    expect(t.p.count).toBe(2);
  });

  it('shows a start error literally and keeps the tab, which closes without a kill', async () => {
    const t = panel();
    t.p.newTerminal();
    starts.at(0).reject('<b>refusé</b> & co');
    await settle();
    const error = el.querySelector('.term-error');
    expect(error.textContent).toBe('Impossible de démarrer le terminal : <b>refusé</b> & co');
    expect(error.querySelector('b')).toBeNull();
    t.closeMark(0).click();
    expect(t.p.count).toBe(0);
  });

  it.each([
    ['its tab is closed', (t) => t.closeMark(0).click()],
    ['the panel is disposed', (t) => t.p.dispose()],
  ])('ends a shell that finishes starting after %s', async (_name, act) => {
    const t = panel();
    t.p.newTerminal();
    act(t);
    await starts.resolveAll();
    expect(starts.at(0).handle.dispose).toHaveBeenCalledTimes(1);
  });

  it('dispose ends the exit subscription and every terminal; hide and add buttons act', async () => {
    const onHide = vi.fn();
    const t = panel({ onHide });
    el.querySelector('#term-add').click();
    el.querySelector('#term-hide').click();
    expect(onHide).toHaveBeenCalledTimes(1);
    await starts.resolveAll();
    await settle();
    expect(host.listenerCount('pty:exit')).toBe(1);
    t.p.dispose();
    await settle();
    expect(host.listenerCount('pty:exit')).toBe(0);
    expect(starts.at(0).handle.dispose).toHaveBeenCalledTimes(1);
  });

  it('selecting a tab fits and focuses its terminal and shows only its host', async () => {
    const t = panel();
    t.p.newTerminal();
    t.p.newTerminal();
    await starts.resolveAll();
    t.tab(0).click();
    expect(starts.at(0).handle.fit).toHaveBeenCalled();
    expect(starts.at(0).handle.focus).toHaveBeenCalled();
    expect(t.shown()).toBe(1);
    t.p.fit();
    expect(starts.at(0).handle.fit).toHaveBeenCalledTimes(2);
  });
});
