// The settings tab of the mission-control page: auto-approval level, per-project levels,
// guards, notifications, hotkey and kill switch, drawn from the page's settings copy, and what
// each control changes when it is changed.
import './settings.css';
import { defaultMcSettings } from '../../kit/core.js';
import { saveFailedDialog } from '../../kit/dialogs.js';
import { PAGE_EVENTS } from '../../kit/events.js';
import { escapeHtml } from '../../kit/html.js';
import { baseName } from '../../kit/paths.js';
import { applyMcSetting, applySettings } from '../state.js';
import { HOTKEY_REFUSED, LEVELS, isHotkeyText, parseQuiescence } from '../text.js';
import { toggleMarkup } from '../markup.js';

const LOADING = '<div class="mc-empty">Chargement…</div>';

// The switches of the tab that save one setting of the copy as they are: one row each, the
// control's id, the setting's name, its label and help.
const COPY_TOGGLES = Object.freeze({
  auto_deny_hard: {
    id: 'mc-autodeny',
    label: 'Auto-refuser la deny-list dure',
    help: 'Sinon : présentée avec bandeau rouge pour décision manuelle.',
  },
  notify_os: { id: 'mc-notify-os', label: 'Notification système (file vide → non-vide)' },
  notify_badge: { id: 'mc-notify-badge', label: 'Badge compteur' },
});
const copyToggle = (mc, name) => toggleMarkup({ ...COPY_TOGGLES[name], checked: mc[name] === true });
const COPY_TOGGLE_NAMES = new Map(Object.entries(COPY_TOGGLES).map(([name, row]) => [row.id, name]));

function levelsMarkup(current) {
  const rows = LEVELS.map((level) => {
    const selected = level.value === current;
    let cls = 'mc-level';
    if (selected) cls += ' selected';
    if (level.danger) cls += ' danger';
    return (
      `<label class="${cls}"><input type="radio" name="mc-level" value="${level.value}"${selected ? ' checked' : ''}>` +
      `<span class="mc-level-label">${level.label}${level.danger ? ' ⚠' : ''}</span>` +
      `<span class="mc-level-help">${level.help}</span></label>`
    );
  }).join('');
  return (
    '<p class="muted">Vous choisissez le niveau — il n\'est jamais imposé. Quel que soit le niveau, ' +
    'la deny-list dure, l\'audit et le kill-switch restent actifs.</p>' +
    `<div class="mc-levels">${rows}</div>`
  );
}

function overridesMarkup(agents, overrides) {
  const projects = [];
  for (const a of agents) {
    const p = String(a.project ?? '');
    if (!projects.includes(p)) projects.push(p);
  }
  if (projects.length === 0) return '<div class="muted">Aucun projet ouvert.</div>';
  return projects
    .map((project) => {
      const chosen = Object.hasOwn(overrides, project) ? String(overrides[project]) : '';
      const option = (value, label) =>
        `<option value="${value}"${value === chosen ? ' selected' : ''}>${label}</option>`;
      return (
        `<div class="mc-override"><span class="mc-mono">${escapeHtml(baseName(project))}</span>` +
        `<select class="mc-ovr-sel field-input" data-project="${escapeHtml(project)}">` +
        option('', '— niveau global —') +
        LEVELS.map((l) => option(l.value, l.label)).join('') +
        '</select></div>'
      );
    })
    .join('');
}

export function settingsMarkup(settings, agents) {
  if (!settings) return LOADING;
  const mc = { ...defaultMcSettings(), ...(settings.mc ?? {}) };
  const overrides = mc.project_overrides && typeof mc.project_overrides === 'object' ? mc.project_overrides : {};
  return (
    '<div class="mc-settings">' +
    `<section><h3>Niveau d'auto-approbation</h3>${levelsMarkup(mc.auto_level)}</section>` +
    `<section><h3>Override par projet</h3>${overridesMarkup(agents, overrides)}</section>` +
    '<section><h3>Garde-fous &amp; détection</h3>' +
    copyToggle(mc, 'auto_deny_hard') +
    '<label class="field"><span class="field-label">Quiescence (ms) avant « inactif »</span>' +
    `<input type="number" id="mc-quiescence" class="field-input" value="${escapeHtml(String(mc.quiescence_ms))}"></label>` +
    '</section>' +
    '<section><h3>Notifications</h3>' +
    copyToggle(mc, 'notify_os') +
    copyToggle(mc, 'notify_badge') +
    '</section>' +
    '<section><h3>Ergonomie</h3>' +
    '<label class="field"><span class="field-label">Raccourci de bascule</span>' +
    `<input type="text" id="mc-hotkey" class="field-input" spellcheck="false" placeholder="ctrl+m" value="${escapeHtml(String(mc.hotkey ?? ''))}"></label>` +
    '<div class="mc-form-error" id="mc-hotkey-error" hidden></div>' +
    toggleMarkup({
      id: 'mc-kill-toggle',
      checked: mc.kill_switch === true,
      label: 'Kill-switch ⚠',
      help: 'Stoppe toute auto-injection ; tout repasse en file humaine.',
      danger: true,
    }) +
    '</section>' +
    '</div>'
  );
}

