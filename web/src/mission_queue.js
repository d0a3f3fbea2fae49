// The approval queue of the mission-control page: one card per queued confirmation (with the
// menu's block above its question, so the user sees what is approved), the single-key answers
// and the options dialog. A queue key answers only what the user meant: never from a form
// field, never with Ctrl, Meta or Alt held, never from auto-repeat, and Enter stays the key of
// a focused button or of an open dialog.
import { escapeHtml } from './api.js';
import { baseName } from './paths.js';
import { providerLabel } from './mission_text.js';
import { openModal } from './mission_modal.js';
import { providerDot } from './mission_wall.js';

const EMPTY = '<div class="mc-empty">File vide — aucun agent n\'attend de confirmation. 🎉</div>';
const DENY_BANNER = '<div class="mc-deny-banner">⚠ Action sensible (deny-list) — vérifiez avant d\'approuver</div>';
const KEYS_HELP =
  '<div class="mc-qcard-keys"><kbd>y</kbd> approuver · <kbd>n</kbd> refuser · ' +
  '<kbd>a</kbd> approuver &amp; retenir · <kbd>o</kbd> options · <kbd>↑↓</kbd> naviguer</div>';

const QUEUE_KEYS = new Map([
  ['y', 'approve'],
  ['Enter', 'approve'],
  ['n', 'reject'],
  ['a', 'remember'],
  ['o', 'options'],
  ['ArrowDown', 'down'],
  ['ArrowUp', 'up'],
]);
const MOVES = new Set(['down', 'up']);
const FORM_FIELDS = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

// What a key press does in the queue tab: null when it is not a queue key at all (its default
// is then left alone), else {action, act}: `act` false for an auto-repeated answer, whose
// default is still prevented but which answers nothing.
export function queueKeyAction(e) {
  const action = QUEUE_KEYS.get(e.key);
  if (!action) return null;
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  const target = e.target;
  if (FORM_FIELDS.has(String(target?.tagName ?? '').toUpperCase())) return null;
  if (e.key === 'Enter' && typeof target?.closest === 'function' && target.closest('button, .modal-overlay')) {
    return null;
  }
  return { action, act: !(e.repeat && !MOVES.has(action)) };
}

// The answer sent for a queue key ("a" learns a prefix rule for the item's project and provider).
export function resolveActionOf(action) {
  if (action === 'approve') return { kind: 'approve' };
  if (action === 'reject') return { kind: 'reject' };
  if (action === 'remember') return { kind: 'approve_remember', opts: { generalize: 'prefix', provider_scoped: true } };
  return null;
}

function cardMarkup(item, index, focused) {
  const c = item.confirmation ?? {};
  let cls = 'mc-qcard';
  if (index === focused) cls += ' focused';
  if (item.deny_flagged) cls += ' deny';
  const context = typeof c.context_above === 'string' && c.context_above.trim() !== ''
    ? `<div class="mc-qcard-context">${escapeHtml(c.context_above)}</div>`
    : '';
  const choices = (Array.isArray(c.choices) ? c.choices : [])
    .map(
      (ch) =>
        `<span class="mc-choice kind-${escapeHtml(String(ch.kind ?? ''))}">` +
        `${escapeHtml(String(ch.key ?? ''))}. ${escapeHtml(String(ch.label ?? ''))}</span>`,
    )
    .join('');
  return (
    `<div class="${cls}" data-idx="${index}" data-item="${escapeHtml(String(item.item_id))}">` +
    `<div class="mc-qcard-head">${providerDot(item.provider)}` +
    `<span class="mc-qcard-proj">${escapeHtml(baseName(String(item.project ?? '')))}</span>` +
    `<span class="mc-qcard-prov">${escapeHtml(providerLabel(item.provider))}</span></div>` +
    (item.deny_flagged ? DENY_BANNER : '') +
    context +
    `<div class="mc-qcard-action">${escapeHtml(String(c.action_summary ?? ''))}</div>` +
    `<div class="mc-qcard-prompt">${escapeHtml(String(c.prompt_excerpt ?? ''))}</div>` +
    `<div class="mc-qcard-choices">${choices}</div>` +
    KEYS_HELP +
    '</div>'
  );
}

// The focused index is the caller's, already lowered to the last item.
export function queueMarkup(items, focused) {
  if (items.length === 0) return EMPTY;
  return `<div class="mc-queue">${items.map((item, i) => cardMarkup(item, i, focused)).join('')}</div>`;
}

// The options dialog of one item. `resolve` (action) and `inject` (key) return promises; the
// dialog closes when they succeed and stays open when they fail.
export function openOptionsDialog(doc, item, { resolve, inject }) {
  const c = item.confirmation ?? {};
  const raw = (Array.isArray(c.choices) ? c.choices : [])
    .map(
      (ch) =>
        `<button class="btn btn-secondary mc-raw-choice" data-key="${escapeHtml(String(ch.key ?? ''))}">` +
        `${escapeHtml(String(ch.key ?? ''))}. ${escapeHtml(String(ch.label ?? ''))}</button>`,
    )
    .join('');
  const html =
    `<div class="modal-title">Options — ${escapeHtml(String(c.action_summary ?? ''))}</div>` +
    '<div class="mc-form">' +
    '<label class="field"><span class="field-label">Mémoriser pour</span>' +
    '<select id="o-scope" class="field-input"><option value="project">ce projet</option>' +
    '<option value="global">tous les projets</option></select></label>' +
    '<label class="field"><span class="field-label">Généralisation</span>' +
    '<select id="o-gen" class="field-input"><option value="prefix">cette famille (préfixe)</option>' +
    '<option value="exact">cette commande exacte</option></select></label>' +
    '<label class="field field-toggle"><input type="checkbox" id="o-provscope" checked>' +
    `<span class="field-toggle-text"><span class="field-label">limiter à ${escapeHtml(providerLabel(item.provider))}</span></span></label>` +
    '</div>' +
    `<div class="mc-form-choices"><div class="muted">Ou injecter directement un choix :</div>${raw}</div>` +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    '<button class="btn btn-secondary" data-act="reject-remember">Refuser &amp; retenir</button>' +
    '<button class="btn btn-primary" data-act="approve-remember">Approuver &amp; retenir</button>' +
    '</div>';
  const modal = openModal(doc, html, { modalClass: 'modal mc-dialog' });
  const opts = () => ({
    global: modal.$('#o-scope').value === 'global',
    generalize: modal.$('#o-gen').value,
    provider_scoped: modal.$('#o-provscope').checked,
  });
  const closeWhenDone = (promise) => promise.then(() => modal.close(), () => {});
  modal.$('[data-act="cancel"]').addEventListener('click', () => modal.close());
  modal.$('[data-act="approve-remember"]').addEventListener('click', () =>
    closeWhenDone(resolve({ kind: 'approve_remember', opts: opts() })),
  );
  modal.$('[data-act="reject-remember"]').addEventListener('click', () =>
    closeWhenDone(resolve({ kind: 'reject_remember', opts: opts() })),
  );
  for (const button of modal.overlay.querySelectorAll('.mc-raw-choice')) {
    button.addEventListener('click', () => closeWhenDone(inject(button.dataset.key)));
  }
  return modal;
}
