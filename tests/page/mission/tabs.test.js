import { describe, expect, it, vi } from 'vitest';
import { PAGE_EVENTS } from '../../../web/src/kit/events.js';
import { settle } from '../support/fake_host.js';
import { agent, endEachTest, missionPage, settingsRecord, texts } from './fixture.js';

let page;
endEachTest();

function policy(id, extra = {}) {
  return {
    id,
    scope: { kind: 'global' },
    provider: null,
    matcher: { type: 'action_prefix', value: 'Bash(npm ' },
    effect: 'allow',
    created_at: 1,
    origin: 'user',
    enabled: true,
    ...extra,
  };
}

describe('rules tab', () => {
  it('groups by scope, marks learned rules, and lists a rule learned meanwhile at once', async () => {
    page = missionPage({
      core: {
        policies: [
          policy('p1'),
          policy('p2', { scope: { kind: 'project', path: '/w/api' }, provider: 'claude', effect: 'deny', origin: 'learned_from_triage', enabled: false }),
          policy('p3', { matcher: { type: 'command_regex', value: '<b>x</b>' } }),
        ],
      },
    });
    await page.show();
    await page.tab('rules');
    expect(texts(page.$$('.mc-rule-scope'))).toEqual(['Global', 'api']);
    expect(page.$$('.mc-rule-group')[0].querySelectorAll('.mc-rule-row')).toHaveLength(2);
    const learned = page.$('.mc-rule-row.effect-deny');
    expect(learned.querySelector('.mc-rule-toggle').checked).toBe(false);
    expect(learned.querySelector('.mc-rule-prov').textContent).toBe('claude');
    expect(learned.querySelector('.mc-tag.learned').textContent).toBe('apprise');
    expect(texts(page.$$('.mc-rule-matcher'))).toEqual(['action commence par « Bash(npm  »', 'regex /<b>x</b>/', 'action commence par « Bash(npm  »']);
    expect(page.$('.mc-rule-matcher b')).toBeNull();

    // A rule learned from the queue while another tab was shown.
    await page.tab('queue');
    page.core.policies = [...page.core.policies, policy('p4', { origin: 'learned_from_triage' })];
    await page.tab('rules');
    expect(page.$$('.mc-rule-row')).toHaveLength(4);
  });

  it('a toggle sends the whole rule; a delete reloads the list', async () => {
    page = missionPage({ core: { policies: [policy('p1'), policy('p2')] } });
    await page.show();
    await page.tab('rules');
    const toggle = page.$('.mc-rule-toggle[data-id="p2"]');
    toggle.checked = false;
    toggle.dispatchEvent(new Event('change', { bubbles: true }));
    expect(page.host.callsOf('mc_upsert_policy').at(-1).args).toEqual({ policy: policy('p2', { enabled: false }) });
    page.core.policies = [policy('p2')];
    page.$('.mc-rule-del[data-id="p1"]').click();
    await settle();
    expect(page.host.callsOf('mc_delete_policy').map((c) => c.args)).toEqual([{ id: 'p1' }]);
    expect(page.$$('.mc-rule-row')).toHaveLength(1);
  });

  it.each([
    ['a toggle', "La règle n'a pas été enregistrée", 'mc_upsert_policy', (page) => {
      const toggle = page.$('.mc-rule-toggle[data-id="p1"]');
      toggle.checked = false;
      toggle.dispatchEvent(new Event('change', { bubbles: true }));
    }],
    ['a delete', "La règle n'a pas été supprimée", 'mc_delete_policy', (page) => page.$('.mc-rule-del[data-id="p1"]').click()],
  ])('%s the core did not save says so and lists the rules in force again', async (_case, what, cmd, act) => {
    page = missionPage({
      core: { policies: [policy('p1'), policy('p2')] },
      handlers: {
        [cmd]: () => {
          throw 'No space left on device';
        },
      },
    });
    await page.show();
    await page.tab('rules');
    act(page);
    await settle(10);
    expect(page.$('.modal-title').textContent).toBe("Échec de l'enregistrement");
    expect(page.$('.modal-msg').textContent).toBe(`${what} : No space left on device`);
    expect(page.$$('.mc-rule-row')).toHaveLength(2);
    expect(page.$('.mc-rule-toggle[data-id="p1"]').checked).toBe(true);
  });

  it('"Créer" stores a trimmed global rule, ignores a blank value, and keeps the dialog with the refusal', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    page = missionPage();
    let refusal = null;
    page.host.handlers.mc_upsert_policy = ({ policy: p }) => {
      if (refusal) return Promise.reject(refusal);
      page.core.policies = [...page.core.policies, p];
      return null;
    };
    await page.show();
    await page.tab('rules');
    page.$('#mc-add-rule').click();
    expect(texts([...page.$('#r-prov').options])).toEqual(['tous', 'Claude Code', 'Codex', 'OpenCode', 'Mistral Vibe', 'Gemini']);
    expect(page.$('#r-mval').placeholder).toBe('ex. Bash(npm ');
    page.$('#r-mval').value = '   ';
    page.$('[data-act="create"]').click();
    await settle();
    expect(page.host.callsOf('mc_upsert_policy')).toHaveLength(0);
    expect(page.$('.modal-overlay')).not.toBeNull();

    refusal = 'regex invalide : missing )';
    page.$('#r-mtype').value = 'command_regex';
    page.$('#r-mval').value = '^(npm';
    page.$('[data-act="create"]').click();
    await settle();
    expect(page.$('.modal-overlay')).not.toBeNull();
    expect(page.$('.mc-form-error').hidden).toBe(false);
    expect(page.$('.mc-form-error').textContent).toBe('regex invalide : missing )');

    refusal = null;
    page.$('#r-mtype').value = 'action_prefix';
    page.$('#r-mval').value = '  Bash(git  ';
    page.$('[data-act="create"]').click();
    await settle();
    expect(page.$('.modal-overlay')).toBeNull();
    expect(page.host.callsOf('mc_upsert_policy').at(-1).args.policy).toEqual({
      id: 'p1700000000000',
      scope: { kind: 'global' },
      provider: null,
      matcher: { type: 'action_prefix', value: 'Bash(git' },
      effect: 'allow',
      created_at: 1700000000000,
      origin: 'user',
      enabled: true,
    });
    expect(texts(page.$$('.mc-rule-matcher'))).toEqual(['action commence par « Bash(git »']);
  });
});

