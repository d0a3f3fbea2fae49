// The agents' titles as their tabs show them, which the wall names its tiles with and the core
// is told of: it names the agents with them outside the page (the desktop notification). The
// agent panels publish them in the kit (kit/agent_titles.js).
import { agentTitles } from '../kit/agent_titles.js';

// Tells the core the tab title of each session whose title it does not have yet. The tabs'
// titles change only when a tab opens or closes, that is when a session comes or goes:
// `noteSession` after each agent event says whether they must be read again.
export function CoreTitles({ api }) {
  const read = agentTitles;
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
