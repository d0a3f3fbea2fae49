// The widths the side panels of a project (the explorer, the agent section) take in the window
// it has now. Their stored widths are what the user asked for; the window holds them while they
// fit beside the file pane's room, and when it is narrower they give way in proportion, each down
// to a minimum, coming back as the window grows again. Pure functions of their arguments.

export const COLUMN_MIN = 120; // the narrowest a side panel gets
export const FILE_ROOM = 160; // what the side panels leave the file pane
export const GUTTER = 6;

// Widths for panels wanting `wants` px in `room` px: as wanted when they fit; otherwise each gets
// a share of the room in proportion to what it wants, none below COLUMN_MIN (the panels that
// would go below it take it, the others share what is left). The panel at index `held` (just
// dragged) keeps its width while the others can give way (theirs down to COLUMN_MIN first).
export function shareRoom(room, wants, held = -1) {
  const total = wants.reduce((sum, w) => sum + w, 0);
  if (total <= room) return wants.slice();
  if (held >= 0 && held < wants.length) {
    const others = wants.filter((_, i) => i !== held);
    const kept = Math.max(COLUMN_MIN, Math.min(wants[held], room - COLUMN_MIN * others.length));
    const given = shareRoom(room - kept, others);
    given.splice(held, 0, kept);
    return given;
  }
  const widths = wants.map(() => COLUMN_MIN);
  let open = wants.map((_, i) => i);
  let left = room;
  for (;;) {
    const wanted = open.reduce((sum, i) => sum + wants[i], 0);
    const ratio = wanted > 0 ? Math.max(0, left) / wanted : 0;
    const floored = open.filter((i) => wants[i] * ratio < COLUMN_MIN);
    if (floored.length === 0) {
      for (const i of open) widths[i] = Math.floor(wants[i] * ratio);
      return widths;
    }
    left -= COLUMN_MIN * floored.length;
    open = open.filter((i) => !floored.includes(i));
    if (open.length === 0) return widths;
  }
}

// The explorer's and the agent section's widths in a body `bodyW` wide. `want` holds their stored
// widths (NaN: no width of its own, left to the page, which measured it as `measured`); `shown`
// which of the explorer, file pane and agent section are shown. A panel that is hidden, or that
// fills the row (the agent section without the file pane, the explorer alone), gets null: its
// width is not set. `held`: "tree" or "agent", the panel just dragged.
export function columnWidths(bodyW, want, shown, measured = {}, held = null) {
  const out = { tree: null, agent: null };
  const fitted = [];
  let room = bodyW;
  if (shown.editor) room -= FILE_ROOM;
  else if (shown.agent) room -= COLUMN_MIN;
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
  );
  sized.forEach((name, i) => {
    out[name] = widths[i];
  });
  return out;
}
