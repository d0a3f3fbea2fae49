// The markup of the agents wall of the mission-control page: the bar with the folder openers,
// one group per project with its tiles and new-session card; the launch dialog, and the drop
// place of a dragged group. Every text from the core (paths, tails, summaries) is escaped here.
import { escapeHtml } from '../kit/html.js';
import { baseName } from '../kit/paths.js';
import { PROVIDERS, providerLabel, stateLabel } from './text.js';
import { openModal } from '../kit/dialogs.js';
import { toggleMarkup } from './toggle.js';

export const WALL_BAR =
  '<div class="mc-wall-bar"><span class="mc-wall-bar-title">Projets</span><span class="mc-spacer"></span>' +
  '<button class="btn btn-secondary mc-open" data-kind="open">📂 Ouvrir un dossier</button>' +
  '<button class="btn btn-secondary mc-open" data-kind="wsl">🐧 WSL</button>' +
  '<button class="btn btn-secondary mc-open" data-kind="clone">⧉ Cloner</button>' +
  '</div>';

export const NO_PROJECT = '<div class="mc-empty">Aucun projet ouvert. Ouvre un dossier pour commencer.</div>';

export function providerDot(provider) {
  return `<span class="agent-tab-dot prov-${escapeHtml(String(provider ?? ''))}"></span>`;
}

export function tileMarkup(record, label) {
  const state = String(record.state ?? '');
  const summary = record.confirmation
    ? `<div class="mc-tile-conf">${escapeHtml(String(record.confirmation.action_summary ?? ''))}</div>`
    : '';
  const tail = Array.isArray(record.tail) ? record.tail.map((l) => String(l)).join('\n') : '';
  const title = `${baseName(String(record.project ?? ''))} — aller au terminal`;
  return (
    `<div class="mc-tile state-${escapeHtml(state.replaceAll('_', '-'))}" data-id="${escapeHtml(String(record.id))}" title="${escapeHtml(title)}">` +
    `<div class="mc-tile-head">${providerDot(record.provider)}` +
    `<span class="mc-tile-prov">${escapeHtml(label)}</span>` +
    `<span class="mc-tile-state">${escapeHtml(stateLabel(state))}</span></div>` +
    summary +
    `<pre class="mc-tile-tail">${escapeHtml(tail)}</pre>` +
    '</div>'
  );
}

function newCardMarkup(project) {
  const name = baseName(project);
  const buttons = PROVIDERS.map(
    ([id, label]) =>
      `<button class="mc-newbtn prov-${id}" data-provider="${id}" data-project="${escapeHtml(project)}" ` +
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

// The section a dragged group goes before: among the others, the one whose vertical middle is
// below the pointer and closest to it; none (the end) when the pointer is below them all.
export function dropBefore(sections, pointerY) {
  let best = null;
  let bestOffset = Number.NEGATIVE_INFINITY;
  for (const section of sections) {
    const box = section.getBoundingClientRect();
    const offset = pointerY - box.top - box.height / 2;
    if (offset < 0 && offset > bestOffset) {
      bestOffset = offset;
      best = section;
    }
  }
  return best;
}

// The launch dialog of a new agent; `onLaunch` ({prompt, submit}) when it launches.
export function openLaunchDialog(doc, { project, provider, onLaunch }) {
  const label = providerLabel(provider);
  const html =
    `<div class="modal-title">Lancer ${escapeHtml(label)}</div>` +
    `<div class="mc-launch-sub">Projet : <b>${escapeHtml(baseName(project))}</b></div>` +
    '<textarea class="field-input field-textarea mc-launch-prompt" rows="8" spellcheck="false" ' +
    "placeholder=\"Premier prompt — injecté et envoyé dès que l'agent est prêt (optionnel)…\"></textarea>" +
    toggleMarkup({
      id: 'mc-launch-submit',
      checked: true,
      label: 'Envoyer automatiquement',
      help: "Sinon le prompt est seulement collé dans l'invite (à toi d'appuyer sur Entrée).",
    }) +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    '<button class="btn btn-secondary" data-act="empty">Lancer sans prompt</button>' +
    '<button class="btn btn-primary" data-act="launch">Lancer</button>' +
    '</div>';
  const modal = openModal(doc, html, { modalClass: 'modal mc-launch-modal' });
  const prompt = modal.$('.mc-launch-prompt');
  const submit = modal.$('#mc-launch-submit');
  const launch = (text) => {
    modal.close();
    onLaunch({ prompt: text, submit: submit.checked });
  };
  modal.$('[data-act="cancel"]').addEventListener('click', () => modal.close());
  modal.$('[data-act="empty"]').addEventListener('click', () => launch(''));
  modal.$('[data-act="launch"]').addEventListener('click', () => launch(prompt.value));
  prompt.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      launch(prompt.value);
    }
  });
  setTimeout(() => prompt.focus(), 0);
  return modal;
}
