// The road from a session's output events to its page terminal's parser. A shown terminal parses
// its output as it comes. A hidden one keeps it, in order, and parses it a slice at a time under
// one budget that every hidden terminal shares: at most HIDDEN_SLICE_BYTES each HIDDEN_TICK_MS,
// taken in turn, so that forty flooding tabs behind the one shown (or behind mission control) cost
// the page a bounded share of its time. Output is acknowledged only once parsed, so the core's
// flow window holds each hidden program back meanwhile: it is slowed, never dropped.
// What a hidden terminal keeps is bounded by HIDDEN_KEPT_MAX; beyond, its oldest output is parsed
// at once. The bound lies above the core's largest flow window (4 MiB) and one read pass beyond
// it, so that the window, which shrinks as soon as a hidden terminal parses slowly, is what holds a
// program back; the bound only guards the page against a core that sends more. Shown again, a terminal parses everything it kept, before anything newer, and so
// catches up.

export const HIDDEN_TICK_MS = 50;
export const HIDDEN_SLICE_BYTES = 64 * 1024;
export const HIDDEN_KEPT_MAX = 5 * 1024 * 1024;

// The hidden outputs that keep something, in the order they are served (a Set keeps insertion).
const waiting = new Set();
let tick = null;

function schedule() {
  if (tick === null && waiting.size > 0) tick = setTimeout(serveHidden, HIDDEN_TICK_MS);
}

// One slice of the shared budget, output by output from the one whose turn it is. An output whose
// last slice is still being parsed waits for the next tick, so that slices never pile up in a
// parser behind a busy page.
function serveHidden() {
  tick = null;
  let budget = HIDDEN_SLICE_BYTES;
  for (const output of [...waiting]) {
    if (budget <= 0) break;
    waiting.delete(output);
    budget -= output.parseSlice(budget);
    if (output.keeps()) waiting.add(output);
  }
  schedule();
}

// parse (text, done) hands one event's text to the terminal's parser, calling done once parsed.
// Returns {push (text), show (shown), dispose, keptBytes}. A new output is shown.
export function terminalOutput(parse) {
  const kept = [];
  let keptBytes = 0;
  let shown = true;
  let slicing = 0; // slices handed to the parser and not yet parsed

  const parseOldest = () => {
    const text = kept.shift();
    keptBytes -= text.length;
    parse(text);
  };

  const output = {
    keeps: () => kept.length > 0,
    parseSlice(budget) {
      if (slicing > 0) return 0;
      let spent = 0;
      while (kept.length > 0 && spent < budget) {
        const text = kept.shift();
        keptBytes -= text.length;
        spent += text.length;
        slicing += 1;
        parse(text, () => {
          slicing -= 1;
        });
      }
      return spent;
    },
  };

  return {
    push(text) {
      if (shown) {
        parse(text);
        return;
      }
      kept.push(text);
      keptBytes += text.length;
      while (keptBytes > HIDDEN_KEPT_MAX) parseOldest();
      waiting.add(output);
      schedule();
    },
    show(visible) {
      shown = visible === true;
      if (!shown) return;
      waiting.delete(output);
      while (kept.length > 0) parseOldest();
    },
    dispose() {
      waiting.delete(output);
      kept.length = 0;
      keptBytes = 0;
    },
    get keptBytes() {
      return keptBytes;
    },
  };
}
