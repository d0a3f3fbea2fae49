// The approval queue of the mission-control page: one card per queued confirmation (with the
// menu's block above its question, so the user sees what is approved), the single-key answers
// and the options dialog. A queue key answers only what the user meant: never from a form
// field, never with Ctrl, Meta or Alt held, never from auto-repeat, and Enter stays the key of
// an open dialog. A menu that asks the user a question rather than a permission is answered in
// the agent's terminal or with one of its raw choices, never by a yes or a no; only a permission
// dialog is remembered as a rule. The menu's words are shown with every line and every invisible
// or direction-changing character visible.
import './queue.css';
import { escapeHtml } from '../../kit/html.js';
import { baseName } from '../../kit/paths.js';
import { openModal } from '../../kit/dialogs.js';
import { providerLabel } from '../../kit/providers.js';
import { commandMarkup, visibleMarkup } from '../../kit/visible_text.js';
import {
  GOTO_TERMINAL, GRANTS_MORE_TEXT, NOT_REMEMBERED_TEXT, QUESTION_TEXT, REFUSED_PREFIX, dialogLabel, dialogUnseen,
  grantsMore, unseenDialogText,
} from '../text.js';
import { applyRefusal, clearRefusal, focusCard, focusedItem } from '../state.js';
import { providerDot } from '../markup.js';

const EMPTY = '<div class="mc-empty">File vide — aucun agent n\'attend de confirmation. 🎉</div>';
// A command the core could not read as bash will run it: never approved automatically.
const UNRESOLVED_PREFIX = 'commande non résolue : ';
const DENY_BANNER = '<div class="mc-deny-banner">⚠ Action sensible (deny-list) — vérifiez avant d\'approuver</div>';
const QUESTION_KEYS =
  `<div class="mc-qcard-keys"><button class="btn btn-secondary mc-qcard-goto">${GOTO_TERMINAL}</button> ` +
  '<kbd>o</kbd> options · <kbd>↑↓</kbd> naviguer</div>';

// `approveLabel`: the label of the choice an approve takes when it is not a plain approve;
// `remember`: whether "a" learns a rule from it.
function keysHelp(approveLabel, remember) {
  const approve = approveLabel === null ? 'approuver' : `approuver « ${visibleMarkup(approveLabel)} »`;
  return (
    `<div class="mc-qcard-keys"><kbd>y</kbd> ${approve} · <kbd>n</kbd> refuser · ` +
    (remember ? '<kbd>a</kbd> approuver &amp; retenir · ' : '') +
    '<kbd>o</kbd> options · <kbd>↑↓</kbd> naviguer</div>'
  );
}

// A menu that asks the user a question: no yes or no answers it.
export function isQuestion(item) {
  const c = item?.confirmation;
  return c?.question === true || c?.dialog === 'question';
}

// Whether an answer to the item may be remembered as a rule: rules answer permission dialogs
// only, so a plan exit, a folder trust or an unknown dialog teaches nothing.
export function canRemember(item) {
  const dialog = item?.confirmation?.dialog;
  return !isQuestion(item) && (dialog === undefined || dialog === null || dialog === 'permission');
}

// The label of the choice an approve types when the menu has no one-time approve: its first
// "always" choice; null when there is a one-time approve or no "always" choice.
export function alwaysApproveLabel(confirmation) {
  const choices = Array.isArray(confirmation?.choices) ? confirmation.choices : [];
  if (choices.some((ch) => ch.kind === 'approve')) return null;
  const always = choices.find((ch) => ch.kind === 'approve_always');
  return always ? String(always.label ?? '') : null;
}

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
  if (e.key === 'Enter' && typeof target?.closest === 'function' && target.closest('.modal-overlay')) return null;
  return { action, act: !(e.repeat && !MOVES.has(action)) };
}

// The answer sent for a queue key ("a" learns a prefix rule for the item's project and provider).
export function resolveActionOf(action) {
  if (action === 'approve') return { kind: 'approve' };
  if (action === 'reject') return { kind: 'reject' };
  if (action === 'remember') return { kind: 'approve_remember', opts: { generalize: 'prefix', provider_scoped: true } };
  return null;
}

// A choice's key and label, and, for one that grants more than the action asked about, a mark
// that says so in words.
const choiceText = (ch) =>
  `${escapeHtml(String(ch.key ?? ''))}. ${visibleMarkup(String(ch.label ?? ''))}` +
  (grantsMore(ch) ? ` <span class="mc-grant">⚠ ${GRANTS_MORE_TEXT}</span>` : '');
const choiceClass = (base, ch) => `${base} kind-${escapeHtml(String(ch.kind ?? ''))}${grantsMore(ch) ? ' grants-more' : ''}`;
const choiceKey = (ch) => escapeHtml(String(ch.key ?? ''));

