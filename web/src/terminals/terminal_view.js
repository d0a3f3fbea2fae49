// The page's terminal: one xterm.js terminal bound to one terminal session of the core by its
// session id. It shows the session's output, sends keystrokes and size changes, starts the
// session once its own size is known, copies (Ctrl+Shift+C) and pastes; in agent mode a screenshot
// on the clipboard is typed as its path, and Ctrl+Enter or Shift+Enter sends ESC CR (a new line in
// the agent's prompt). Characters take the widths of Unicode 11 (an emoji is two cells), as in the
// core's screen of the session, so that both lay a line out alike.
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import '@xterm/xterm/css/xterm.css';
import { ApiClient, LOCAL_TARGET } from '../kit/core.js';
import { acknowledgeOutput, routeOutput } from './session_hub.js';
import { terminalOutput } from './terminal_output.js';

export const TERMINAL_OPTIONS = Object.freeze({
  fontFamily: '"Cascadia Code", "Consolas", monospace',
  fontSize: 13,
  cursorBlink: true,
  theme: Object.freeze({ background: '#1e1e1e', foreground: '#d4d4d4' }),
  // The Unicode width versions are a proposed interface of xterm.js.
  allowProposedApi: true,
});

export const AGENT_NEWLINE = '\x1b\r';

const ignore = () => {};

// What the widget does with a keyboard event before the terminal sees it:
//   'paste'    Ctrl/Meta+V (Shift or not): the widget's own paste routine
//   'copy'     Ctrl+Shift+C: the selection to the clipboard (Ctrl+C alone stays ^C)
//   'newline'  Ctrl/Shift+Enter in agent mode: ESC CR to the agent
//   'swallow'  the keypress of a key taken over on its keydown, which must not type a second time
//   'page'     a keydown that the page's global keys already took (Ctrl+M is CR to a terminal)
//   'terminal' anything else, handled by the terminal as usual
export function keyAction(e, agentMode) {
  const isPaste = (e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'v' || e.key === 'V');
  const isNewline = agentMode && e.key === 'Enter' && (e.ctrlKey || e.shiftKey) && !e.altKey;
  const isCopy = e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && (e.key === 'c' || e.key === 'C');
  if (e.type === 'keydown') {
    if (e.defaultPrevented) return 'page';
    if (isPaste) return 'paste';
    if (isCopy) return 'copy';
    if (isNewline) return 'newline';
    return 'terminal';
  }
  if (e.type === 'keypress' && (isPaste || isCopy || isNewline)) return 'swallow';
  return 'terminal';
}

