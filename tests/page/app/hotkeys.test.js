import { describe, it, expect, vi } from 'vitest';
import { installFakeHost, settle } from '../support/fake_host.js';
import { PAGE_EVENTS, emitPage } from '../../../web/src/kit/events.js';
import { Hotkeys, parseHotkey, hotkeyMatches, isTerminalKey } from '../../../web/src/app/hotkeys.js';

describe('parseHotkey', () => {
  it.each([
    ['ctrl+m', { ctrl: true, meta: false, shift: false, alt: false, key: 'm' }],
    ['alt+shift+k', { ctrl: false, meta: false, shift: true, alt: true, key: 'k' }],
    ['Cmd + K', { ctrl: false, meta: true, shift: false, alt: false, key: 'k' }],
    ['meta+j', { ctrl: false, meta: true, shift: false, alt: false, key: 'j' }],
    ['ctrl+', { ctrl: true, meta: false, shift: false, alt: false, key: 'm' }],
  ])('%j', (text, spec) => {
    expect(parseHotkey(text)).toEqual(spec);
  });

  it('matches only the exact modifiers', () => {
    const spec = parseHotkey('alt+shift+k');
    const ev = (m) => ({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, key: 'K', ...m });
    expect(hotkeyMatches(spec, ev({ altKey: true, shiftKey: true }))).toBe(true);
    expect(hotkeyMatches(spec, ev({ altKey: true, shiftKey: true, ctrlKey: true }))).toBe(false);
    expect(hotkeyMatches(spec, ev({ altKey: true }))).toBe(false);
  });

  it.each([
    [{ ctrlKey: true, shiftKey: true, code: 'Digit5', key: '5' }, true],
    [{ ctrlKey: true, shiftKey: true, code: 'Quote', key: '%' }, true],
    [{ ctrlKey: true, shiftKey: true, altKey: true, code: 'Digit5' }, false],
    [{ ctrlKey: true, code: 'Digit5' }, false],
  ])('terminal key %j -> %s', (init, expected) => {
    expect(isTerminalKey({ ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...init })).toBe(expected);
  });
});

describe('Hotkeys', () => {
  it('takes its keys and side buttons before the page, until disposed', async () => {
    installFakeHost({ get_settings: () => ({ mc: { hotkey: 'alt+k' } }) });
    const acts = { onToggleMission: vi.fn(), onNewTerminal: vi.fn(), onShowMission: vi.fn() };
    const keys = Hotkeys(window, acts);
    await settle();
    const press = (init) => {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const button = (type, n) => {
      const e = new MouseEvent(type, { button: n, bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect([press({ ctrlKey: true, key: 'm' }), press({ altKey: true, key: 'k' })]).toEqual([false, true]);
    emitPage(PAGE_EVENTS.hotkeyChanged, 'ctrl+j');
    expect(press({ ctrlKey: true, key: 'j' })).toBe(true);
    expect(press({ ctrlKey: true, shiftKey: true, code: 'Digit5', key: '%' })).toBe(true);
    expect([button('mousedown', 3), button('mouseup', 3), button('mouseup', 4), button('mouseup', 0)]).toEqual([true, true, true, false]);
    expect([acts.onToggleMission.mock.calls.length, acts.onNewTerminal.mock.calls.length]).toEqual([2, 1]);
    expect(acts.onShowMission.mock.calls).toEqual([[true], [false]]);

    keys.dispose();
    emitPage(PAGE_EVENTS.hotkeyChanged, 'ctrl+k');
    expect([press({ ctrlKey: true, key: 'j' }), press({ ctrlKey: true, key: 'k' }), button('mouseup', 3)]).toEqual([false, false, false]);
    expect(keys.hotkey).toEqual(parseHotkey('ctrl+j'));
  });
});