// `release`: the agent's program release as its record gives it, or none.
function cardMarkup(item, index, focused, refusal, release) {
  const c = item.confirmation ?? {};
  const question = isQuestion(item);
  const kind = dialogLabel(c);
  let cls = 'mc-qcard';
  if (index === focused) cls += ' focused';
  if (item.deny_flagged) cls += ' deny';
  if (question) cls += ' question';
  const context = typeof c.context_above === 'string' && c.context_above.trim() !== ''
    ? `<div class="mc-qcard-context">${commandMarkup(c.context_above)}</div>`
    : '';
  // A question's choices answer it when clicked.
  const choices = (Array.isArray(c.choices) ? c.choices : [])
    .map((ch) =>
      question
        ? `<button class="${choiceClass('mc-choice mc-answer', ch)}" data-key="${choiceKey(ch)}">${choiceText(ch)}</button>`
        : `<span class="${choiceClass('mc-choice', ch)}">${choiceText(ch)}</span>`)
    .join('');
  // Only claude's menus are ever answered: only its cards speak of its release.
  const unchecked = (c.release_checked === false || dialogUnseen(c)) && item.provider === 'claude'
    ? `<div class="mc-qcard-release">${escapeHtml(`⚠ ${unseenDialogText(item.provider, release ?? c.release)}`)}</div>`
    : '';
  // The question once: a dialog without a command names its question as its summary too.
  const summary = String(c.action_summary ?? '');
  const excerpt = String(c.prompt_excerpt ?? '');
  const excerptShown = excerpt.trim() !== summary.trim()
    ? `<div class="mc-qcard-prompt">${visibleMarkup(excerpt)}</div>`
    : '';
  const unresolved = typeof item.unresolved === 'string' && item.unresolved !== ''
    ? `<div class="mc-qcard-unresolved">${escapeHtml(UNRESOLVED_PREFIX + item.unresolved)}</div>`
    : '';
  const refused = refusal === null ? '' : `<div class="mc-qcard-refusal">${escapeHtml(REFUSED_PREFIX + refusal)}</div>`;
  return (
    `<div class="${cls}" data-idx="${index}" data-item="${escapeHtml(String(item.item_id))}">` +
    `<div class="mc-qcard-head">${providerDot(item.provider)}` +
    `<span class="mc-qcard-proj">${escapeHtml(baseName(String(item.project ?? '')))}</span>` +
    `<span class="mc-qcard-prov">${escapeHtml(providerLabel(item.provider))}</span></div>` +
    (item.deny_flagged ? DENY_BANNER : '') +
    (kind === null ? '' : `<div class="mc-qcard-dialog">${escapeHtml(kind)}</div>`) +
    unchecked +
    unresolved +
    (question ? `<div class="mc-qcard-question">${escapeHtml(QUESTION_TEXT)}</div>` : '') +
    context +
    `<div class="mc-qcard-action">${commandMarkup(summary)}</div>` +
    excerptShown +
    `<div class="mc-qcard-choices">${choices}</div>` +
    refused +
    (question ? QUESTION_KEYS : keysHelp(alwaysApproveLabel(c), canRemember(item))) +
    '</div>'
  );
}

// The focused index is the caller's, already within the items. `refusal` {itemId, text}: the
// core's refusal of the last answer, shown on that item's card; null when there is none.
// `agents`: the agents' records by session id, which name their program's release.
export function queueMarkup(items, focused, refusal = null, agents = new Map()) {
  if (items.length === 0) return EMPTY;
  const cards = items.map((item, i) =>
    cardMarkup(item, i, focused, refusal?.itemId === item.item_id ? refusal.text : null, agents.get(item.agent_id)?.release),
  );
  return `<div class="mc-queue">${cards.join('')}</div>`;
}

// What the options dialog of a dialog no rule is learned from says in place of the rule's form.
const NOT_REMEMBERED_NOTE = NOT_REMEMBERED_TEXT[0].toUpperCase() + NOT_REMEMBERED_TEXT.slice(1);

