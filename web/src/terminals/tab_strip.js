// The tabs of a terminal panel (agents, shells): each tab a host element in the panel's stack,
// once started its terminal, and marked dead once its session ended. One tab is shown at a time.
import { onSessionEnd } from './session_hub.js';
import './tab_strip.css';

// Marks the tab dead when its session ends, then calls ended(); the watch lasts until endTab.
export function watchTab(tab, ended) {
  tab.unwatch = onSessionEnd(tab.id, () => {
    tab.dead = true;
    ended();
  });
}

// Ends the tab's terminal and its watch. The tab is marked closed, so that a start still pending
// for it ends its session as soon as it answers.
export function endTab(tab) {
  tab.closed = true;
  tab.unwatch?.();
  tab.term?.dispose();
}

// Which tab becomes active after the active one was removed from a list at `index`: the tab that
// took its place, else the one before it, else none.
export function pickAfterClose(tabs, index) {
  return tabs[index] ?? tabs[index - 1] ?? null;
}

// Shows the tab `id` alone and gives its terminal its size and the focus.
export function showTab(tabs, id) {
  for (const t of tabs) t.host.style.display = t.id === id ? 'block' : 'none';
  const tab = tabs.find((t) => t.id === id);
  if (tab?.term) {
    tab.term.fit();
    tab.term.focus();
  }
}

// Takes the tab `id` out of tabs and ends it; null when there is no such tab, else { next }: the
// tab to show in its place if it was the one shown.
export function removeTab(tabs, id) {
  const index = tabs.findIndex((t) => t.id === id);
  if (index < 0) return null;
  const [tab] = tabs.splice(index, 1);
  endTab(tab);
  tab.host.remove();
  return { next: pickAfterClose(tabs, index) };
}
