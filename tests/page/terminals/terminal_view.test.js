import { describe, it, expect, beforeEach, afterEach, onTestFinished, vi } from 'vitest';
import { installFakeHost, settle } from '../support/fake_host.js';

// xterm.js does not run in happy-dom: a terminal double with the members the widget uses.
const xterm = vi.hoisted(() => ({ made: [], order: [], proposal: null }));
vi.mock('@xterm/xterm', () => ({
  Terminal: class {
    constructor(options) {
      Object.assign(this, { options, cols: 80, rows: 24, written: [], pasted: [], focused: 0, disposed: false });
      this.data = [];
      this.binary = [];
      this.selection = '';
      this.unicode = { activeVersion: '6' };
      this.resizes = [];
      this.pending = [];
      xterm.made.push(this);
    }
    loadAddon(addon) {
      xterm.order.push('addon');
      addon.activate(this);
    }
    open(host) {
      xterm.order.push('open');
      this.host = host;
    }
    write(d, processed) {
      this.written.push(d);
      this.pending.push(processed);
    }
    // xterm.js calls each write's callback once it has parsed that write, oldest first.
    process(n) { for (const cb of this.pending.splice(0, n)) cb?.(); }
    onData(fn) { this.data.push(fn); }
    onBinary(fn) { this.binary.push(fn); }
    getSelection() { return this.selection; }
    onResize(fn) { this.resizes.push(fn); }
    resize(cols, rows) {
      if (cols === this.cols && rows === this.rows) return;
      Object.assign(this, { cols, rows });
      for (const fn of this.resizes) fn({ cols, rows });
    }
    attachCustomKeyEventHandler(fn) { this.keyHandler = fn; }
    paste(text) { this.pasted.push(text); }
    focus() { this.focused += 1; }
    dispose() { this.disposed = true; }
    type(data) { for (const fn of this.data) fn(data); }
    answerBytes(data) { for (const fn of this.binary) fn(data); }
  },
}));
vi.mock('@xterm/addon-unicode11', () => ({
  Unicode11Addon: class {
    activate(t) { xterm.order.push('unicode11'); this.t = t; }
  },
}));
vi.mock('@xterm/addon-fit', () => ({
  FitAddon: class {
    activate(t) { this.t = t; }
    fit() { if (xterm.proposal) this.t.resize(xterm.proposal.cols, xterm.proposal.rows); }
  },
}));

const { TerminalView, agentTerminalView, shellTerminalView, keyAction, TERMINAL_OPTIONS } = await import(
  '../../../web/src/terminals/terminal_view.js'
);

let host;
let el;
let observers;
let size;

class FakeResizeObserver {
  constructor(cb) { this.cb = cb; this.watched = []; observers.push(this); }
  observe(t) { this.watched.push(t); }
  disconnect() { this.watched = []; }
  fire() { if (this.watched.length) this.cb([]); }
}

beforeEach(() => {
  xterm.made.length = 0;
  xterm.order.length = 0;
  xterm.proposal = { cols: 100, rows: 30 };
  observers = [];
  size = { w: 600, h: 400 };
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  document.body.innerHTML = '<div id="t"></div>';
  el = document.getElementById('t');
  Object.defineProperty(el, 'clientWidth', { configurable: true, get: () => size.w });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => size.h });
  host = installFakeHost({}, { answerAll: true });
});

