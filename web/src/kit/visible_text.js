// Outside text the user must read as the program reads it (a command, a menu's words) made into
// markup that hides nothing: a character that draws nothing or turns the text's direction
// (a bidi override, embedding, isolate or mark, a zero-width character, any other format or
// control character) becomes a marked token "⟨U+202E⟩", so that what follows an override reads
// in the order it runs and nothing sits unseen between two words. Line breaks are kept, or in
// one-line form each is shown as a marked " ⏎ ". The result is escaped markup.
import { escapeHtml } from './html.js';
import './visible_text.css';

// Code points shown as tokens, as [first, last]. Tab and line feed are text; a carriage return
// is one only before a line feed.
const INVISIBLE = [
  [0x0000, 0x0008],
  [0x000b, 0x001f],
  [0x007f, 0x009f], // delete, the C1 controls (next line included)
  [0x00ad, 0x00ad], // soft hyphen
  [0x034f, 0x034f], // combining grapheme joiner
  [0x061c, 0x061c], // Arabic letter mark
  [0x115f, 0x1160], // Hangul fillers
  [0x17b4, 0x17b5],
  [0x180b, 0x180f], // Mongolian selectors and vowel separator
  [0x200b, 0x200f], // zero-width space, non-joiner, joiner; the left-to-right and right-to-left marks
  [0x2028, 0x202e], // line and paragraph separators; bidi embeddings, pop and overrides
  [0x2060, 0x206f], // word joiner, invisible operators, bidi isolates, deprecated format characters
  [0x3164, 0x3164],
  [0xd800, 0xdfff], // a lone surrogate
  [0xfe00, 0xfe0f], // variation selectors
  [0xfeff, 0xfeff], // zero-width no-break space
  [0xffa0, 0xffa0],
  [0xfff0, 0xfffb], // interlinear annotation
  [0x1bca0, 0x1bca3],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe0fff], // tags, variation selectors supplement
];

export function isInvisible(cp) {
  for (const [first, last] of INVISIBLE) {
    if (cp < first) return false;
    if (cp <= last) return true;
  }
  return false;
}

export const codePointToken = (cp) => `⟨U+${cp.toString(16).toUpperCase().padStart(4, '0')}⟩`;

// Characters that draw as a blank (the braille blank, the Hangul fillers, the typographic
// spaces). On one line a run of them, or of one invisible character, is one token with its
// length ("⟨U+2800 ×40⟩"), so that what follows the run stays in sight.
export function isBlankLooking(cp) {
  return (
    [0x2800, 0x3164, 0x115f, 0x1160, 0xffa0, 0x00a0, 0x1680, 0x180e, 0x202f, 0x205f, 0x3000].includes(cp) ||
    (cp >= 0x2000 && cp <= 0x200a)
  );
}
const runToken = (cp, n) => `⟨U+${cp.toString(16).toUpperCase().padStart(4, '0')} ×${n}⟩`;

const LINE_BREAK = ' ⏎ ';
const markSpan = (cls, text) => `<span class="${cls}">${escapeHtml(text)}</span>`;

// The text's pieces in order: {text} runs of plain text, {mark} tokens, {lineBreak} breaks.
function pieces(text, oneLine) {
  const out = [];
  let run = '';
  const flush = () => {
    if (run !== '') out.push({ text: run });
    run = '';
  };
  const chars = [...text];
  for (let i = 0; i < chars.length; i++) {
    const ch = chars[i];
    if (ch === '\n' || (ch === '\r' && chars[i + 1] === '\n')) {
      if (ch === '\r') i += 1;
      flush();
      out.push({ lineBreak: true });
    } else if (oneLine && (isBlankLooking(ch.codePointAt(0)) || isInvisible(ch.codePointAt(0)))) {
      const cp = ch.codePointAt(0);
      let n = 1;
      while (i + n < chars.length) {
        const next = chars[i + n].codePointAt(0);
        if (next !== cp && !(isBlankLooking(cp) && isBlankLooking(next))) break;
        n += 1;
      }
      if (n === 1 && !isInvisible(cp)) {
        run += ch;
        continue;
      }
      flush();
      out.push({ mark: n === 1 ? codePointToken(cp) : runToken(cp, n) });
      i += n - 1;
    } else if (isInvisible(ch.codePointAt(0))) {
      flush();
      out.push({ mark: codePointToken(ch.codePointAt(0)) });
    } else run += ch;
  }
  flush();
  return out;
}

const lineCount = (n) => ` (+${n} ligne${n > 1 ? 's' : ''})`;

// `oneLine`: line breaks shown as marks rather than kept. `max`: at most that many characters
// are shown (tokens and marks counted as they show, never split), the rest cut with "…" and the
// number of lines cut off.
export function visibleMarkup(text, { oneLine = false, max = Infinity } = {}) {
  const all = pieces(String(text ?? ''), oneLine);
  let html = '';
  let shown = 0;
  for (let k = 0; k < all.length; k++) {
    const p = all[k];
    const width = p.text !== undefined ? [...p.text].length : p.mark !== undefined ? [...p.mark].length : oneLine ? 3 : 1;
    if (shown + width > max) {
      const room = p.text !== undefined ? [...p.text].slice(0, max - shown).join('') : '';
      const rest = all.slice(k).filter((q) => q.lineBreak).length;
      return html + escapeHtml(room) + '…' + (rest > 0 ? lineCount(rest) : '');
    }
    shown += width;
    if (p.text !== undefined) html += escapeHtml(p.text);
    else if (p.mark !== undefined) html += markSpan('vis-mark', p.mark);
    else html += oneLine ? markSpan('vis-break', LINE_BREAK) : '\n';
  }
  return html;
}

// A command shown in the order the shell reads it: left to right, character by character, so
// that no right-to-left letter moves the operators around it.
export function commandMarkup(text, options) {
  return `<bdo dir="ltr" class="vis-command">${visibleMarkup(text, options)}</bdo>`;
}
