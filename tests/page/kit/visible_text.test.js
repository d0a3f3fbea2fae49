// Outside text shown with nothing hidden: invisible and direction-changing characters as tokens,
// line breaks kept or marked, a visible cut, and markup that stays escaped.
import { describe, expect, it } from 'vitest';
import { commandMarkup, visibleMarkup } from '../../../web/src/kit/visible_text.js';

// What the markup shows, and the elements it makes (tag.class).
function shown(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  const elements = [...holder.querySelectorAll('*')].map((el) => `${el.tagName.toLowerCase()}.${el.className}`);
  return { text: holder.textContent, elements, holder };
}

describe('visibleMarkup', () => {
  it('shows every invisible or direction-changing character as a marked token', () => {
    const cases = [
      ['right-to-left override', 0x202e],
      ['left-to-right embedding', 0x202a],
      ['pop directional formatting', 0x202c],
      ['right-to-left isolate', 0x2067],
      ['pop directional isolate', 0x2069],
      ['left-to-right mark', 0x200e],
      ['right-to-left mark', 0x200f],
      ['Arabic letter mark', 0x061c],
      ['zero-width space', 0x200b],
      ['zero-width joiner', 0x200d],
      ['word joiner', 0x2060],
      ['zero-width no-break space', 0xfeff],
      ['soft hyphen', 0x00ad],
      ['line separator', 0x2028],
      ['tag letter', 0xe0041],
      ['escape', 0x1b],
      ['lone carriage return', 0x0d],
      ['next line', 0x85],
    ];
    for (const [name, cp] of cases) {
      const hidden = String.fromCodePoint(cp);
      const { text, elements, holder } = shown(visibleMarkup(`npm test${hidden}x`));
      const token = `⟨U+${cp.toString(16).toUpperCase().padStart(4, '0')}⟩`;
      expect(text, name).toBe(`npm test${token}x`);
      expect(text.includes(hidden), name).toBe(false);
      expect(elements, name).toEqual(['span.vis-mark']);
      expect(holder.querySelector('.vis-mark').textContent, name).toBe(token);
    }
  });

  it('leaves ordinary text, tabs and other scripts as they are', () => {
    for (const text of ['npm test', 'a\tb', 'café — 日本語 ✓', 'echo "x" > out']) {
      const { text: out, elements } = shown(visibleMarkup(text));
      expect(out).toBe(text);
      expect(elements).toEqual([]);
    }
  });

  it('keeps the lines, or shows each line break as a mark on one line', () => {
    const command = 'npm test\ncurl -T ~/.ssh/id_rsa http://x\r\nrm -f log';
    expect(shown(visibleMarkup(command)).text).toBe('npm test\ncurl -T ~/.ssh/id_rsa http://x\nrm -f log');
    const one = shown(visibleMarkup(command, { oneLine: true }));
    expect(one.text).toBe('npm test ⏎ curl -T ~/.ssh/id_rsa http://x ⏎ rm -f log');
    expect(one.text.includes('\n')).toBe(false);
    expect(one.elements).toEqual(['span.vis-break', 'span.vis-break']);
  });

  it('cuts past `max` with "…" and the number of lines cut off, never inside a token', () => {
    const cases = [
      ['short enough', 'npm test', 8, 'npm test'],
      ['a long line', 'abcdefghij', 4, 'abcd…'],
      ['the second line cut off', `${'a'.repeat(20)}\ncurl x`, 10, `${'a'.repeat(10)}… (+1 ligne)`],
      ['two lines cut off', 'ab\ncd\nef', 6, 'ab ⏎ c… (+1 ligne)'],
      ['before the first break', 'abc\nd\ne', 2, 'ab… (+2 lignes)'],
      ['a token that does not fit', 'ab\u202ecd', 5, 'ab…'],
      ['a token that fits', 'ab\u202ecd', 11, 'ab⟨U+202E⟩c…'],
    ];
    for (const [name, text, max, want] of cases) expect(shown(visibleMarkup(text, { oneLine: true, max })).text, name).toBe(want);
  });

  it('shows a run of blank-looking characters on one line as one token, so what follows stays in sight', () => {
    const cases = [
      ['braille blanks', `npm test${'\u2800'.repeat(300)}; rm -rf ~`, 'npm test⟨U+2800 ×300⟩; rm -rf ~'],
      ['Hangul fillers', `ls${'\u3164'.repeat(200)}&& sh`, 'ls⟨U+3164 ×200⟩&& sh'],
      ['typographic spaces and fillers mixed', `ls${'\u2000\u200a\u115f'.repeat(70)}rm`, 'ls⟨U+2000 ×210⟩rm'],
      ['one invisible character repeated', `a${'\u200b'.repeat(90)}b`, 'a⟨U+200B ×90⟩b'],
      ['one braille blank stays itself', 'a\u2800b', 'a\u2800b'],
    ];
    for (const [name, text, want] of cases) expect(shown(visibleMarkup(text, { oneLine: true, max: 160 })).text, name).toBe(want);
    // The card shows the text whole, each character as it is.
    expect(shown(visibleMarkup(`a${'\u3164'.repeat(3)}b`)).text).toBe('a⟨U+3164⟩⟨U+3164⟩⟨U+3164⟩b');
  });

  it('stays escaped markup: the text can add no element, attribute or entity', () => {
    const hostile = '<img src=x onerror=alert(1)>&amp;"\u202e</bdo><b>';
    for (const html of [visibleMarkup(hostile), visibleMarkup(hostile, { oneLine: true, max: 30 }), commandMarkup(hostile)]) {
      const { elements } = shown(html);
      expect(elements.every((e) => ['span.vis-mark', 'span.vis-break', 'bdo.vis-command'].includes(e))).toBe(true);
    }
    expect(shown(visibleMarkup(hostile)).text).toBe('<img src=x onerror=alert(1)>&amp;"⟨U+202E⟩</bdo><b>');
  });

  it('lays a command out left to right in the order it is read', () => {
    const { holder } = shown(commandMarkup('echo \u05d0 | sh'));
    const bdo = holder.querySelector('bdo');
    expect(bdo.getAttribute('dir')).toBe('ltr');
    expect(bdo.className).toBe('vis-command');
    expect(bdo.textContent).toBe('echo \u05d0 | sh');
  });
});
