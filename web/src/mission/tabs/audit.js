// The audit tab of the mission-control page: the newest decisions as a table, every value from
// the audit file escaped, each action with its every line and invisible character shown.
import './audit.css';
import { escapeHtml } from '../../kit/html.js';
import { baseName } from '../../kit/paths.js';
import { commandMarkup } from '../../kit/visible_text.js';
import { applyAuditList } from '../state.js';
import { timeOfDay } from '../text.js';
import { providerDot } from '../markup.js';

export const AUDIT_LIMIT = 300;

const HEAD =
  '<thead><tr><th>Heure</th><th>Projet</th><th>Agent</th><th>Action</th><th>Décision</th>' +
  '<th>Source</th><th>Frappe</th></tr></thead>';
const NONE = '<tr><td colspan="7" class="muted">Aucune entrée d\'audit.</td></tr>';
const NOTE =
  '<div class="mc-audit-note muted">L\'audit retrace les décisions ; il <b>n\'annule pas</b> les effets disque ' +
  'déjà produits par l\'agent. Il sert à comprendre, corriger et désactiver une règle fautive.</div>';

export function sourceClass(source) {
  const text = String(source ?? '');
  return `src-${text.startsWith('rule') ? 'rule' : text}`;
}

function rowMarkup(entry) {
  const time = timeOfDay(entry.ts);
  const decision = String(entry.decision ?? '');
  const keys = entry.keystroke_sent === null || entry.keystroke_sent === undefined ? '' : String(entry.keystroke_sent);
  return (
    `<tr class="${escapeHtml(sourceClass(entry.source))}">` +
    `<td>${escapeHtml(time)}</td>` +
    `<td>${escapeHtml(baseName(String(entry.project ?? '')))}</td>` +
    `<td>${providerDot(entry.provider)} ${escapeHtml(String(entry.provider ?? ''))}</td>` +
    `<td class="mc-mono mc-audit-action">${commandMarkup(String(entry.action_summary ?? ''))}</td>` +
    `<td class="dec-${escapeHtml(decision)}">${escapeHtml(decision)}</td>` +
    `<td>${escapeHtml(String(entry.source ?? ''))}</td>` +
    `<td class="mc-mono">${escapeHtml(keys)}</td>` +
    '</tr>'
  );
}

// The entries come newest first, as listed by the core.
export function auditMarkup(entries) {
  const rows = entries.length === 0 ? NONE : entries.map(rowMarkup).join('');
  return `<div class="mc-audit"><table class="mc-audit-table">${HEAD}<tbody>${rows}</tbody></table>${NOTE}</div>`;
}

// The tab: the newest entries are listed again from the core at every drawing; an answer that
// a later listing overtook is dropped. `page` the page's state and services (see page.js),
// `deps.api` the commands.
export function AuditTab(body, page, { api }) {
  const { state } = page;
  let seq = 0;
  const tab = {
    id: 'audit',
    label: 'Audit',
    watches: ['audit'],
    markup: (s) => auditMarkup(s.audit),
    render() {
      const mine = ++seq;
      api.mcListAudit({ limit: AUDIT_LIMIT }).then(
        (entries) => {
          if (mine !== seq || page.disposed()) return;
          applyAuditList(state, entries);
          page.draw(tab);
        },
        (err) => console.error('mcListAudit', err),
      );
    },
  };
  return tab;
}