// The options dialog of one item. `resolve` (action) and `inject` (key) return promises; the
// dialog closes when they succeed and shows the refusal when they fail. For a dialog no rule is
// learned from (a question, a plan exit, a folder trust, an unknown dialog) only the raw choices
// are offered, and the dialog says why.
export function openOptionsDialog(doc, item, { resolve, inject }) {
  const c = item.confirmation ?? {};
  const remembers = canRemember(item);
  const raw = (Array.isArray(c.choices) ? c.choices : [])
    .map(
      (ch) =>
        `<button class="${choiceClass('btn btn-secondary mc-raw-choice', ch)}" data-key="${choiceKey(ch)}">${choiceText(ch)}</button>`,
    )
    .join('');
  const form =
    '<div class="mc-form">' +
    '<label class="field"><span class="field-label">Mémoriser pour</span>' +
    '<select id="o-scope" class="field-input"><option value="project">ce projet</option>' +
    '<option value="global">tous les projets</option></select></label>' +
    '<label class="field"><span class="field-label">Généralisation</span>' +
    '<select id="o-gen" class="field-input"><option value="prefix">cette famille (préfixe)</option>' +
    '<option value="exact">cette commande exacte</option></select></label>' +
    '<label class="field field-toggle"><input type="checkbox" id="o-provscope" checked>' +
    `<span class="field-toggle-text"><span class="field-label">limiter à ${escapeHtml(providerLabel(item.provider))}</span></span></label>` +
    '</div>';
  const remember =
    '<button class="btn btn-secondary" data-act="reject-remember">Refuser &amp; retenir</button>' +
    '<button class="btn btn-primary" data-act="approve-remember">Approuver &amp; retenir</button>';
  const html =
    `<div class="modal-title">Options — ${commandMarkup(String(c.action_summary ?? ''), { oneLine: true })}</div>` +
    (remembers ? form : `<div class="mc-form-note">${escapeHtml(NOT_REMEMBERED_NOTE)}</div>`) +
    `<div class="mc-form-choices"><div class="muted">Ou injecter directement un choix :</div>${raw}</div>` +
    '<div class="mc-form-error" hidden></div>' +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    (remembers ? remember : '') +
    '</div>';
  const modal = openModal(doc, html, { modalClass: 'modal mc-dialog' });
  const error = modal.$('.mc-form-error');
  const opts = () => ({
    global: modal.$('#o-scope').value === 'global',
    generalize: modal.$('#o-gen').value,
    provider_scoped: modal.$('#o-provscope').checked,
  });
  const closeWhenDone = (promise) => {
    error.hidden = true;
    return promise.then(
      () => modal.close(),
      (err) => {
        error.textContent = REFUSED_PREFIX + String(err ?? '');
        error.hidden = false;
      },
    );
  };
  modal.$('[data-act="cancel"]').addEventListener('click', () => modal.close());
  modal.$('[data-act="approve-remember"]')?.addEventListener('click', () =>
    closeWhenDone(resolve({ kind: 'approve_remember', opts: opts() })),
  );
  modal.$('[data-act="reject-remember"]')?.addEventListener('click', () =>
    closeWhenDone(resolve({ kind: 'reject_remember', opts: opts() })),
  );
  for (const button of modal.overlay.querySelectorAll('.mc-raw-choice')) {
    button.addEventListener('click', () => closeWhenDone(inject(button.dataset.key)));
  }
  return modal;
}

const logError = (tag) => (err) => console.error(tag, err);

// The tab: `page` the page's state and services (see page.js), `deps.api` the commands.
export function QueueTab(body, page, { api }) {
  const { state, doc } = page;
  let optionsDialog = null;

  // Shows a refusal of an answer on the item's card, until the next action: the core's, or the
  // page's own when the answer is one it never sends.
  function showRefusal(item, text) {
    applyRefusal(state, item.item_id, text);
    page.changed('queue');
  }

  function refused(item, err) {
    console.error('mcResolve', err);
    showRefusal(item, String(err ?? ''));
  }

  // Types one of the item's raw choices into its agent, then reloads the queue.
  const inject = (item, key) =>
    api.mcInject(item.agent_id, key).then(
      () => api.mcListQueue().then(page.setQueue, logError('mcListQueue')),
      (err) => {
        console.error('mcInject', err);
        throw err;
      },
    );

  function openOptions(item) {
    // One options dialog at a time.
    if (optionsDialog?.overlay.isConnected) return;
    optionsDialog = openOptionsDialog(doc, item, {
      resolve: (a) =>
        api.mcResolve(item.item_id, a).catch((err) => {
          console.error('mcResolve', err);
          throw err;
        }),
      inject: (key) => inject(item, key),
    });
  }

  function resolveFocused(action) {
    const item = focusedItem(state);
    if (!item) return;
    if (action === 'options') {
      openOptions(item);
      return;
    }
    // A question is answered in the terminal or with a raw choice, never by a yes or a no; only
    // a permission dialog is remembered.
    if (isQuestion(item)) return;
    if (action === 'remember' && !canRemember(item)) {
      showRefusal(item, NOT_REMEMBERED_TEXT);
      return;
    }
    api.mcResolve(item.item_id, resolveActionOf(action)).catch((err) => refused(item, err));
  }

  function onKey(e) {
    if (state.queue.length === 0) return;
    const key = queueKeyAction(e);
    if (!key) return;
    e.preventDefault();
    if (!key.act) return;
    const hadRefusal = clearRefusal(state);
    if (key.action === 'down' || key.action === 'up') {
      focusCard(state, state.focused + (key.action === 'down' ? 1 : -1));
      page.render();
      return;
    }
    if (hadRefusal) page.render();
    resolveFocused(key.action);
  }

  function onClick(t) {
    const card = t.closest('.mc-qcard');
    if (!card) return;
    clearRefusal(state);
    const item = state.queue.find((q) => q.item_id === card.dataset.item);
    if (t.closest('.mc-qcard-goto') && item) {
      page.focusAgent(item.agent_id, item.project);
      return;
    }
    const answer = t.closest('.mc-answer');
    if (answer && item) {
      inject(item, answer.dataset.key).catch((err) => showRefusal(item, String(err ?? '')));
      return;
    }
    focusCard(state, Number(card.dataset.idx));
    page.render();
  }

  return {
    id: 'queue',
    label: 'File',
    badge: true,
    watches: ['queue'],
    markup: (s) => queueMarkup(s.queue, s.focused, s.refusal, s.agents),
    afterDraw: () => body.querySelector('.mc-qcard.focused')?.scrollIntoView?.({ block: 'nearest' }),
    onKey,
    onClick,
  };
}
