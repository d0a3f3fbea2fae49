// The agents wall kept in the document: its markup (the bar with the folder openers, one group
// per project with its tiles and new-session card), and the view that keeps tiles keyed by
// session id and groups keyed by project path, so that an agent event changes its own tile in
// place (its text, its place among the group's tiles, the group's count) and every other node
// stays as it is. The whole wall is drawn only when its groups change: a project added, removed
// or reordered. Every text from the core (paths, tails, summaries) is escaped here.
import { escapeHtml } from '../kit/html.js';
import { baseName } from '../kit/paths.js';
import { PROVIDERS, providerStyle } from '../kit/providers.js';
import { commandMarkup } from '../kit/visible_text.js';
import {
  countText, firstPromptNote, groupAgents, releaseWarning, sortedByRank, stateLabel, tileLabels, waitingCount,
} from './text.js';
import { providerDot } from './markup.js';

export const WALL_BAR =
  '<div class="mc-wall-bar"><span class="mc-wall-bar-title">Projets</span><span class="mc-spacer"></span>' +
  '<button class="btn btn-secondary mc-open" data-kind="open">📂 Ouvrir un dossier</button>' +
  '<button class="btn btn-secondary mc-open" data-kind="wsl">🐧 WSL</button>' +
  '<button class="btn btn-secondary mc-open" data-kind="clone">⧉ Cloner</button>' +
  '</div>';

export const NO_PROJECT = '<div class="mc-empty">Aucun projet ouvert. Ouvre un dossier pour commencer.</div>';

// A tile's class, title, and the screen's last lines it shows, from the agent's record.
const tileClass = (record) => `mc-tile state-${String(record.state ?? '').replaceAll('_', '-')}`;
const tileTitle = (record) => `${baseName(String(record.project ?? ''))} — aller au terminal`;
const tailText = (record) => (Array.isArray(record.tail) ? record.tail.map((l) => String(l)).join('\n') : '');

// The menu's summary on one line, every line break and invisible character marked, cut with "…"
// past what a tile holds; the card shows it whole.
const TILE_SUMMARY_CHARS = 160;
const summaryHtml = (record) =>
  commandMarkup(String(record.confirmation.action_summary ?? ''), { oneLine: true, max: TILE_SUMMARY_CHARS });
const releaseHtml = (record) => {
  const warning = releaseWarning(record);
  return warning === null ? null : escapeHtml(`⚠ ${warning}`);
};
const promptNoteHtml = (record) => {
  const note = firstPromptNote(record);
  return note === null ? null : escapeHtml(note);
};
const partMarkup = (cls, html) => (html === null ? '' : `<div class="${cls}">${html}</div>`);

export function tileMarkup(record, label) {
  const release = partMarkup('mc-tile-release', releaseHtml(record)) + partMarkup('mc-tile-note', promptNoteHtml(record));
  const summary = record.confirmation ? `<div class="mc-tile-conf">${summaryHtml(record)}</div>` : '';
  return (
    `<div class="${escapeHtml(tileClass(record))}" data-id="${escapeHtml(String(record.id))}" title="${escapeHtml(tileTitle(record))}">` +
    `<div class="mc-tile-head">${providerDot(record.provider)}` +
    `<span class="mc-tile-prov">${escapeHtml(label)}</span>` +
    `<span class="mc-tile-state">${escapeHtml(stateLabel(String(record.state ?? '')))}</span></div>` +
    release +
    summary +
    `<pre class="mc-tile-tail">${escapeHtml(tailText(record))}</pre>` +
    '</div>'
  );
}

function newCardMarkup(project) {
  const name = baseName(project);
  const buttons = PROVIDERS.map(
    ({ id, label }) =>
      `<button class="mc-newbtn" data-provider="${id}"${providerStyle(id)} data-project="${escapeHtml(project)}" ` +
      `title="${escapeHtml(`Nouvelle session ${label} dans ${name}`)}">${label}</button>`,
  ).join('');
  return (
    '<div class="mc-newcard"><div class="mc-newcard-title">+ Nouvelle session</div>' +
    `<div class="mc-newcard-btns">${buttons}</div></div>`
  );
}

