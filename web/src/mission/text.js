// The words and orderings of the mission-control page: state labels, the state rank of tiles,
// the grouping of agents by project, count and matcher texts, the levels and the reading of the
// quiescence field. Pure functions of their arguments.
import { providerLabel } from '../kit/providers.js';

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

// The states the status bar shows as waiting on the user: a menu to confirm or a question to
// answer.
const WAITING_STATES = new Set(['waiting_confirmation', 'waiting_input']);

// The counts of the status bar, every agent once: waiting when it is in a waiting state or has a
// card in the queue (a card's agent whose record has not come yet counts too), otherwise idle or
// at work (a failed one among those at work).
export function statusCounts(agents, queueItems) {
  const carded = new Set();
  for (const item of queueItems) carded.add(item.agent_id);
  let working = 0;
  let idle = 0;
  for (const a of agents) {
    if (WAITING_STATES.has(a.state)) carded.add(a.id);
    else if (carded.has(a.id)) continue;
    else if (a.state === 'idle') idle += 1;
    else working += 1;
  }
  return { working, waiting: carded.size, idle };
}

export function waitingCount(records) {
  return records.filter((r) => WAITING_STATES.has(r.state)).length;
}

export function countText(agentCount, waitingCount) {
  if (agentCount === 0) return 'aucun agent';
  let text = `${agentCount} agent${agentCount > 1 ? 's' : ''}`;
  if (waitingCount !== 0) text += ` · ${waitingCount} en attente`;
  return text;
}

// The wall's groups: one per path of the project order (empty ones included), then one per
// other project of the agents, in the order met; project paths compare exactly. `records` keep
// the order the agents were given in; `sorted` orders them by state rank (stable).
export function groupAgents(projectOrder, agents) {
  const groups = new Map();
  for (const path of projectOrder) if (!groups.has(path)) groups.set(path, []);
  for (const record of agents) {
    const key = String(record.project ?? '');
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(record);
  }
  return [...groups].map(([project, records]) => {
    const waiting = waitingCount(records);
    return { project, records, sorted: sortedByRank(records), waiting, count: countText(records.length, waiting) };
  });
}

export function sortedByRank(records) {
  return records
    .map((record, i) => ({ record, i }))
    .sort((a, b) => stateRank(a.record.state) - stateRank(b.record.state) || a.i - b.i)
    .map((x) => x.record);
}