// Every view a test made is disposed after it, so that the page-wide output subscription ends.
let made;
beforeEach(() => {
  made = [];
});
afterEach(async () => {
  for (const p of made) (await p.catch(() => null))?.dispose();
  await settle();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const term = () => xterm.made[xterm.made.length - 1];
const key = (type, k, mods = {}) => new KeyboardEvent(type, { key: k, cancelable: true, ...mods });

describe('keyAction', () => {
  it.each([
    ['keydown', 'v', { ctrlKey: true }, true, 'paste'],
    ['keydown', 'V', { metaKey: true, shiftKey: true }, false, 'paste'],
    ['keydown', 'v', { ctrlKey: true, altKey: true }, true, 'terminal'],
    ['keydown', 'V', { ctrlKey: true, shiftKey: true }, false, 'paste'],
    ['keydown', 'C', { ctrlKey: true, shiftKey: true }, false, 'copy'],
    ['keydown', 'C', { ctrlKey: true, shiftKey: true }, true, 'copy'],
    ['keydown', 'c', { ctrlKey: true }, true, 'terminal'],
    ['keydown', 'C', { ctrlKey: true, shiftKey: true, altKey: true }, true, 'terminal'],
    ['keypress', 'C', { ctrlKey: true, shiftKey: true }, true, 'swallow'],
    ['keydown', 'Enter', { shiftKey: true }, true, 'newline'],
    ['keydown', 'Enter', { ctrlKey: true }, true, 'newline'],
    ['keydown', 'Enter', { ctrlKey: true }, false, 'terminal'],
    ['keydown', 'Enter', { ctrlKey: true, altKey: true }, true, 'terminal'],
    ['keydown', 'Enter', {}, true, 'terminal'],
    ['keypress', 'Enter', { shiftKey: true }, true, 'swallow'],
    ['keypress', 'v', { ctrlKey: true }, false, 'swallow'],
    ['keypress', 'Enter', { shiftKey: true }, false, 'terminal'],
    ['keyup', 'Enter', { shiftKey: true }, true, 'terminal'],
  ])('%s %s %o (agent %s) → %s', (type, k, mods, agent, want) => {
    expect(keyAction(key(type, k, mods), agent)).toBe(want);
  });

  it('leaves a keydown that the page already took to the page', () => {
    const e = key('keydown', 'm', { ctrlKey: true });
    e.preventDefault();
    expect(keyAction(e, true)).toBe('page');
  });
});

describe('TerminalView', () => {
  function view(opts = {}) {
    const start = opts.start ?? vi.fn(() => Promise.resolve(null));
    const promise = TerminalView(el, { id: opts.id ?? 's1', agentMode: opts.agentMode ?? true, start });
    made.push(promise);
    return { start, made: promise };
  }

  it('fits, subscribes, then starts at the fitted size, and binds output, input and resizes to its id', async () => {
    let listenersAtStart = -1;
    const { start, made } = view({
      start: vi.fn(() => {
        listenersAtStart = host.listenerCount('pty:data');
        return Promise.resolve(null);
      }),
    });
    const handle = await made;
    expect(term().options).toEqual(TERMINAL_OPTIONS);
    expect(xterm.order).toEqual(['addon', 'addon', 'unicode11', 'open']);
    expect(term().unicode.activeVersion).toBe('11');
    expect(term().host).toBe(el);
    expect(start).toHaveBeenCalledWith(100, 30);
    expect(listenersAtStart).toBe(1);
    expect(handle.id).toBe('s1');

    host.emit('pty:data', { id: 'other', data: 'nope' });
    host.emit('pty:data', { id: 's1', data: 'hello' });
    expect(term().written).toEqual(['hello']);

    term().type('ls\r');
    xterm.proposal = { cols: 90, rows: 20 };
    observers[0].fire();
    expect(host.callsOf('pty_write').map((c) => c.args)).toEqual([{ id: 's1', data: 'ls\r' }]);
    expect(host.callsOf('pty_resize').map((c) => c.args)).toEqual([{ id: 's1', cols: 90, rows: 20 }]);
  });

  it('does not fit a hidden host: it starts at the default size and fits once shown', async () => {
    size = { w: 0, h: 0 };
    const { start, made } = view();
    const handle = await made;
    expect(start).toHaveBeenCalledWith(80, 24);
    observers[0].fire();
    expect(host.callsOf('pty_resize')).toEqual([]);
    size = { w: 600, h: 400 };
    handle.fit();
    expect(host.callsOf('pty_resize').map((c) => c.args)).toEqual([{ id: 's1', cols: 100, rows: 30 }]);
  });

  it('sends a size that changed while the session was starting once it has started', async () => {
    let release;
    const { made } = view({ start: () => new Promise((r) => { release = r; }) });
    await settle();
    xterm.proposal = { cols: 120, rows: 40 };
    observers[0].fire(); // answered "session PTY inconnue" by a core that holds no session yet
    const before = host.callsOf('pty_resize').length;
    release(null);
    await made;
    expect(host.callsOf('pty_resize').slice(before).map((c) => c.args)).toEqual([{ id: 's1', cols: 120, rows: 40 }]);
  });

  it('rejects with the start error, keeping the terminal and sending no pty_kill', async () => {
    const { made: failed } = view({ start: () => Promise.reject('provider inconnu : x') });
    await expect(failed).rejects.toBe('provider inconnu : x');
    expect(term().disposed).toBe(false);
    expect(host.callsOf('pty_kill')).toEqual([]);
    await settle();
    expect(host.listenerCount('pty:data')).toBe(0); // no session: no output to wait for
  });

  it('terminals share one output subscription, each showing its own session only', async () => {
    const first = await view({ id: 'a' }).made;
    const termA = term();
    await view({ id: 'b' }).made;
    const termB = term();
    expect(host.listenerCount('pty:data')).toBe(1);
    host.emit('pty:data', { id: 'a', data: 'to a' });
    host.emit('pty:data', { id: 'b', data: 'to b' });
    expect([termA.written, termB.written]).toEqual([['to a'], ['to b']]);
    first.dispose();
    host.emit('pty:data', { id: 'a', data: 'late' });
    expect(termA.written).toEqual(['to a']);
    await settle();
    expect(host.listenerCount('pty:data')).toBe(1);
  });

  it('acknowledges output only once the terminal has processed it, in one pty_ack per task', async () => {
    const a = await view({ id: 'a' }).made;
    const termA = term();
    await view({ id: 'b' }).made;
    const termB = term();
    const acks = () => host.callsOf('pty_ack').map((c) => c.args.acks);
    for (const data of ['1', '2', '3']) host.emit('pty:data', { id: 'a', data });
    host.emit('pty:data', { id: 'b', data: 'x' });
    host.emit('pty:data', { id: 'unseen', data: 'y' });
    await settle();
    expect(acks()).toEqual([]); // received is not processed

    termA.process(2);
    termB.process(1);
    expect(acks()).toEqual([]); // gathered until the task ends
    await settle();
    expect(acks()).toEqual([[{ id: 'a', events: 2 }, { id: 'b', events: 1 }]]);

    termA.process(1);
    await settle();
    expect(acks().slice(1)).toEqual([[{ id: 'a', events: 1 }]]);

    host.emit('pty:data', { id: 'a', data: '4' });
    a.dispose();
    termA.process(1);
    await settle();
    expect(acks()).toHaveLength(2); // a disposed terminal's session is gone: nothing to acknowledge
  });

  it('a hidden terminal defers parsing and acknowledging its output, and catches up in order once shown', async () => {
    // The hidden slices run on a timer: only the test's own settling moves it, however slow the
    // machine, so that no slice is parsed before the terminal is shown.
    vi.useFakeTimers();
    onTestFinished(() => vi.useRealTimers());
    await view({ id: 'a' }).made;
    const t = term();
    const acks = () => host.callsOf('pty_ack').map((c) => c.args.acks);
    host.emit('pty:data', { id: 'a', data: 'shown ' });
    size = { w: 0, h: 0 };
    for (const o of observers) o.fire();
    for (const data of ['one ', 'two ', 'three']) host.emit('pty:data', { id: 'a', data });
    await settle();
    expect(t.written).toEqual(['shown ']); // kept, not parsed
    t.process(1);
    await settle();
    expect(acks()).toEqual([[{ id: 'a', events: 1 }]]); // only what was parsed

    size = { w: 600, h: 400 };
    for (const o of observers) o.fire();
    host.emit('pty:data', { id: 'a', data: ' four' });
    expect(t.written.join('')).toBe('shown one two three four');
    t.process(4);
    await settle();
    expect(acks().slice(1)).toEqual([[{ id: 'a', events: 4 }]]);
  });

  it('tells the core whether it shows its session once the session runs, then only at each change', async () => {
    const shows = () => host.callsOf('pty_show').map((c) => c.args);
    const resized = () => { for (const o of observers) o.fire(); };
    let release;
    const { made } = view({ start: () => new Promise((r) => { release = r; }) });
    await settle();
    resized();
    expect(shows()).toEqual([]); // no session yet
    release(null);
    await made;
    expect(shows()).toEqual([{ id: 's1', shown: true }]);
    resized(); // a resize while shown
    size = { w: 0, h: 0 };
    resized();
    resized();
    size = { w: 600, h: 400 };
    resized();
    expect(shows()).toEqual([{ id: 's1', shown: true }, { id: 's1', shown: false }, { id: 's1', shown: true }]);

    size = { w: 0, h: 0 };
    await view({ id: 'hidden' }).made;
    expect(shows().filter((a) => a.id === 'hidden')).toEqual([]); // a new session is taken for unshown
  });

  it('dispose stops the observer, ends the subscription, kills the session and disposes the terminal', async () => {
    const handle = await view().made;
    handle.dispose();
    await settle();
    expect(observers[0].watched).toEqual([]);
    expect(host.listenerCount('pty:data')).toBe(0);
    expect(host.callsOf('pty_kill').map((c) => c.args)).toEqual([{ id: 's1' }]);
    expect(term().disposed).toBe(true);
  });

  it('sends what the terminal answers as raw bytes (X10 mouse reports) through the byte command', async () => {
    await view().made;
    term().answerBytes('\x1b[M \xe0!');
    expect(host.callsOf('pty_write_bytes').map((c) => c.args)).toEqual([{ id: 's1', data: '\x1b[M \xe0!' }]);
    expect(host.callsOf('pty_write')).toEqual([]);
  });

  it.each([
    ['a selection is copied', 'ligne 1\nligne 2', [{ text: 'ligne 1\nligne 2' }]],
    ['no selection copies nothing', '', []],
  ])('Ctrl+Shift+C: %s, and nothing reaches the program', async (_name, selection, copied) => {
    await view().made;
    term().selection = selection;
    const down = key('keydown', 'C', { ctrlKey: true, shiftKey: true });
    expect(term().keyHandler(down)).toBe(false);
    expect(down.defaultPrevented).toBe(true);
    await settle();
    expect(host.callsOf('clipboard_set_text').map((c) => c.args)).toEqual(copied);
    expect(host.callsOf('pty_write')).toEqual([]);
  });

  it('insertText writes the text and focuses the terminal', async () => {
    const handle = await view().made;
    handle.insertText(' /x.png ');
    expect(host.callsOf('pty_write').map((c) => c.args)).toEqual([{ id: 's1', data: ' /x.png ' }]);
    expect(term().focused).toBe(1);
  });

  it('takes over Ctrl/Shift+Enter with one ESC CR, cancelling the keydown and its keypress', async () => {
    await view().made;
    const down = key('keydown', 'Enter', { shiftKey: true });
    expect(term().keyHandler(down)).toBe(false);
    expect(down.defaultPrevented).toBe(true);
    expect(term().keyHandler(key('keypress', 'Enter', { shiftKey: true }))).toBe(false);
    expect(term().keyHandler(key('keydown', 'Enter'))).toBe(true);
    expect(host.callsOf('pty_write').map((c) => c.args.data)).toEqual(['\x1b\r']);
  });

  it('runs one paste per Ctrl+V: the keydown is cancelled so no native paste follows', async () => {
    host.handlers.clipboard_save_image = () => null;
    host.handlers.clipboard_get_text = () => 'texte';
    await view().made;
    const down = key('keydown', 'v', { ctrlKey: true });
    expect(term().keyHandler(down)).toBe(false);
    expect(down.defaultPrevented).toBe(true);
    await settle();
    expect(term().pasted).toEqual(['texte']);
  });

  it('a native paste event is cancelled and runs the paste routine', async () => {
    host.handlers.clipboard_save_image = () => null;
    host.handlers.clipboard_get_text = () => 'texte';
    await view().made;
    const e = new Event('paste', { bubbles: true, cancelable: true });
    el.dispatchEvent(e);
    await settle();
    expect(e.defaultPrevented).toBe(true);
    expect(term().pasted).toEqual(['texte']);
  });

  describe('the paste routine', () => {
    const cases = [
      // The core announces a saved shot itself: the terminal never sends it again on the window.
      { name: 'an image in agent mode types its path', agent: true, image: '/s/shot-1.png', text: 't', write: [' /s/shot-1.png '], pasted: [], shots: 0 },
      { name: 'text only in agent mode pastes the text', agent: true, image: null, text: 'a\nb', write: [], pasted: ['a\nb'], shots: 0 },
      { name: 'shell mode never asks for an image', agent: false, image: '/s/shot-1.png', text: 't', write: [], pasted: ['t'], shots: 0, noImage: true },
      { name: 'an empty clipboard does nothing', agent: true, image: null, text: '', write: [], pasted: [], shots: 0 },
      { name: 'a failing text read counts as empty', agent: false, image: null, text: new Error('x'), write: [], pasted: [], shots: 0 },
      { name: 'a failing image save pastes no text', agent: true, image: new Error('disque plein'), text: 't', write: [], pasted: [], shots: 0, logged: true },
    ];
    it.each(cases)('$name', async (c) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => {});
      host.handlers.clipboard_save_image = () => {
        if (c.image instanceof Error) throw c.image.message;
        return c.image;
      };
      host.handlers.clipboard_get_text = () => {
        if (c.text instanceof Error) throw c.text.message;
        return c.text;
      };
      let shots = 0;
      const onShots = () => { shots += 1; };
      window.addEventListener('ide:shots-changed', onShots);
      await view({ agentMode: c.agent }).made;
      term().keyHandler(key('keydown', 'v', { ctrlKey: true }));
      await settle();
      window.removeEventListener('ide:shots-changed', onShots);
      expect(host.callsOf('pty_write').map((x) => x.args.data)).toEqual(c.write);
      expect(term().pasted).toEqual(c.pasted);
      expect(shots).toBe(c.shots);
      if (c.noImage) expect(host.callsOf('clipboard_save_image')).toEqual([]);
      if (c.logged) expect(error).toHaveBeenCalledWith('paste', 'disque plein');
    });
  });
});

describe('the start variants', () => {
  it('agentTerminalView starts an agent with null, false and the local target by default', async () => {
    await agentTerminalView(el, { id: 'a', cwd: '/p', provider: 'claude' });
    expect(host.callsOf('pty_start').map((c) => c.args)).toEqual([
      { id: 'a', cwd: '/p', provider: 'claude', sessionUuid: null, resume: false, target: { kind: 'local' }, cols: 100, rows: 30 },
    ]);
  });

  it('shellTerminalView starts a shell in the folder and target', async () => {
    const target = { kind: 'wsl', distro: 'Ubuntu' };
    await shellTerminalView(el, { id: 'b', cwd: '/home/u', target });
    expect(host.callsOf('shell_start').map((c) => c.args)).toEqual([{ id: 'b', cwd: '/home/u', target, cols: 100, rows: 30 }]);
    // A shell is no agent: Ctrl+Enter is the terminal's.
    expect(term().keyHandler(key('keydown', 'Enter', { ctrlKey: true }))).toBe(true);
  });
});
