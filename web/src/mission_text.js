// The words and orderings of the mission-control page: provider and state labels, the state
// rank of tiles, the grouping of agents by project, count and matcher texts, the levels and the
// reading of the quiescence field. Pure functions of their arguments.

export const PROVIDERS = [
  ['claude', 'Claude Code'],
  ['codex', 'Codex'],
  ['opencode', 'OpenCode'],
  ['vibe', 'Mistral Vibe'],
  ['gemini', 'Gemini'],
];
const PROVIDER_LABELS = new Map(PROVIDERS);

export function providerLabel(id) {
  return PROVIDER_LABELS.get(id) ?? String(id ?? '');
}

const STATE_LABELS = new Map([
  ['working', 'Travaille'],
  ['waiting_confirmation', 'Attend une confirmation'],
  ['waiting_input', 'Attend une réponse'],
  ['idle', 'Inactif'],
  ['error', 'Erreur'],
]);
const STATE_RANKS = new Map([
  ['waiting_confirmation', 0],
  ['error', 1],
  ['waiting_input', 2],
  ['working', 3],
  ['idle', 4],
]);

export function stateLabel(state) {
  return STATE_LABELS.get(state) ?? String(state ?? '');
}

export function stateRank(state) {
  return STATE_RANKS.get(state) ?? 5;
}

export const LEVELS = [
  {
    value: 'human',
    label: 'Humain dans la boucle',
    help: 'Détection + présentation seulement. Validation manuelle en 1 touche. Aucune auto-injection.',
    danger: false,
  },
  {
    value: 'allowlist',
    label: 'Allow-list stricte (recommandé)',
    help: 'Auto-réponse uniquement sur les règles que vous créez. Deny-list dure. Tout est journalisé.',
    danger: false,
  },
  {
    value: 'broad',
    label: 'Large',
    help: 'Auto-approuve largement les confirmations simples par défaut (hors deny-list). À utiliser en connaissance de cause.',
    danger: true,
  },
];

// The counts of the status bar: "waiting" is the queue's length, not the waiting agents.
export function statusCounts(agents, queueLength) {
  let working = 0;
  let idle = 0;
  for (const a of agents) {
    if (a.state === 'idle') idle += 1;
    else if (a.state !== 'waiting_confirmation') working += 1;
  }
  return { working, waiting: queueLength, idle };
}

export function countText(agentCount, waitingCount) {
  if (agentCount === 0) return 'aucun agent';
  let text = `${agentCount} agent${agentCount > 1 ? 's' : ''}`;
  if (waitingCount !== 0) text += ` · ${waitingCount} en attente`;
  return text;
}

// The wall's groups: one per path of the project order (empty ones included), then one per
// other project of the agents, in the order met; project paths compare exactly. Within a group
// the agents are sorted by state rank (stable), and a provider with several agents in the group
// numbers them ("Codex 1", "Codex 2").
export function groupAgents(projectOrder, agents) {
  const groups = new Map();
  for (const path of projectOrder) if (!groups.has(path)) groups.set(path, []);
  for (const record of agents) {
    const key = String(record.project ?? '');
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(record);
  }
  return [...groups].map(([project, records]) => {
    const sorted = records
      .map((record, i) => ({ record, i }))
      .sort((a, b) => stateRank(a.record.state) - stateRank(b.record.state) || a.i - b.i)
      .map((x) => x.record);
    const perProvider = new Map();
    for (const r of sorted) perProvider.set(r.provider, (perProvider.get(r.provider) ?? 0) + 1);
    const seen = new Map();
    const tiles = sorted.map((record) => {
      const n = (seen.get(record.provider) ?? 0) + 1;
      seen.set(record.provider, n);
      const label = providerLabel(record.provider);
      return { record, label: perProvider.get(record.provider) > 1 ? `${label} ${n}` : label };
    });
    const waiting = sorted.filter((r) => r.state === 'waiting_confirmation').length;
    return { project, tiles, waiting, count: countText(sorted.length, waiting) };
  });
}

export function matcherText(matcher) {
  const value = String(matcher?.value ?? '');
  switch (matcher?.type) {
    case 'action_exact':
      return `action = « ${value} »`;
    case 'action_prefix':
      return `action commence par « ${value} »`;
    case 'command_regex':
      return `regex /${value}/`;
    case 'path_glob':
      return `chemin ~ ${value}`;
    case 'signature_kind':
      return `tout « ${value} »`;
    default:
      return value;
  }
}

// The quiescence field read as a decimal integer (leading digits, any fraction dropped); 0 or a
// text that does not start with a number gives the default 800.
export function parseQuiescence(text) {
  const n = Number.parseInt(String(text ?? ''), 10);
  return Number.isNaN(n) || n === 0 ? 800 : n;
}