// The wall's name of each agent of one group (records in the order met), keyed by session id:
// its tab's title when `titleOf` (id) knows one, else its provider's label, numbered among the
// group's agents of that provider when there are several, as a tab strip numbers its tabs.
export function tileLabels(records, titleOf) {
  const totals = new Map();
  for (const r of records) totals.set(r.provider, (totals.get(r.provider) ?? 0) + 1);
  const ranks = new Map();
  const labels = new Map();
  for (const r of records) {
    const rank = (ranks.get(r.provider) ?? 0) + 1;
    ranks.set(r.provider, rank);
    const own = providerLabel(r.provider);
    labels.set(r.id, titleOf(r.id) ?? (totals.get(r.provider) > 1 ? `${own} ${rank}` : own));
  }
  return labels;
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

// What a dialog that is no permission is, as its card names it; none for a permission dialog (or
// a core that does not say).
const DIALOG_LABELS = new Map([
  ['plan', 'Sortie du mode plan'],
  ['trust', 'Confiance du dossier'],
  ['question', "Question à l'utilisateur"],
  ['unknown', 'Dialogue inconnu'],
]);

export function dialogLabel(confirmation) {
  return DIALOG_LABELS.get(confirmation?.dialog) ?? null;
}

// Whether the agent's program runs a release its menus were not checked against (nothing is then
// answered automatically): the record's word, else its menu's. A core that says nothing: no.
export function releaseUnchecked(record) {
  if (typeof record?.release_checked === 'boolean') return !record.release_checked;
  return record?.confirmation?.release_checked === false;
}

// The user's own release of a program, as the page names it ("claude 2.1.351"), or that the
// program did not tell it.
export function releaseName(provider, release) {
  const told = typeof release === 'string' ? release.trim() : '';
  return `${String(provider ?? '')} ${told === '' ? '(version inconnue)' : told}`;
}

// What a card (or a tile) says of a dialog its release was not seen drawing.
export function unseenDialogText(provider, release) {
  return `${releaseName(provider, release)} : ce dialogue n'a jamais été vu, il attend votre réponse`;
}

// Whether a permission menu is drawn otherwise than every recording of the release that reads
// it: nothing of it is answered automatically.
export function dialogUnseen(confirmation) {
  return confirmation?.dialog === 'permission' && confirmation?.dialog_known === false;
}

// What a tile says of its agent's release, or null. Only claude's menus are ever answered, so
// only a claude tile ever speaks of its release.
export function releaseWarning(record) {
  if (record?.provider !== 'claude') return null;
  if (dialogUnseen(record.confirmation)) return unseenDialogText('claude', record.release);
  if (!releaseUnchecked(record)) return null;
  if (record.confirmation) return unseenDialogText('claude', record.release);
  return `${releaseName('claude', record.release)} : aucune réponse automatique, ses dialogues attendront votre réponse`;
}

// What a tile says of a first prompt the core could not send, or null.
const FIRST_PROMPT_NOTES = new Map([
  ['left', "Premier prompt laissé dans l'invite : appuyez sur Entrée dans le terminal pour l'envoyer"],
  ['waiting', "Premier prompt en attente : l'agent ne montre pas encore d'invite où l'écrire"],
]);

export function firstPromptNote(record) {
  return FIRST_PROMPT_NOTES.get(record?.first_prompt) ?? null;
}

// A choice that grants more than the one action asked about ("don't ask again", "switch to auto
// mode", "allow all edits"), and how the page says so.
export const GRANTS_MORE_TEXT = 'accorde plus que cette seule action';
export function grantsMore(choice) {
  return choice?.kind === 'approve_always';
}

// The queue card's texts of an agent that asks the user a question (a menu without a yes or no
// to it), of an answer the core or the page refused, and of an approve that takes an "always"
// choice.
export const QUESTION_TEXT = "❓ L'agent pose une question — ce n'est pas une demande d'autorisation : cliquez une réponse ci-dessous ou répondez dans son terminal.";
export const GOTO_TERMINAL = 'Aller au terminal';
export const REFUSED_PREFIX = 'Réponse refusée : ';
// Why an answer to a plan exit, a folder trust, a question or an unknown dialog is never kept as
// a rule: rules answer permission dialogs only.
export const NOT_REMEMBERED_TEXT = "aucune règle ne peut être retenue : ce dialogue n'est pas une demande d'autorisation";
export const HOTKEY_REFUSED =
  'Raccourci refusé : il faut au moins un modificateur (ctrl, alt ou meta) puis une touche, par ex. « ctrl+m ».';

const HOTKEY_MODIFIERS = new Set(['ctrl', 'alt', 'meta', 'cmd', 'shift']);

// Whether a hotkey text is modifiers and then one key, with Ctrl, Alt or Meta among them: a bare
// key, or Shift and a key, would be taken from every text field of the IDE.
export function isHotkeyText(text) {
  const pieces = String(text ?? '').toLowerCase().split('+').map((p) => p.trim());
  const key = pieces.pop();
  if (!key || HOTKEY_MODIFIERS.has(key) || pieces.length === 0) return false;
  if (!pieces.every((p) => HOTKEY_MODIFIERS.has(p))) return false;
  return pieces.some((p) => p !== 'shift');
}

// Times of the audit in the page's language: 24-hour, French.
const TIME_OF_DAY = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });

export function timeOfDay(ms) {
  const date = new Date(Number(ms));
  return Number.isNaN(date.getTime()) ? '' : TIME_OF_DAY.format(date);
}