// Resolves with the handle {id, fit, focus, insertText, dispose} once `start` (cols, rows) has
// started the session; rejects with start's error, leaving the terminal in the host.
export async function TerminalView(host, { id, agentMode = false, start }) {
  const term = new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } });
  const fitAddon = new FitAddon();
  term.loadAddon(fitAddon);
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  term.open(host);

  // Output is parsed at once while the host is shown, deferred while it is hidden.
  let disposed = false;
  const isShown = () => host.clientWidth > 0 && host.clientHeight > 0;
  const output = terminalOutput((data, parsed, events) =>
    term.write(data, () => {
      if (!disposed && events > 0) acknowledgeOutput(id, events);
      parsed?.();
    }),
  );

  // A hidden host (display none) has no size to fit to; the next observed change fits.
  function fit() {
    if (host.clientWidth === 0 || host.clientHeight === 0) return;
    try {
      fitAddon.fit();
    } catch {
      // a detached host has nothing to measure
    }
  }

  try {
    if (document.fonts?.ready) await document.fonts.ready;
  } catch {
    // the cell size is then measured with whatever font is there
  }
  // The core holds the output of a session that no terminal shows and hands it on in batches:
  // it hears whether this one is shown once the session runs, then at each change.
  let running = false;
  let toldShown = false; // what the core takes a new session for
  function showOutput() {
    const shown = isShown();
    output.show(shown);
    if (!running || shown === toldShown) return;
    toldShown = shown;
    ApiClient.ptyShow(id, shown).catch(ignore);
  }

  fit();
  showOutput();

  // Hiding or showing the host (its own display, or an ancestor's) changes its size too.
  const observer = new ResizeObserver(() => {
    showOutput();
    fit();
  });
  observer.observe(host);

  // In place before the session starts, so that no output is missed (nor left unacknowledged).
  const unroute = routeOutput(id, (data) => output.push(data));
  try {
    await unroute.ready;
  } catch (err) {
    unroute();
    throw err;
  }

  const write = (data) => ApiClient.ptyWrite(id, data);
  term.onData((data) => {
    write(data).catch(ignore);
  });
  // What the terminal answers as raw bytes (mouse reports in the default X10 encoding, whose
  // coordinates may pass 127): one character per byte, which the core writes as that byte.
  term.onBinary((data) => {
    ApiClient.ptyWriteBytes(id, data).catch(ignore);
  });
  term.onResize(({ cols, rows }) => {
    ApiClient.ptyResize(id, cols, rows).catch(ignore);
  });

  function copy() {
    const text = term.getSelection();
    if (text === '') return;
    ApiClient.clipboardSetText(text).catch((err) => console.error('copy', err));
  }

  async function paste() {
    try {
      if (agentMode) {
        const shot = await ApiClient.clipboardSaveImage();
        if (typeof shot === 'string' && shot !== '') {
          // The core announces the new shot to the images panel itself.
          await write(` ${shot} `);
          return;
        }
      }
      let text = '';
      try {
        text = await ApiClient.clipboardGetText();
      } catch {
        text = '';
      }
      if (typeof text === 'string' && text !== '') term.paste(text);
    } catch (err) {
      console.error('paste', err);
    }
  }

  // Every keydown taken over is cancelled: otherwise the browser goes on with its keypress
  // (Shift+Enter would also type CR and submit the prompt) and its native paste (Ctrl+V would
  // paste a second time through the paste listener).
  term.attachCustomKeyEventHandler((e) => {
    if (e.type === 'keydown') output.typed();
    const action = keyAction(e, agentMode);
    if (action === 'terminal') return true;
    if (action !== 'page') e.preventDefault();
    if (action === 'paste') paste();
    else if (action === 'copy') copy();
    else if (action === 'newline') write(AGENT_NEWLINE).catch(ignore);
    return false;
  });

  const onPaste = (e) => {
    e.preventDefault();
    e.stopPropagation();
    paste();
  };
  host.addEventListener('paste', onPaste, true);

  const cols = term.cols;
  const rows = term.rows;
  try {
    await start(cols, rows);
  } catch (err) {
    // No session: nothing will come for this id.
    unroute();
    throw err;
  }
  // A fit while the session was starting found no session to resize.
  if (term.cols !== cols || term.rows !== rows) {
    ApiClient.ptyResize(id, term.cols, term.rows).catch(ignore);
  }
  running = true;
  showOutput();

  return {
    id,
    fit,
    focus: () => term.focus(),
    insertText(text) {
      write(text).catch(ignore);
      term.focus();
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      observer.disconnect();
      unroute();
      output.dispose();
      ApiClient.ptyKill(id).catch(ignore);
      host.removeEventListener('paste', onPaste, true);
      term.dispose();
    },
  };
}

export function agentTerminalView(host, { id, cwd, provider, sessionUuid, resume, target }) {
  return TerminalView(host, {
    id,
    agentMode: true,
    start: (cols, rows) =>
      ApiClient.ptyStart({
        id,
        cwd,
        provider,
        sessionUuid: sessionUuid ?? null,
        resume: resume ?? false,
        target: target ?? LOCAL_TARGET,
        cols,
        rows,
      }),
  });
}

export function shellTerminalView(host, { id, cwd, target }) {
  return TerminalView(host, {
    id,
    agentMode: false,
    start: (cols, rows) => ApiClient.shellStart(id, cwd, target ?? LOCAL_TARGET, cols, rows),
  });
}
