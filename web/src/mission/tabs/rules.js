// The rules tab of the mission-control page: the policies grouped by scope, and the new-rule
// dialog, which stays open with the core's refusal when a rule is not accepted.
import './rules.css';
import { escapeHtml } from '../../kit/html.js';
import { baseName } from '../../kit/paths.js';
import { openModal, saveFailedDialog } from '../../kit/dialogs.js';
import { PROVIDERS } from '../../kit/providers.js';
import { applyPolicies } from '../state.js';
import { matcherText } from '../text.js';

const BAR =
  '<div class="mc-rules-bar"><button class="btn btn-primary" id="mc-add-rule">+ Nouvelle règle</button>' +
  '<span class="muted">Les règles apprises depuis le triage sont marquées « apprise ».</span></div>';
const EMPTY =
  '<div class="mc-empty">Aucune règle. Approuvez « &amp; retenir » dans la file pour en apprendre, ou créez-en une.</div>';
const NOTE =
  '<div class="mc-rule-note muted">La deny-list dure (rm -rf, git push, fork-bomb…) est intégrée au moteur et non supprimable — elle gagne toujours.</div>';

export function scopeLabel(scope) {
  if (scope?.kind === 'global') return 'Global';
  return baseName(String(scope?.path ?? ''));
}

function rowMarkup(policy) {
  const effect = escapeHtml(String(policy.effect ?? ''));
  const id = escapeHtml(String(policy.id ?? ''));
  const provider = policy.provider === null || policy.provider === undefined ? 'tous' : String(policy.provider);
  const learned = policy.origin === 'learned_from_triage' ? '<span class="mc-tag learned">apprise</span>' : '';
  return (
    `<div class="mc-rule-row effect-${effect}">` +
    `<input type="checkbox" class="mc-rule-toggle" data-id="${id}" title="Activer/désactiver"${policy.enabled ? ' checked' : ''}>` +
    `<span class="mc-rule-effect">${effect}</span>` +
    `<span class="mc-rule-prov">${escapeHtml(provider)}</span>` +
    `<span class="mc-rule-matcher">${escapeHtml(matcherText(policy.matcher))}</span>` +
    learned +
    `<button class="mc-rule-del" data-id="${id}" title="Supprimer">✕</button>` +
    '</div>'
  );
}

export function rulesMarkup(policies) {
  const groups = new Map();
  for (const p of policies) {
    const label = scopeLabel(p.scope);
    if (!groups.has(label)) groups.set(label, []);
    groups.get(label).push(p);
  }
  const body =
    policies.length === 0
      ? EMPTY
      : [...groups]
          .map(
            ([label, list]) =>
              `<div class="mc-rule-group"><div class="mc-rule-scope">${escapeHtml(label)}</div>` +
              `${list.map(rowMarkup).join('')}</div>`,
          )
          .join('');
  return `<div class="mc-rules">${BAR}${body}${NOTE}</div>`;
}

const field = (label, control) => `<label class="field"><span class="field-label">${label}</span>${control}</label>`;

// The new-rule dialog. `create` (policy) returns a promise; the dialog closes once it has
// succeeded and otherwise shows the refusal's text and stays open.
export function openNewRuleDialog(doc, { create, now = () => Date.now() }) {
  const providers = PROVIDERS.map(({ id, label }) => `<option value="${id}">${label}</option>`).join('');
  const html =
    '<div class="modal-title">Nouvelle règle</div>' +
    '<div class="mc-form">' +
    field(
      'Effet',
      '<select id="r-effect" class="field-input"><option value="allow">Autoriser</option><option value="deny">Refuser</option></select>',
    ) +
    field('Portée', '<select id="r-scope" class="field-input"><option value="global">Globale</option></select>') +
    field('Provider', `<select id="r-prov" class="field-input"><option value="">tous</option>${providers}</select>`) +
    field(
      'Type de correspondance',
      '<select id="r-mtype" class="field-input"><option value="action_prefix">Préfixe d\'action</option>' +
        '<option value="action_exact">Action exacte</option><option value="command_regex">Regex</option>' +
        '<option value="path_glob">Glob de chemin</option></select>',
    ) +
    field('Valeur', '<input type="text" id="r-mval" class="field-input" spellcheck="false" placeholder="ex. Bash(npm ">') +
    '<div class="mc-form-error" hidden></div>' +
    '</div>' +
    '<div class="modal-actions">' +
    '<button class="btn btn-secondary" data-act="cancel">Annuler</button>' +
    '<button class="btn btn-primary" data-act="create">Créer</button>' +
    '</div>';
  const modal = openModal(doc, html, { modalClass: 'modal mc-dialog' });
  const error = modal.$('.mc-form-error');
  let busy = false;
  modal.$('[data-act="cancel"]').addEventListener('click', () => modal.close());
  modal.$('[data-act="create"]').addEventListener('click', async () => {
    const value = modal.$('#r-mval').value.trim();
    if (value === '' || busy) return;
    const provider = modal.$('#r-prov').value;
    const t = now();
    const policy = {
      id: `p${t}`,
      scope: { kind: 'global' },
      provider: provider === '' ? null : provider,
      matcher: { type: modal.$('#r-mtype').value, value },
      effect: modal.$('#r-effect').value || 'allow',
      created_at: t,
      origin: 'user',
      enabled: true,
    };
    busy = true;
    try {
      await create(policy);
      modal.close();
    } catch (err) {
      error.textContent = String(err ?? '');
      error.hidden = false;
    } finally {
      busy = false;
    }
  });
  return modal;
}

const logError = (tag) => (err) => console.error(tag, err);

// The tab: `page` the page's state and services (see page.js), `deps.api` the commands. A rule
// learned from the queue is listed as soon as the tab is chosen.
export function RulesTab(body, page, { api }) {
  const { state, doc } = page;

  function listed(policies) {
    applyPolicies(state, policies);
    page.changed('policies');
  }

  const reload = () => api.mcListPolicies().then(listed, logError('mcListPolicies'));

  async function create(policy) {
    await api.mcUpsertPolicy(policy);
    try {
      applyPolicies(state, await api.mcListPolicies());
    } catch (err) {
      console.error('mcListPolicies', err);
    }
    page.changed('policies');
  }

  // A change the core refused (its file did not take it): the user hears of it, and the list
  // shows again the rules in force.
  function refused(what) {
    return (err) => {
      saveFailedDialog(what, err);
      return reload();
    };
  }

  function remove(id) {
    api.mcDeletePolicy(id).then(reload, refused("La règle n'a pas été supprimée"));
  }

  function toggle(input) {
    const policy = state.policies.find((p) => p.id === input.dataset.id);
    if (!policy) return;
    const enabled = input.checked;
    api.mcUpsertPolicy({ ...policy, enabled }).then(() => {
      policy.enabled = enabled;
    }, refused("La règle n'a pas été enregistrée"));
  }

  return {
    id: 'rules',
    label: 'Règles',
    watches: ['policies'],
    markup: (s) => rulesMarkup(s.policies),
    opened: reload,
    onClick(t) {
      if (t.closest('#mc-add-rule')) {
        openNewRuleDialog(doc, { create });
        return;
      }
      const del = t.closest('.mc-rule-del');
      if (del) remove(del.dataset.id);
    },
    onChange(t) {
      if (t.classList?.contains('mc-rule-toggle')) toggle(t);
    },
  };
}
