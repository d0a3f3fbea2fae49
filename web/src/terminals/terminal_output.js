// The road from a session's output events to its page terminal's parser. A shown terminal parses
// its output as it comes. A hidden one keeps it, in order, and parses it a slice at a time under
// one budget that every hidden terminal shares: at most HIDDEN_SLICE_BYTES each HIDDEN_TICK_MS,
// taken in turn, so that forty flooding tabs behind the one shown (or behind mission control) cost
// the page a bounded share of its time. Output is acknowledged only once parsed, so the core's
// flow window holds each hidden program back meanwhile: it is slowed, never dropped.
// What a hidden terminal keeps is bounded by HIDDEN_KEPT_MAX; beyond, its oldest output is parsed
// at once. The bound lies above the core's largest flow window (4 MiB) and one read pass beyond
// it, so that the window, which shrinks as soon as a hidden terminal parses slowly, is what holds a
// program back; the bound only guards the page against a core that sends more. Shown again, a
// terminal parses everything it kept, before anything newer, and so catches up.
// While the user types into one terminal (a key within TYPING_MS), the other shown ones are paced
// like hidden ones, so that the typed keys' echo is parsed and painted without waiting behind
// their floods; the typed one stays unpaced, and the others catch up once the typing stops.

export const HIDDEN_TICK_MS = 50;
export const HIDDEN_SLICE_BYTES = 64 * 1024;
export const HIDDEN_KEPT_MAX = 5 * 1024 * 1024;
export const TYPING_MS = 1000;

// The output the user types into, and until when it counts as typed into.
const typing = { output: null, until: 0 };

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
    if (output.catchUp()) {
      waiting.delete(output);
      continue;
    }
    if (budget <= 0) break;
    waiting.delete(output);
    budget -= output.parseSlice(budget);
    if (output.keeps()) waiting.add(output);
  }
  schedule();
}

const pacedByTyping = (output) =>
  typing.output !== null && typing.output !== output && performance.now() < typing.until;

// parse (text, done, events) hands text to the terminal's parser, calling done once parsed;
// events is how many of the session's output events that write completes (a long one is parsed in
// slices while hidden: all but its last slice complete none). Returns {push (text), show (shown),
// dispose, keptBytes, typed}; typed() tells that the user typed into this terminal just now. A
// new output is shown.
export function terminalOutput(parse) {
  const kept = []; // [text, events], oldest first
  let keptBytes = 0;
  let shown = true;
  let slicing = 0; // slices handed to the parser and not yet parsed

  const parseOldest = () => {
    const [text, events] = kept.shift();
    keptBytes -= text.length;
    parse(text, undefined, events);
  };

  const output = {
    keeps: () => kept.length > 0,
    // Shown and no longer paced: parses everything kept at once, and answers true.
    catchUp() {
      if (!shown || pacedByTyping(output)) return false;
      while (kept.length > 0) parseOldest();
      return true;
    },
    // An event larger than what is left of the budget is parsed in part: the rest waits its turn.
    parseSlice(budget) {
      if (slicing > 0) return 0;
      let spent = 0;
      while (kept.length > 0 && spent < budget) {
        let [text, events] = kept[0];
        if (text.length > budget - spent) {
          kept[0] = [text.slice(budget - spent), events];
          text = text.slice(0, budget - spent);
          events = 0;
        } else {
          kept.shift();
        }
        keptBytes -= text.length;
        spent += text.length;
        slicing += 1;
        parse(
          text,
          () => {
            slicing -= 1;
          },
          events,
        );
      }
      return spent;
    },
  };

  return {
    push(text) {
      if (shown && !pacedByTyping(output)) {
        while (kept.length > 0) parseOldest(); // what was paced goes first
        parse(text, undefined, 1);
        return;
      }
      kept.push([text, 1]);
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
    typed() {
      typing.output = output;
      typing.until = performance.now() + TYPING_MS;
    },
    dispose() {
      if (typing.output === output) typing.output = null;
      waiting.delete(output);
      kept.length = 0;
      keptBytes = 0;
    },
    get keptBytes() {
      return keptBytes;
    },
  };
}
