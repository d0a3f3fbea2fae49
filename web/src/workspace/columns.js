// The widths the side panels of a project (the explorer, the agent section) take in the window
// it has now. Their stored widths are what the user asked for; the window holds them while they
// fit beside the file pane's room, and when it is narrower they give way in proportion, each down
// to its minimum, coming back as the window grows again. A pane's minimum is at least what its
// header needs to show its controls whole, so that no narrow window cuts one off. Pure functions
// of their arguments.

export const COLUMN_MIN = 120; // the narrowest a side panel gets
export const FILE_ROOM = 160; // what the side panels leave the file pane
export const GUTTER = 6;

// The narrowest each pane gets: COLUMN_MIN for a side panel and FILE_ROOM for the file pane, or
// more where its header needs more (`heads`: the header widths measured, in px; absent: none).
export function paneMins(heads = {}) {
  const atLeast = (min, head) => (Number.isFinite(head) ? Math.max(min, Math.ceil(head)) : min);
  return { tree: atLeast(COLUMN_MIN, heads.tree), agent: atLeast(COLUMN_MIN, heads.agent), file: atLeast(FILE_ROOM, heads.editor) };
}

// Widths for panels wanting `wants` px in `room` px, none below its minimum in `mins` (default
// COLUMN_MIN each; a panel wanting less gets its minimum): as wanted when they fit; otherwise
// each gets a share of the room in proportion to what it wants (the panels that would go below
// their minimum take it, the others share what is left). The panel at index `held` (just
// dragged) keeps its width while the others can give way (theirs down to their minimum first).
export function shareRoom(room, wantsAsked, held = -1, mins = wantsAsked.map(() => COLUMN_MIN)) {
  const wants = wantsAsked.map((w, i) => Math.max(w, mins[i]));
  const total = wants.reduce((sum, w) => sum + w, 0);
  if (total <= room) return wants;
  if (held >= 0 && held < wants.length) {
    const others = wants.filter((_, i) => i !== held);
    const otherMins = mins.filter((_, i) => i !== held);
    const floor = otherMins.reduce((sum, m) => sum + m, 0);
    const kept = Math.max(mins[held], Math.min(wants[held], room - floor));
    const given = shareRoom(room - kept, others, -1, otherMins);
    given.splice(held, 0, kept);
    return given;
  }
  const widths = mins.slice();
  let open = wants.map((_, i) => i);
  let left = room;
  for (;;) {
    const wanted = open.reduce((sum, i) => sum + wants[i], 0);
    const ratio = wanted > 0 ? Math.max(0, left) / wanted : 0;
    const floored = open.filter((i) => wants[i] * ratio < mins[i]);
    if (floored.length === 0) {
      for (const i of open) widths[i] = Math.floor(wants[i] * ratio);
      return widths;
    }
    left -= floored.reduce((sum, i) => sum + mins[i], 0);
    open = open.filter((i) => !floored.includes(i));
    if (open.length === 0) return widths;
  }
}

// The explorer's and the agent section's widths in a body `bodyW` wide. `want` holds their stored
// widths (NaN: no width of its own, left to the page, which measured it as `measured`); `shown`
// which of the explorer, file pane and agent section are shown. A panel that is hidden, or that
// fills the row (the agent section without the file pane, the explorer alone), gets null: its
// width is not set. `held`: "tree" or "agent", the panel just dragged. `heads`: the widths the
// panes' headers need (see paneMins).
export function columnWidths(bodyW, want, shown, measured = {}, held = null, heads = {}) {
  const mins = paneMins(heads);
  const out = { tree: null, agent: null };
  const fitted = [];
  let room = bodyW;
  if (shown.editor) room -= mins.file;
  else if (shown.agent) room -= mins.agent;
  if (shown.tree) {
    room -= GUTTER;
    if (shown.editor || shown.agent) fitted.push('tree');
  }
  if (shown.agent && shown.editor) {
    room -= GUTTER;
    fitted.push('agent');
  }
  const sized = fitted.filter((name) => Number.isFinite(want[name]));
  for (const name of fitted) if (!sized.includes(name)) room -= measured[name] ?? 0;
  const widths = shareRoom(
    room,
    sized.map((name) => want[name]),
    sized.indexOf(held),
    sized.map((name) => mins[name]),
  );
  sized.forEach((name, i) => {
    out[name] = widths[i];
  });
  return out;
}
