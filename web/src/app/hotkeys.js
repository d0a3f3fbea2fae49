// The page's global keys, taken in the capture phase before any view sees them: the hotkey of
// mission control (from the settings, changed by mission control's settings tab), Ctrl+Shift+5
// for a new terminal, and the side mouse buttons (back shows mission control, forward hides it;
// neither navigates).
import { ApiClient } from '../kit/core.js';
import { PAGE_EVENTS, onPage } from '../kit/events.js';

export function parseHotkey(text) {
  const pieces = String(text).toLowerCase().split('+').map((p) => p.trim());
  const spec = { ctrl: false, meta: false, shift: false, alt: false, key: 'm' };
  for (const p of pieces) {
    if (p === 'ctrl') spec.ctrl = true;
    if (p === 'cmd' || p === 'meta') spec.meta = true;
    if (p === 'shift') spec.shift = true;
    if (p === 'alt') spec.alt = true;
  }
  const last = pieces[pieces.length - 1];
  spec.key = last === '' || last === undefined ? 'm' : last;
  return spec;
}

export function hotkeyMatches(spec, e) {
  return (
    e.ctrlKey === spec.ctrl &&
    e.metaKey === spec.meta &&
    e.shiftKey === spec.shift &&
    e.altKey === spec.alt &&
    typeof e.key === 'string' &&
    e.key.toLowerCase() === spec.key
  );
}

export function isTerminalKey(e) {
  return e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && (e.code === 'Digit5' || e.key === '%');
}

// Listens on window `win`; onToggleMission(), onNewTerminal() and onShowMission(shown) act.
export function Hotkeys(win, { onToggleMission, onNewTerminal, onShowMission }, { api = ApiClient } = {}) {
  let hotkey = parseHotkey('ctrl+m');
  const listeners = [
    [
      'keydown',
      (e) => {
        if (!hotkeyMatches(hotkey, e)) return;
        e.preventDefault();
        onToggleMission();
      },
    ],
    [
      'keydown',
      (e) => {
        if (!isTerminalKey(e)) return;
        e.preventDefault();
        onNewTerminal();
      },
    ],
    [
      'mousedown',
      (e) => {
        if (e.button === 3 || e.button === 4) e.preventDefault();
      },
    ],
    [
      'mouseup',
      (e) => {
        if (e.button !== 3 && e.button !== 4) return;
        e.preventDefault();
        onShowMission(e.button === 3);
      },
    ],
  ];
  for (const [type, listener] of listeners) win.addEventListener(type, listener, true);

  const useHotkey = (text) => {
    if (typeof text === 'string' && text.trim() !== '') hotkey = parseHotkey(text);
  };
  // An event without a text keeps the hotkey: parsing nothing would give a bare "m", which would
  // swallow every "m" typed anywhere in the page.
  const endChanges = onPage(PAGE_EVENTS.hotkeyChanged, useHotkey, win);
  api.getSettings().then(
    (settings) => {
      const stored = settings?.mc?.hotkey;
      if (typeof stored === 'string' && stored !== '') hotkey = parseHotkey(stored);
    },
    () => {},
  );

  return {
    get hotkey() {
      return hotkey;
    },
    dispose() {
      for (const [type, listener] of listeners) win.removeEventListener(type, listener, true);
      endChanges();
    },
  };
}
