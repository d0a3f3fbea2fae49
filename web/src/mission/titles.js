// The agents' titles as their tabs show them, which the wall names its tiles with and the core
// is told of: it names the agents with them outside the page (the desktop notification).

// () → the titles (session id → title): the agent panels' tab strips hold the one title of each
// agent session of this window. Read once per wall update.
export function tabTitlesIn(doc) {
  return () => {
    const titles = new Map();
    for (const tab of doc.querySelectorAll('.agent-tab[data-id]')) {
      const label = tab.querySelector('.agent-tab-label');
      if (label) titles.set(tab.dataset.id, label.textContent);
    }
    return titles;
  };
}

// Tells the core the tab title of each session whose title it does not have yet. The tabs'
// titles change only when a tab opens or closes, that is when a session comes or goes:
// `noteSession` after each agent event says whether they must be read again.
export function CoreTitles(doc, options, { api }) {
  const read = tabTitlesIn(doc);
  const told = new Map(); // session id → the title the core was told
  let sessions = new Set(); // the sessions there were when the tabs were last read
  let stale = false;

  function tell(agents) {
    stale = false;
    sessions = new Set(agents.keys());
    for (const id of told.keys()) if (!agents.has(id)) told.delete(id);
    for (const [id, title] of read()) {
      if (!agents.has(id) || told.get(id) === title) continue;
      told.set(id, title);
      api.ptySetTitle(id, title).catch(() => told.delete(id));
    }
  }

  return {
    read,
    tell,
    noteSession(id, agents) {
      if (sessions.has(id) !== agents.has(id)) stale = true;
    },
    tellIfStale(agents) {
      if (stale) tell(agents);
    },
  };
}
