import { describe, it, expect } from 'vitest';
import { COLUMN_MIN, columnWidths, shareRoom } from '../../../web/src/workspace/columns.js';

const all = { tree: true, editor: true, agent: true };

describe('side panels in the room the window has', () => {
  it.each([
    ['fitting ones as wanted', 1000, [200, 300], -1, [200, 300]],
    ['too wide ones in proportion', 400, [300, 500], -1, [150, 250]],
    ['one that would go below the minimum at it, the other taking the rest', 300, [100, 900], -1, [120, 180]],
    ['all at the minimum when even that does not fit', 100, [300, 500], -1, [COLUMN_MIN, COLUMN_MIN]],
    ['a held one kept while the other gives way', 800, [300, 600], 1, [200, 600]],
    ['a held one capped where the other is at its minimum', 800, [300, 900], 1, [120, 680]],
  ])('shares: %s', (_name, room, wants, held, expected) => {
    expect(shareRoom(room, wants, held)).toEqual(expected);
  });

  it.each([
    ['a wide window holds the stored widths', 1600, { tree: 260, agent: 460 }, all, { tree: 260, agent: 460 }],
    // The default window beside a panel dragged wide on a larger screen: 1215 − 160 − 12 px shared.
    ['a default window shares what it holds', 1215, { tree: 260, agent: 1200 }, all, { tree: 185, agent: 857 }],
    ['a narrow window keeps the minimum', 500, { tree: 260, agent: 1200 }, all, { tree: 120, agent: 208 }],
    ['without the explorer the agent takes the room', 1000, { tree: 260, agent: 3000 }, { ...all, tree: false }, { tree: null, agent: 834 }],
    ['without the file pane the agent fills and the explorer leaves it its minimum', 1000, { tree: 3000, agent: 460 },
      { ...all, editor: false }, { tree: 874, agent: null }],
    ['the explorer alone fills the row', 1000, { tree: 3000, agent: 460 }, { tree: true, editor: false, agent: false },
      { tree: null, agent: null }],
    ['hidden panels are left alone', 1000, { tree: 260, agent: 460 }, { tree: false, editor: true, agent: false },
      { tree: null, agent: null }],
  ])('%s', (_name, bodyW, want, shown, expected) => {
    expect(columnWidths(bodyW, want, shown)).toEqual(expected);
  });

  it('an explorer without a width of its own keeps it, its measured width taken from the room', () => {
    expect(columnWidths(1215, { tree: NaN, agent: 1200 }, all, { tree: 300 })).toEqual({ tree: null, agent: 743 });
  });

  // What the panes' headers need: the file pane's with its markdown toggle, the explorer's buttons.
  it.each([
    ['a smaller window leaves the file pane its whole header', 700, {}, { editor: 236 }, { tree: 163, agent: 288 }],
    ['a header narrower than the minimum changes nothing', 700, {}, { editor: 100, tree: 60 }, { tree: 190, agent: 337 }],
    ['a side panel keeps its own header whole', 500, {}, { tree: 170, editor: 236 }, { tree: 170, agent: 120 }],
    ['a stored width under what its header needs is widened', 1600, { tree: 120 }, { tree: 170 }, { tree: 170, agent: 460 }],
  ])('%s', (_name, bodyW, stored, heads, expected) => {
    expect(columnWidths(bodyW, { tree: 260, agent: 460, ...stored }, all, {}, null, heads)).toEqual(expected);
  });

  it('a held panel gives way down to where the file pane keeps its header', () => {
    const widths = columnWidths(1000, { tree: 260, agent: 900 }, all, {}, 'agent', { editor: 236 });
    expect(widths).toEqual({ tree: 120, agent: 1000 - 236 - 12 - 120 });
  });

  it('the panel just dragged keeps its width; the other gives way', () => {
    expect(columnWidths(1215, { tree: 260, agent: 900 }, all, {}, 'agent')).toEqual({ tree: 143, agent: 900 });
  });
});