// One project's group; `labels` names its agents (session id → name).
export function groupMarkup(group, labels) {
  const path = escapeHtml(group.project);
  const countCls = group.waiting !== 0 ? 'mc-group-count has-wait' : 'mc-group-count';
  const tiles = group.sorted.map((record) => tileMarkup(record, labels.get(record.id))).join('');
  return (
    `<section class="mc-group" data-project="${path}">` +
    '<div class="mc-group-head" draggable="true">' +
    '<span class="mc-grip" title="Glisser pour réordonner les projets">⠿</span>' +
    `<span class="mc-group-name">${escapeHtml(baseName(group.project))}</span>` +
    `<span class="mc-group-path" title="${path}">${path}</span>` +
    `<span class="${countCls}">${escapeHtml(group.count)}</span>` +
    `<button class="mc-proj-close" title="Fermer le projet" data-project="${path}">✕</button>` +
    '</div>' +
    `<div class="mc-wall">${tiles}${newCardMarkup(group.project)}</div>` +
    '</section>'
  );
}

const lookup = (map) => (id) => map.get(id) ?? null;

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// The markup each element was last given, so that an unchanged one is not parsed again.
const markupOf = new WeakMap();
function setHtml(el, html) {
  if (markupOf.get(el) === html) return;
  el.innerHTML = html;
  markupOf.set(el, html);
}

// The tile's part of class `cls` right after `prev`, made or removed as `html` is text or null.
function fillPart(tile, prev, cls, html) {
  let el = tile.querySelector(`.${cls}`);
  if (html === null) {
    el?.remove();
    return prev;
  }
  if (!el) {
    el = tile.ownerDocument.createElement('div');
    el.className = cls;
    prev.after(el);
  }
  setHtml(el, html);
  return el;
}

// The parts of a tile that every drawing of it keeps.
const tileParts = (tile) => ({
  head: tile.querySelector('.mc-tile-head'),
  prov: tile.querySelector('.mc-tile-prov'),
  state: tile.querySelector('.mc-tile-state'),
  tail: tile.querySelector('.mc-tile-tail'),
});

// Makes a tile element show `record` under `label`, as its markup would; `parts` are its kept
// parts, when the caller holds them.
export function fillTile(tile, record, label, parts = tileParts(tile)) {
  setAttr(tile, 'class', tileClass(record));
  setAttr(tile, 'title', tileTitle(record));
  setText(parts.prov, label);
  setText(parts.state, stateLabel(String(record.state ?? '')));
  const release = fillPart(tile, parts.head, 'mc-tile-release', releaseHtml(record));
  const note = fillPart(tile, release, 'mc-tile-note', promptNoteHtml(record));
  fillPart(tile, note, 'mc-tile-conf', record.confirmation ? summaryHtml(record) : null);
  setText(parts.tail, tailText(record));
}

// The indices of a longest strictly increasing run of `values` (not necessarily adjacent).
export function inOrderRun(values) {
  const tails = []; // tails[l]: index ending the best run of length l + 1
  const prev = new Array(values.length);
  for (let k = 0; k < values.length; k++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (values[tails[mid]] < values[k]) lo = mid + 1;
      else hi = mid;
    }
    prev[k] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = k;
  }
  const run = new Set();
  for (let k = tails.length > 0 ? tails[tails.length - 1] : -1; k >= 0; k = prev[k]) run.add(k);
  return run;
}