describe('audit tab', () => {
  const entry = (ts, extra = {}) => ({
    ts,
    agent_id: 'a',
    project: '/w/api',
    provider: 'claude',
    action_summary: `Bash(step ${ts})`,
    decision: 'allow',
    source: 'human',
    keystroke_sent: '1',
    signature_id: 'claude/numbered-prompt@v3',
    ...extra,
  });

  it('lists the newest 300 with their source and decision, and reloads on every new entry', async () => {
    const audit = Array.from({ length: 320 }, (_, i) => entry(1000 - i));
    audit[0] = entry(1000, { source: 'rule:p1', decision: 'deny', keystroke_sent: null, action_summary: '<i>rm</i>' });
    page = missionPage({ core: { audit } });
    await page.show();
    await page.tab('audit');
    expect(page.host.callsOf('mc_list_audit').at(-1).args).toEqual({ filter: { limit: 300 } });
    const rows = page.$$('.mc-audit-table tbody tr');
    expect(rows).toHaveLength(300);
    expect(rows[0].className).toBe('src-rule');
    expect(rows[1].className).toBe('src-human');
    const cells = [...rows[0].children].map((c) => c.textContent);
    expect(cells.slice(1)).toEqual(['api', ' claude', '<i>rm</i>', 'deny', 'rule:p1', '']);
    expect(rows[0].children[4].className).toBe('dec-deny');

    page.core.audit = [entry(2000, { source: 'level:broad' }), ...audit];
    await page.emit('mc:audit', entry(2000, { source: 'level:broad' }));
    const after = page.$$('.mc-audit-table tbody tr');
    expect(after).toHaveLength(300);
    expect(after[0].className).toBe('src-level:broad');
  });

  it('shows times of day in 24-hour French form', async () => {
    const ts = new Date(2026, 11, 16, 23, 3, 50).getTime();
    page = missionPage({ core: { audit: [entry(ts), entry(new Date(2026, 11, 16, 9, 5, 7).getTime())] } });
    await page.show();
    await page.tab('audit');
    expect(page.$$('.mc-audit-table tbody tr').map((r) => r.children[0].textContent)).toEqual(['23:03:50', '09:05:07']);
  });

  it('without entries says so in one row', async () => {
    page = missionPage();
    await page.show();
    await page.tab('audit');
    const cell = page.$('.mc-audit-table tbody td');
    expect([cell.colSpan, cell.textContent]).toEqual([7, "Aucune entrée d'audit."]);
  });
});

