// Which tab becomes active after the active one was removed from a list at `index`: the tab that
// took its place, else the one before it, else none.
export function pickAfterClose(tabs, index) {
  return tabs[index] ?? tabs[index - 1] ?? null;
}