// A change of one control of the tab. `ctx`: copy () → the settings copy; setField (name, value):
// sets that one field of the copy's mission-control settings; api (the commands); saveField
// (name, value): saves that one field on top of the settings the core holds then; saveFailed
// (err): tells the user and shows again what is in force; reloadCopy () → promise; render ();
// hotkeyChanged (text).
export function settingsChanged(target, ctx) {
  const copy = ctx.copy();
  // A field whose typing was abandoned with Escape saves nothing when it loses the focus.
  if (!copy || target.dataset.abandoned !== undefined) return;
  const log = (tag) => (err) => console.error(tag, err);
  const set = (name, value) => {
    ctx.setField(name, value);
    return ctx.saveField(name, value);
  };
  if (target.name === 'mc-level') {
    ctx.api.mcSetAutoLevel(target.value, null).then(
      () => ctx.reloadCopy().then(() => ctx.render(), log('getSettings')),
      ctx.saveFailed,
    );
    return;
  }
  if (target.classList.contains('mc-ovr-sel')) {
    ctx.api
      .mcSetAutoLevel(target.value, target.dataset.project)
      .then(() => ctx.reloadCopy().catch(log('getSettings')), ctx.saveFailed);
    return;
  }
  if (COPY_TOGGLE_NAMES.has(target.id)) {
    set(COPY_TOGGLE_NAMES.get(target.id), target.checked);
    return;
  }
  if (target.id === 'mc-kill-toggle') {
    ctx.setField('kill_switch', target.checked);
    ctx.api.mcSetKillSwitch(target.checked).then(() => ctx.saveField('kill_switch', target.checked), ctx.saveFailed);
    return;
  }
  if (target.id === 'mc-quiescence') {
    set('quiescence_ms', parseQuiescence(target.value));
    return;
  }
  if (target.id === 'mc-hotkey') {
    const hotkey = target.value.trim() || 'ctrl+m';
    const error = target.ownerDocument.getElementById('mc-hotkey-error');
    const refused = !isHotkeyText(hotkey);
    if (error) {
      error.textContent = refused ? HOTKEY_REFUSED : '';
      error.hidden = !refused;
    }
    if (refused) return;
    set('hotkey', hotkey);
    ctx.hotkeyChanged(hotkey);
  }
}

const FIELD_TYPES = new Set(['text', 'number']);

// The tab: `page` the page's state and services (see page.js), `deps.api` the commands.
export function SettingsTab(body, page, { api }) {
  const { state } = page;
  let saving = Promise.resolve();

  // Saves one field of the mission-control settings: the whole record is read again just
  // before and only that field is changed in it, so that what was set meanwhile elsewhere (a
  // level, an override, provider options) is kept. Saves run one after the other, each reading
  // what the one before wrote.
  function saveField(name, value) {
    saving = saving.then(async () => {
      try {
        const fresh = await api.getSettings();
        await api.saveSettings({ ...fresh, mc: { ...(fresh?.mc ?? {}), [name]: value } });
      } catch (err) {
        await saveFailed(err);
        if (name === 'hotkey') ctx.hotkeyChanged(state.settings?.mc?.hotkey ?? 'ctrl+m');
      }
    });
    return saving;
  }

  // A save the core refused: the user hears of it, and the controls show again what is in
  // force (the core keeps the old value when its file did not take the new one).
  function saveFailed(err) {
    saveFailedDialog("Le réglage n'a pas été enregistré", err);
    return ctx.reloadCopy().then(
      () => ctx.render(),
      (e) => console.error('getSettings', e),
    );
  }

  const ctx = {
    api,
    copy: () => state.settings,
    setField: (name, value) => applyMcSetting(state, name, value, defaultMcSettings()),
    saveField,
    saveFailed,
    reloadCopy: () =>
      api.getSettings().then((settings) => {
        applySettings(state, settings);
      }),
    render: () => page.changed('settings'),
    hotkeyChanged: (hotkey) => page.emit(PAGE_EVENTS.hotkeyChanged, hotkey),
  };

  return {
    id: 'settings',
    label: 'Réglages',
    watches: ['settings'],
    markup: (s) => settingsMarkup(s.settings, [...s.agents.values()]),
    onChange: (t) => settingsChanged(t, ctx),
    // Escape leaves a half-typed field as it was: its change on the blur that follows saves
    // nothing.
    onEscape(field) {
      if (!body.contains(field) || !FIELD_TYPES.has(field.type)) return;
      field.value = field.defaultValue;
      field.dataset.abandoned = '';
    },
  };
}
