// The title of each agent session as its tab shows it ("Claude Code 2"): every agent panel
// publishes the titles of its tab strip here whenever it draws it, and mission control reads them
// for its tiles and tells the core (which names the agents in desktop notifications). The page's
// folders share them through the kit, never through each other's markup.

const byOwner = new Map(); // publisher → [[session id, title], …] in tab order

// Replaces what `owner` (one panel) showed with `entries`, pairs of session id and title.
export function publishAgentTitles(owner, entries) {
  byOwner.set(owner, entries.map(([id, title]) => [String(id), String(title)]));
}

// The titles `owner` showed are gone with it.
export function withdrawAgentTitles(owner) {
  byOwner.delete(owner);
}

// session id → title, for every published tab, panels in the order they first published.
export function agentTitles() {
  const titles = new Map();
  for (const entries of byOwner.values()) for (const [id, title] of entries) titles.set(id, title);
  return titles;
}