// `body` is the page's tab body; `titles` () → the agents' tab titles (a map by session id).
export function WallView(body, { titles }) {
  const doc = body.ownerDocument;
  let groups = new Map(); // project → {wall, count, card, ids: Set}
  let tiles = new Map(); // id → {el, record, label, parts}

  function index(labelsOf) {
    groups = new Map();
    tiles = new Map();
    for (const section of body.querySelectorAll('.mc-group')) {
      groups.set(section.dataset.project, {
        wall: section.querySelector('.mc-wall'),
        count: section.querySelector('.mc-group-count'),
        card: section.querySelector('.mc-newcard'),
        ids: new Set(),
      });
    }
    for (const el of body.querySelectorAll('.mc-tile')) {
      const { record, label } = labelsOf.get(el.dataset.id);
      tiles.set(el.dataset.id, { el, record, label, parts: null });
      groups.get(el.closest('.mc-group').dataset.project).ids.add(el.dataset.id);
    }
  }

  // The whole wall, from the project order and every record (in the order met).
  function render(projectOrder, agents) {
    const list = groupAgents(projectOrder, agents);
    const titleOf = titleLookup(true);
    const shown = new Map();
    const html = list.map((group) => {
      const labels = tileLabels(group.records, titleOf);
      for (const record of group.records) shown.set(record.id, { record, label: labels.get(record.id) });
      return groupMarkup(group, labels);
    });
    body.innerHTML = WALL_BAR + (list.length === 0 ? NO_PROJECT : html.join(''));
    index(shown);
  }

  // Brings one project's group up to date: `records` are its records in the order met,
  // `changed` the ids whose record is new. Tiles are added, removed or changed in place; they
  // move into the wall's order only with `reorder`. False when the wall must be drawn whole:
  // no such group, or a project that is not open left without agents.
  function updateGroup(project, records, changed, { isOpen, reorder, titleOf }) {
    const group = groups.get(project);
    if (!group) return false;
    if (records.length === 0 && !isOpen) return false;
    const labels = tileLabels(records, titleOf);
    const live = new Set(records.map((r) => r.id));
    for (const id of group.ids) {
      if (live.has(id)) continue;
      tiles.get(id)?.el.remove();
      tiles.delete(id);
      group.ids.delete(id);
    }
    for (const record of records) {
      const label = labels.get(record.id);
      const tile = tiles.get(record.id);
      if (!tile) {
        const holder = doc.createElement('div');
        holder.innerHTML = tileMarkup(record, label);
        const el = holder.firstElementChild;
        group.wall.insertBefore(el, group.card);
        tiles.set(record.id, { el, record, label, parts: null });
        group.ids.add(record.id);
      } else if (changed.has(record.id) || tile.label !== label || tile.record !== record) {
        tile.parts ??= tileParts(tile.el); // kept from its first change on
        fillTile(tile.el, record, label, tile.parts);
        tile.record = record;
        tile.label = label;
      }
    }
    if (reorder) placeInOrder(group, sortedByRank(records));
    const waiting = waitingCount(records);
    setText(group.count, countText(records.length, waiting));
    group.count.classList.toggle('has-wait', waiting !== 0);
    return true;
  }

  // Moves the fewest tiles: those off the longest run already in order stay, the others are put
  // before their successor, so that a tile leaving its place and coming back moves alone (each
  // move has the engine style and lay out that tile again).
  function placeInOrder(group, sorted) {
    const els = sorted.map((record) => tiles.get(record.id).el);
    // Most updates move nothing: the wall's order is then read once, and left.
    let inPlace = 0;
    let el = group.wall.firstElementChild;
    for (; inPlace < els.length && el === els[inPlace]; el = el.nextElementSibling) inPlace += 1;
    if (inPlace === els.length) return;
    const position = new Map();
    let i = 0;
    for (el = group.wall.firstElementChild; el; el = el.nextElementSibling) position.set(el, i++);
    const stays = inOrderRun(els.map((el) => position.get(el)));
    let before = group.card;
    for (let k = els.length - 1; k >= 0; k--) {
      if (!stays.has(k)) group.wall.insertBefore(els[k], before);
      before = els[k];
    }
  }

  // The tabs' titles change only when a tab opens or closes, that is when a session starts or
  // ends: an update that adds or removes no tile reuses the titles read last.
  let lastTitles = new Map();
  function titleLookup(fresh) {
    if (fresh) lastTitles = titles();
    return lookup(lastTitles);
  }

  return { render, updateGroup, titleLookup, shows: (id) => tiles.has(id) };
}
