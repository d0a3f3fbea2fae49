// A list element that keeps in the document only its items in view, plus a margin, while its
// padding keeps the height of the whole list: a folder of thousands of entries costs the few
// dozen rows a screen shows. An item may hold a nested list (an open folder), whose own items
// are windowed in turn inside the same scrolling element.
//
// Items are plain objects the owner makes:
//   height(metrics) -> px           the item's height, nested list included
//   build(metrics)  -> element      its element, made when it enters the window
//   nested          -> { list, offset } | null, read while it is shown: a list inside the item's
//                      element, `offset` px below the item's top
//   measure         -> true for an item whose height is only known once laid out (a message
//                      line); its height is read back after it was shown.
// The list sets `item.el` while the item is in the document and clears it when it leaves.

// Rows above and below the view that stay in the document, so a quick scroll meets rows.
export const MARGIN_PX = 800;
export const DEFAULT_ROW_PX = 22;

export class VirtualList {
  constructor(element) {
    this.element = element;
    this.items = [];
    this.shown = []; // the items in the document, in order: one contiguous run of `items`
    this.padTop = 0;
    this.padBottom = 0;
  }

  // The elements of the items replaced stay until the next `render`, which swaps them in one
  // step: the list never shrinks in between, so the scrolling element keeps its place.
  setItems(items) {
    this.items = items;
  }

  // Empties the list at once (a list that is about to be hidden).
  clear() {
    for (const item of this.shown) item.el = null;
    this.shown = [];
    this.items = [];
    this.element.replaceChildren();
    this.setPadding(0, 0);
  }

  height(metrics) {
    let sum = 0;
    for (const item of this.items) sum += item.height(metrics);
    return sum;
  }

  // Fills the band [low, high), in px from the list's top edge, and the nested lists shown in
  // it. Returns the items shown whose height was read back as different from the estimate.
  render(low, high, metrics, changed = []) {
    const wanted = [];
    const tops = [];
    let y = 0;
    let first = 0;
    let last = 0;
    for (const item of this.items) {
      const h = item.height(metrics);
      if (y + h > low && y < high) {
        if (wanted.length === 0) first = y;
        wanted.push(item);
        tops.push(y);
        last = y + h;
      }
      y += h;
    }
    if (wanted.length === 0) {
      // Nothing of the list is in the band: keep its height with padding alone.
      first = y;
      last = y;
    }
    this.patch(wanted, metrics);
    this.setPadding(first, y - last);
    wanted.forEach((item, k) => {
      if (item.measure && item.el) {
        const h = item.el.offsetHeight;
        if (h > 0 && h !== item.measured) {
          item.measured = h;
          changed.push(item);
        }
      }
      const nested = item.nested;
      if (nested) {
        const top = tops[k] + nested.offset;
        nested.list.render(low - top, high - top, metrics, changed);
      }
    });
    return changed;
  }

  // Puts exactly `wanted` (a contiguous run of items, in order) into the element, keeping the
  // elements of the items that stay.
  patch(wanted, metrics) {
    const keep = new Set(wanted);
    for (const item of this.shown) {
      if (!keep.has(item)) {
        item.el?.remove();
        item.el = null;
      }
    }
    const firstKept = wanted.findIndex((item) => item.el);
    const before = document.createDocumentFragment();
    const after = document.createDocumentFragment();
    wanted.forEach((item, k) => {
      if (item.el) return;
      item.el = item.build(metrics);
      (firstKept < 0 || k > firstKept ? after : before).append(item.el);
    });
    if (before.childNodes.length > 0) this.element.prepend(before);
    if (after.childNodes.length > 0) this.element.append(after);
    this.shown = wanted;
  }

  setPadding(top, bottom) {
    if (top !== this.padTop) this.element.style.paddingTop = top ? `${top}px` : '';
    if (bottom !== this.padBottom) this.element.style.paddingBottom = bottom ? `${bottom}px` : '';
    this.padTop = top;
    this.padBottom = bottom;
  }
}

// A line of text in a list (loading, error, no result, the cap line): laid out by the page,
// its height read back once shown.
export function messageItem(className, text) {
  return {
    el: null,
    nested: null,
    measure: true,
    measured: 0,
    height(metrics) {
      return this.measured || metrics.rowHeight;
    },
    build() {
      const li = document.createElement('li');
      li.className = className;
      li.textContent = text;
      return li;
    },
  };
}
