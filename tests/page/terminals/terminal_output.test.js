import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import {
  terminalOutput,
  HIDDEN_TICK_MS,
  HIDDEN_SLICE_BYTES,
  HIDDEN_KEPT_MAX,
  TYPING_MS,
} from '../../../web/src/terminals/terminal_output.js';

// A parser double: what it was handed, in order, and the parse callbacks it has not called yet.
function parser() {
  const p = { texts: [], pending: [] };
  p.events = []; // the output events each parse completes
  p.parse = (text, done, events) => {
    p.texts.push(text);
    p.pending.push(done);
    p.events.push(events);
  };
  p.finish = () => {
    for (const done of p.pending.splice(0)) done?.();
  };
  p.joined = () => p.texts.join('');
  return p;
}

const chunk = (tag, i, size = 8192) => `${tag}${i}:`.padEnd(size, '.');

let outputs;
beforeEach(() => {
  vi.useFakeTimers();
  outputs = [];
});
afterEach(() => {
  for (const o of outputs) o.dispose();
  vi.runOnlyPendingTimers(); // the page-wide tick ends with nothing left to serve
  vi.useRealTimers();
});
const make = (p) => {
  const o = terminalOutput(p.parse);
  outputs.push(o);
  return o;
};

describe('terminalOutput', () => {
  it('parses at once while shown, keeps while hidden, and keeps every byte in order across hiding and showing', () => {
    const p = parser();
    const o = make(p);
    const pushed = [];
    const push = (text) => {
      pushed.push(text);
      o.push(text);
    };
    push('a');
    expect(p.texts).toEqual(['a']);

    o.show(false);
    for (let i = 0; i < 20; i++) push(chunk('h', i));
    expect(p.texts).toEqual(['a']); // nothing parsed before its turn
    vi.advanceTimersByTime(HIDDEN_TICK_MS);
    p.finish();
    const afterOneTick = p.texts.length;
    expect(afterOneTick).toBeGreaterThan(1);
    expect(afterOneTick).toBeLessThan(21);

    o.show(true); // catches up: the rest at once, before anything newer
    expect(p.joined()).toBe(pushed.join(''));
    expect(o.keptBytes).toBe(0);
    push('b');
    o.show(false);
    push('c');
    o.show(true);
    push('d');
    expect(p.joined()).toBe(pushed.join(''));
  });

  it('keeps at most its bound while hidden: beyond, its oldest output is parsed, in order', () => {
    const p = parser();
    const o = make(p);
    o.show(false);
    const pushed = [];
    for (let i = 0; i < 3 * (HIDDEN_KEPT_MAX / 8192); i++) {
      pushed.push(chunk('x', i));
      o.push(pushed[i]);
      expect(o.keptBytes).toBeLessThanOrEqual(HIDDEN_KEPT_MAX);
    }
    expect(o.keptBytes).toBeGreaterThan(HIDDEN_KEPT_MAX - 8192);
    o.show(true);
    expect(p.joined()).toBe(pushed.join(''));
  });

  it('hidden outputs share one slice a tick, in turn, each waiting until its last slice is parsed', () => {
    const ps = Array.from({ length: 40 }, () => parser());
    const os = ps.map((p) => make(p));
    for (const [k, o] of os.entries()) {
      o.show(false);
      for (let i = 0; i < 64; i++) o.push(chunk(`t${k}-`, i));
    }
    const parsedBytes = () => ps.reduce((sum, p) => sum + p.joined().length, 0);
    let before = 0;
    for (let t = 0; t < 40; t++) {
      vi.advanceTimersByTime(HIDDEN_TICK_MS);
      const sliced = parsedBytes() - before;
      expect(sliced).toBeGreaterThan(0);
      expect(sliced).toBeLessThanOrEqual(HIDDEN_SLICE_BYTES + 8192); // the last chunk may pass the budget
      before = parsedBytes();
      for (const p of ps) p.finish();
    }
    expect(ps.every((p) => p.texts.length > 0)).toBe(true); // every one had its turn

  });

  it('an output whose last slice is not parsed yet is passed over until it is', () => {
    const [pa, pb] = [parser(), parser()];
    const [a, b] = [make(pa), make(pb)];
    for (const [tag, o] of [['a', a], ['b', b]]) {
      o.show(false);
      for (let i = 0; i < 32; i++) o.push(chunk(tag, i));
    }
    vi.advanceTimersByTime(HIDDEN_TICK_MS);
    expect([pa.texts.length, pb.texts.length]).toEqual([HIDDEN_SLICE_BYTES / 8192, 0]); // a's turn takes the slice
    vi.advanceTimersByTime(HIDDEN_TICK_MS);
    expect(pb.texts.length).toBe(HIDDEN_SLICE_BYTES / 8192); // then b's
    vi.advanceTimersByTime(3 * HIDDEN_TICK_MS);
    expect([pa.texts.length, pb.texts.length]).toEqual([8, 8]); // neither parser is done
    pb.finish();
    vi.advanceTimersByTime(HIDDEN_TICK_MS);
    expect([pa.texts.length, pb.texts.length]).toEqual([8, 16]);
    pa.finish();
    a.show(true);
    b.show(true);
    expect(pa.joined()).toBe(Array.from({ length: 32 }, (_, i) => chunk('a', i)).join(''));
    expect(pb.joined()).toBe(Array.from({ length: 32 }, (_, i) => chunk('b', i)).join(''));
  });

  it('a disposed output keeps nothing and is no longer served', () => {
    const p = parser();
    const o = make(p);
    o.show(false);
    o.push('kept');
    o.dispose();
    vi.advanceTimersByTime(10 * HIDDEN_TICK_MS);
    expect(p.texts).toEqual([]);
    expect(o.keptBytes).toBe(0);
  });

  it('parses a hidden event larger than the slice in slices, completing the event with its last one', () => {
    const p = parser();
    const o = make(p);
    o.show(false);
    const big = chunk('big', 0, 2.5 * HIDDEN_SLICE_BYTES);
    o.push(big);
    o.push('after');
    for (let t = 0; t < 3; t++) {
      vi.advanceTimersByTime(HIDDEN_TICK_MS);
      p.finish();
    }
    expect(p.texts.map((t) => t.length)).toEqual([HIDDEN_SLICE_BYTES, HIDDEN_SLICE_BYTES, HIDDEN_SLICE_BYTES / 2, 5]);
    expect(p.events).toEqual([0, 0, 1, 1]);
    expect(p.joined()).toBe(big + 'after');
  });

  it('while one shown output is typed into, the others are paced, and catch up in order once the typing stops', () => {
    let now = 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const [pt, pf] = [parser(), parser()];
    const [typed, flooding] = [make(pt), make(pf)];
    typed.typed();
    const pushed = [];
    for (let i = 0; i < 16; i++) {
      pushed.push(chunk('f', i));
      flooding.push(pushed[i]);
    }
    typed.push('q');
    expect(pt.texts).toEqual(['q']); // the echo at once
    expect(pf.texts).toEqual([]); // the flood waits its slice
    vi.advanceTimersByTime(HIDDEN_TICK_MS);
    pf.finish();
    expect(pf.joined()).toBe(pushed.slice(0, HIDDEN_SLICE_BYTES / 8192).join(''));

    now += TYPING_MS;
    flooding.push('next'); // no longer paced: what was kept goes first
    expect(pf.joined()).toBe(pushed.join('') + 'next');
    expect(pf.events.every((n) => n === 1)).toBe(true);

    typed.typed();
    flooding.push('kept');
    now += TYPING_MS;
    vi.advanceTimersByTime(HIDDEN_TICK_MS); // the typing stopped with nothing newer: caught up by the tick
    expect(pf.joined()).toBe(pushed.join('') + 'nextkept');
    vi.restoreAllMocks();
  });
});
