// A second reference screen for the screen tests: @xterm/headless, which keeps the wrapped-row
// flag. Reads a job file (JSON: [{file, rows, cols, cuts}]), feeds each file's bytes in the
// chunks the cuts give, and after every chunk records the visible text (the same rule as our
// screen: rows up to their last cell with content, wrapped rows joined, no trailing line break)
// and the cursor, and each row's own text with its wrapped flag (whether it continues the row
// above). Writes [{snapshots: [{text, rows, wrapped, row, col}]}] to the result file.
import { readFileSync, writeFileSync } from 'node:fs';
import headless from '@xterm/headless';
import unicode11 from '@xterm/addon-unicode11';

const { Terminal } = headless;
const { Unicode11Addon } = unicode11;

// xterm.js clears the wrapped flag of a row when a line feed moves the cursor onto it without
// scrolling; no other terminal does, and the row still continues the one above. Undo that.
function keepWrappedFlagOnLineFeed(term) {
  const ih = term._core._inputHandler;
  const lineFeed = () => {
    const b = ih._activeBuffer;
    let line = null;
    if (b.y !== b.scrollBottom && b.y + 1 < term.rows) line = b.lines.get(b.ybase + b.y + 1);
    const wrapped = line ? line.isWrapped : false;
    ih.lineFeed();
    if (line) line.isWrapped = wrapped;
    return true;
  };
  for (const c of ['\n', '\v', '\f']) ih._parser.setExecuteHandler(c, lineFeed);
}

// With the cursor waiting in the pending-wrap column xterm.js erases from one past the last
// column, so EL and ED keep the last character; VT100, xterm and libvterm erase from the cursor's
// cell. Erase from there, and keep the pending wrap.
function eraseFromTheCursorCell(term) {
  const ih = term._core._inputHandler;
  const wrap = (erase) => (params) => {
    const b = ih._activeBuffer;
    if (b.x < term.cols) return false;  // the usual handler
    b.x = term.cols - 1;
    erase.call(ih, params, false);
    b.x = term.cols;
    return true;
  };
  ih._parser.registerCsiHandler({ final: 'K' }, wrap(ih.eraseInLine));
  ih._parser.registerCsiHandler({ final: 'J' }, wrap(ih.eraseInDisplay));
}

function snapshot(term) {
  const buf = term.buffer.active;
  const rows = [];
  const wrapped = [];
  const cell = buf.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const line = buf.getLine(buf.baseY + y);
    // Each cell as its text ('' when empty) or null for the right half of a wide character.
    // xterm.js can leave a right half whose left half is gone (after ICH); that cell is empty.
    const cells = [];
    for (let x = 0; x < term.cols; x++) {
      line.getCell(x, cell);
      const tail = cell.getWidth() === 0 && x > 0 && cells[x - 1] !== null && line.getCell(x - 1).getWidth() === 2;
      cells.push(tail ? null : cell.getWidth() === 0 ? '' : cell.getChars());
    }
    let end = term.cols;
    while (end > 0 && cells[end - 1] === '') end--;
    let text = '';
    for (let x = 0; x < end; x++) {
      if (cells[x] === null) continue;
      text += cells[x] === '' ? ' ' : cells[x];
    }
    rows.push(text);
    wrapped.push(line.isWrapped);
  }
  let text = '';
  for (let y = 0; y < term.rows; y++) {
    text += rows[y];
    if (!(y + 1 < term.rows && wrapped[y + 1])) text += '\n';
  }
  return { text: text.replace(/\n+$/, ''), rows, wrapped, row: buf.cursorY, col: Math.min(buf.cursorX, term.cols - 1) };
}


// The library is one minified line: print the message and the stack, not the source line.
process.on('uncaughtException', (e) => {
  process.stderr.write(`${e.stack}\n`);
  process.exit(1);
});

const jobs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = [];
for (const job of jobs) {
  const bytes = readFileSync(job.file);
  const term = new Terminal({
    rows: job.rows, cols: job.cols, scrollback: 0, allowProposedApi: true, logLevel: 'off',
  });
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  keepWrappedFlagOnLineFeed(term);
  eraseFromTheCursorCell(term);
  const snapshots = [];
  let start = 0;
  for (const cut of job.cuts) {
    term._core.writeSync(bytes.subarray(start, cut));  // no timers between chunks
    start = cut;
    snapshots.push(snapshot(term));
  }
  term.dispose();
  results.push({ snapshots });
}
writeFileSync(process.argv[3], JSON.stringify(results));
