// Screen cases as data, read for the page and end-to-end tests: the format of
// tests/fixtures/screen/README.md, read the way tests/support/screen_cases.hpp reads it for the
// native tests, so one corpus of screens serves both.
import fs from 'node:fs';
import path from 'node:path';

const ESCAPES = { e: '\x1b', r: '\r', n: '\n', t: '\t', b: '\b', a: '\x07', '\\': '\\', '"': '"' };

// A double-quoted text with the escapes \e \r \n \t \b \a \\ \" \xHH and \u{H...}.
export function unquote(text, where) {
  if (text.length < 2 || text[0] !== '"' || text[text.length - 1] !== '"') throw new Error(`${where}: expected a quoted text, got ${text}`);
  let out = '';
  for (let i = 1; i < text.length - 1; ++i) {
    const c = text[i];
    if (c !== '\\') {
      out += c;
      continue;
    }
    const e = text[++i];
    if (e === 'x') {
      out += String.fromCharCode(parseInt(text.slice(i + 1, i + 3), 16));
      i += 2;
    } else if (e === 'u') {
      const close = text.indexOf('}', i);
      out += String.fromCodePoint(parseInt(text.slice(i + 2, close), 16));
      i = close;
    } else if (e in ESCAPES) {
      out += ESCAPES[e];
    } else {
      throw new Error(`${where}: unknown escape \\${e}`);
    }
  }
  return out;
}

// Every case of every .screen file of dir, by name: its size and the chunks it is fed.
// Expectations (lines, text, cursor) are the native tests' to check; they are skipped here.
export function loadCases(dir) {
  const cases = new Map();
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.screen')).sort()) {
    let current = null;
    let inLines = false;
    fs.readFileSync(path.join(dir, file), 'utf8').split('\n').forEach((line, i) => {
      const where = `${file}:${i + 1}`;
      if (inLines) {
        inLines = line !== 'end';
        return;
      }
      if (line === '' || line.startsWith('#')) return;
      const [word] = line.split(' ', 1);
      const rest = line.slice(word.length).trimStart();
      if (word === 'case') {
        if (cases.has(rest)) throw new Error(`${where}: a second case ${rest}`);
        current = { file, name: rest, rows: 0, cols: 0, feeds: [] };
        cases.set(rest, current);
      } else if (!current) {
        throw new Error(`${where}: a case must come first`);
      } else if (word === 'size') {
        [current.rows, current.cols] = rest.split(/\s+/).map(Number);
      } else if (word === 'feed') {
        current.feeds.push(unquote(rest, where));
      } else if (word === 'lines') {
        inLines = true;
      } else if (!['resize', 'text', 'cursor', 'alternate'].includes(word)) {
        throw new Error(`${where}: unknown step ${word}`);
      }
    });
  }
  return cases;
}