describe('settings tab', () => {
  const open = async (mc = {}, agents = []) => {
    page = missionPage({ core: { settings: settingsRecord(mc), agents } });
    await page.show();
    await page.tab('settings');
  };
  const saved = () => page.host.callsOf('save_settings').map((c) => c.args.settings);
  const change = (el) => el.dispatchEvent(new Event('change', { bubbles: true }));

  it('draws levels, overrides of the agents\' projects, guards and the kill switch', async () => {
    await open({ auto_level: 'broad', project_overrides: { '/w/api': 'human' }, kill_switch: true }, [
      agent('a', '/w/api', 'claude', 'idle'),
      agent('b', '/w/web', 'codex', 'idle'),
      agent('c', '/w/api', 'codex', 'idle'),
    ]);
    expect(page.$('.mc-level.selected').className).toBe('mc-level selected danger');
    expect(page.$('.mc-level.selected .mc-level-label').textContent).toBe('Large ⚠');
    expect(page.$$('.mc-ovr-sel').map((s) => [s.dataset.project, s.value])).toEqual([['/w/api', 'human'], ['/w/web', '']]);
    expect(page.$('#mc-kill-toggle').checked).toBe(true);
    expect(page.$('#mc-quiescence').value).toBe('800');
  });

  it('each save reads the settings again and replaces only the mission-control part', async () => {
    await open();
    // Provider options saved meanwhile by the agent settings dialog.
    page.core.settings.providers = { claude: { model: 'opus' } };
    const quiescence = page.$('#mc-quiescence');
    for (const [text, ms] of [['abc', 800], ['0', 800], ['1500.9', 1500]]) {
      quiescence.value = text;
      change(quiescence);
      await settle();
      expect(saved().at(-1).mc.quiescence_ms).toBe(ms);
    }
    expect(saved().at(-1).providers).toEqual({ claude: { model: 'opus' } });
    page.$('#mc-notify-os').checked = false;
    change(page.$('#mc-notify-os'));
    await settle();
    expect(saved().at(-1)).toEqual({ ...settingsRecord({ notify_os: false, quiescence_ms: 1500 }), providers: { claude: { model: 'opus' } } });
  });

  it('the kill switch is set in the core, then saved with the copy', async () => {
    await open();
    page.$('#mc-kill-toggle').checked = true;
    change(page.$('#mc-kill-toggle'));
    await settle();
    expect(page.host.callsOf('mc_set_kill_switch').map((c) => c.args)).toEqual([{ on: true }]);
    const order = page.host.calls.map((c) => c.cmd).filter((c) => c === 'mc_set_kill_switch' || c === 'save_settings');
    expect(order).toEqual(['mc_set_kill_switch', 'save_settings']);
    expect(saved().at(-1).mc.kill_switch).toBe(true);
  });

  const refuse = () => {
    throw 'No space left on device';
  };
  it.each([
    ['the level', 'mc_set_auto_level', (p) => {
      const human = p.$('input[name="mc-level"][value="human"]');
      human.checked = true;
      change(human);
    }, (p) => p.$('.mc-level.selected input').value, 'broad'],
    ['a project level', 'mc_set_auto_level', (p) => {
      p.$('.mc-ovr-sel').value = 'human';
      change(p.$('.mc-ovr-sel'));
    }, (p) => p.$('.mc-ovr-sel').value, ''],
    ['the kill switch', 'mc_set_kill_switch', (p) => {
      p.$('#mc-kill-toggle').checked = true;
      change(p.$('#mc-kill-toggle'));
    }, (p) => p.$('#mc-kill-toggle').checked, false],
    ['a guard', 'save_settings', (p) => {
      p.$('#mc-autodeny').checked = true;
      change(p.$('#mc-autodeny'));
    }, (p) => p.$('#mc-autodeny').checked, false],
    ['the hotkey', 'save_settings', (p) => {
      p.$('#mc-hotkey').value = 'alt+k';
      change(p.$('#mc-hotkey'));
    }, (p) => p.$('#mc-hotkey').value, 'ctrl+m'],
  ])('%s the core did not save says so and shows again what is in force', async (_case, cmd, act, shown, inForce) => {
    await open({ auto_level: 'broad' }, [agent('a', '/w/api', 'claude', 'idle')]);
    page.host.handlers[cmd] = refuse;
    act(page);
    await settle(10);
    expect(page.$('.modal-title').textContent).toBe("Échec de l'enregistrement");
    expect(page.$('.modal-msg').textContent).toBe("Le réglage n'a pas été enregistré : No space left on device");
    expect(shown(page)).toBe(inForce);
    expect(page.core.settings).toEqual(settingsRecord({ auto_level: 'broad' }));
    if (cmd === 'mc_set_kill_switch') expect(page.host.callsOf('save_settings')).toHaveLength(0);
    // The hotkey in use is the one in force again.
    expect(page.eventsOf(PAGE_EVENTS.hotkeyChanged).at(-1) ?? 'ctrl+m').toBe('ctrl+m');
  });

  it('a blank hotkey saves and announces "ctrl+m"', async () => {
    await open({ hotkey: 'alt+k' });
    page.$('#mc-hotkey').value = '   ';
    change(page.$('#mc-hotkey'));
    expect(page.eventsOf(PAGE_EVENTS.hotkeyChanged)).toEqual(['ctrl+m']);
    await settle();
    expect(saved().at(-1).mc.hotkey).toBe('ctrl+m');
  });

  it('a level radio sets the level and redraws from the reloaded settings; an override sends its project', async () => {
    await open({}, [agent('a', '/w/api', 'claude', 'idle')]);
    page.host.handlers.mc_set_auto_level = ({ level, project }) => {
      if (project === null) page.core.settings.mc.auto_level = level;
      return null;
    };
    const human = page.$('input[name="mc-level"][value="human"]');
    human.checked = true;
    change(human);
    await settle();
    expect(page.$('.mc-level.selected input').value).toBe('human');
    const select = page.$('.mc-ovr-sel');
    select.value = '';
    change(select);
    await settle();
    expect(page.host.callsOf('mc_set_auto_level').map((c) => c.args)).toEqual([
      { level: 'human', project: null },
      { level: '', project: '/w/api' },
    ]);
    expect(page.host.callsOf('save_settings')).toHaveLength(0);
  });

  it('a toggle changed right after a level keeps that level: only its own field is saved', async () => {
    await open({ auto_level: 'broad', notify_os: true, auto_deny_hard: false });
    // The core applies the level at once; its answer comes a round trip later.
    page.host.handlers.mc_set_auto_level = ({ level, project }) => {
      if (project === null) page.core.settings.mc.auto_level = level;
      return new Promise((r) => setTimeout(() => r(null), 20));
    };
    const human = page.$('input[name="mc-level"][value="human"]');
    human.checked = true;
    change(human);
    page.$('#mc-notify-os').checked = false;
    change(page.$('#mc-notify-os'));
    page.$('#mc-autodeny').checked = true;
    change(page.$('#mc-autodeny'));
    await settle();
    await new Promise((r) => setTimeout(r, 40));
    await settle();
    expect(page.core.settings.mc).toMatchObject({ auto_level: 'human', notify_os: false, auto_deny_hard: true });
    expect(saved().map((s) => s.mc.auto_level)).toEqual(['human', 'human']);
    expect(page.$('.mc-level.selected input').value).toBe('human');
  });

  it('Escape leaves a half-typed field unsaved; a hotkey without a modifier is refused with a message', async () => {
    await open({ hotkey: 'ctrl+m' });
    const field = page.$('#mc-hotkey');
    field.focus();
    field.value = 'ctrl+j';
    page.key({ key: 'Escape' }, field);
    expect(page.mc.isVisible()).toBe(false);
    change(field); // the blur of the hidden field
    await settle();
    expect([field.value, saved(), page.eventsOf(PAGE_EVENTS.hotkeyChanged)]).toEqual(['ctrl+m', [], []]);

    await page.show();
    await page.tab('settings');
    for (const text of ['m', 'shift+m', 'ctrl+', 'ctrl+alt', 'foo+m']) {
      page.$('#mc-hotkey').value = text;
      change(page.$('#mc-hotkey'));
      await settle();
      const error = page.$('#mc-hotkey-error');
      expect([text, error.hidden, error.textContent]).toEqual([text, false, expect.stringContaining('Raccourci refusé')]);
    }
    expect([saved(), page.eventsOf(PAGE_EVENTS.hotkeyChanged)]).toEqual([[], []]);
    page.$('#mc-hotkey').value = ' Alt+K ';
    change(page.$('#mc-hotkey'));
    await settle();
    expect(page.$('#mc-hotkey-error').hidden).toBe(true);
    expect(page.eventsOf(PAGE_EVENTS.hotkeyChanged)).toEqual(['Alt+K']);
    expect(saved().at(-1).mc.hotkey).toBe('Alt+K');
  });
});
