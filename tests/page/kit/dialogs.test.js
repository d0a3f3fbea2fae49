import { describe, it, expect, beforeEach, vi } from 'vitest';
import { promptDialog, confirmDialog, messageDialog, saveFailedDialog, pickDialog, contextMenu } from '../../../web/src/kit/dialogs.js';
import { settle } from '../support/fake_host.js';

const $ = (sel) => document.querySelector(sel);
const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
const press = (el) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('promptDialog', () => {
  it.each([
    ['Enter with text', (i) => { i.value = '  name.txt '; key(i, 'Enter'); }, 'name.txt'],
    ['Enter with blanks only', (i) => { i.value = '   '; key(i, 'Enter'); }, null],
    ['Escape', (i) => key(i, 'Escape'), null],
    ['OK button', (i) => { i.value = 'x'; $('[data-act="ok"]').click(); }, 'x'],
    ['Annuler', () => $('[data-act="cancel"]').click(), null],
    ['press on the backdrop', () => press($('.modal-overlay')), null],
  ])('%s settles as expected and removes the overlay', async (_name, act, expected) => {
    const answer = promptDialog({ title: 'T', value: 'start' });
    act($('.modal-input'));
    await expect(answer).resolves.toBe(expected);
    expect($('.modal-overlay')).toBeNull();
  });

  it('confirms an unchanged initial value trimmed, and shows its options', async () => {
    const answer = promptDialog({ title: 'Renommer', value: ' a.txt ', placeholder: 'nom', okLabel: 'Renommer' });
    const input = $('.modal-input');
    expect(input.placeholder).toBe('nom');
    expect(input.getAttribute('spellcheck')).toBe('false');
    expect(document.activeElement).toBe(input);
    expect($('[data-act="ok"]').textContent).toBe('Renommer');
    expect($('.modal-actions').textContent).toBe('AnnulerRenommer');
    key(input, 'Enter');
    await expect(answer).resolves.toBe('a.txt');
  });

  it('does not cancel for a press that starts inside the box', async () => {
    let settled = false;
    promptDialog({ title: 'T' }).then(() => { settled = true; });
    press($('.modal-input'));
    press($('.modal'));
    await settle();
    expect(settled).toBe(false);
    expect($('.modal-overlay')).not.toBeNull();
  });

  it('escapes its texts', () => {
    promptDialog({ title: '<b>x</b>', okLabel: '"<i>' });
    expect($('.modal-title').textContent).toBe('<b>x</b>');
    expect($('.modal-title b')).toBeNull();
    expect($('[data-act="ok"]').textContent).toBe('"<i>');
  });

  it('refuses a missing title without drawing anything', () => {
    expect(() => promptDialog({})).toThrow();
    expect($('.modal-overlay')).toBeNull();
  });
});

describe('confirmDialog', () => {
  it('has no message line without a message and a primary button by default', async () => {
    const answer = confirmDialog({ title: 'Q' });
    expect($('.modal-msg')).toBeNull();
    expect($('[data-act="ok"]').className).toBe('btn btn-primary');
    $('[data-act="ok"]').click();
    await expect(answer).resolves.toBe(true);
    expect($('.modal-overlay')).toBeNull();
  });

  it('uses the danger button and settles false on cancel or backdrop', async () => {
    const a = confirmDialog({ title: 'Q', message: '<x>', danger: true, okLabel: 'Supprimer' });
    expect($('.modal-msg').textContent).toBe('<x>');
    expect($('[data-act="ok"]').className).toBe('btn btn-danger');
    $('[data-act="cancel"]').click();
    await expect(a).resolves.toBe(false);
    const b = confirmDialog({ title: 'Q' });
    press($('.modal-overlay'));
    await expect(b).resolves.toBe(false);
  });

  it('stacks two dialogs that settle on their own', async () => {
    const first = confirmDialog({ title: 'one' });
    const second = confirmDialog({ title: 'two' });
    const overlays = document.querySelectorAll('.modal-overlay');
    expect(overlays).toHaveLength(2);
    overlays[1].querySelector('[data-act="ok"]').click();
    await expect(second).resolves.toBe(true);
    expect(document.querySelectorAll('.modal-overlay')).toHaveLength(1);
    overlays[0].querySelector('[data-act="cancel"]').click();
    await expect(first).resolves.toBe(false);
  });
});

describe('messageDialog', () => {
  it.each([
    ['OK', () => $('[data-act="ok"]').click()],
    ['a press on the backdrop', () => press($('.modal-overlay'))],
  ])('shows its escaped texts with one button and closes on %s', async (_name, act) => {
    const closed = messageDialog({ title: '<T>', message: 'a <b>x</b>' });
    expect($('.modal-title').textContent).toBe('<T>');
    expect($('.modal-msg').textContent).toBe('a <b>x</b>');
    expect($('.modal-msg b')).toBeNull();
    expect(document.querySelectorAll('.modal-actions button')).toHaveLength(1);
    act();
    await closed;
    expect($('.modal-overlay')).toBeNull();
  });

  it('a failed save names what was not saved and the error', () => {
    saveFailedDialog('« a.js » n\'a pas été enregistré', 'No space left on device');
    expect($('.modal-title').textContent).toBe("Échec de l'enregistrement");
    expect($('.modal-msg').textContent).toBe("« a.js » n'a pas été enregistré : No space left on device");
  });
});

describe('pickDialog', () => {
  it('returns the clicked item value, with a second line only where given', async () => {
    const values = [{ v: 1 }, { v: 2 }];
    const answer = pickDialog({
      title: 'P',
      items: [{ label: 'one', value: values[0] }, { label: 'two', sub: 'Ubuntu', value: values[1] }],
    });
    const rows = document.querySelectorAll('.pick-item');
    expect(rows[0].querySelector('.pick-sub')).toBeNull();
    expect(rows[1].querySelector('.pick-sub').textContent).toBe('Ubuntu');
    rows[1].querySelector('.pick-label').click();
    await expect(answer).resolves.toBe(values[1]);
    expect($('.modal-overlay')).toBeNull();
  });

  it('with no items shows an empty list that only closes', async () => {
    const answer = pickDialog({ title: 'P', items: [] });
    expect($('.modal.modal-list .pick-list').children).toHaveLength(0);
    $('.pick-list').click();
    expect($('.modal-overlay')).not.toBeNull();
    expect($('[data-act="cancel"]').textContent).toBe('Fermer');
    $('[data-act="cancel"]').click();
    await expect(answer).resolves.toBeNull();
  });
});

describe('contextMenu', () => {
  function sized(width, height) {
    return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function () {
      const left = parseFloat(this.style.left) || 0;
      const top = parseFloat(this.style.top) || 0;
      return { left, top, right: left + width, bottom: top + height, width, height, x: left, y: top };
    });
  }

  it('moves a menu that would overflow and leaves one that fits', () => {
    const spy = sized(160, 100);
    contextMenu(window.innerWidth - 10, 20, [{ label: 'a' }]);
    expect($('.ctx-menu').style.left).toBe(`${window.innerWidth - 160 - 6}px`);
    expect($('.ctx-menu').style.top).toBe('20px');
    contextMenu(30, window.innerHeight - 5, [{ label: 'a' }]);
    expect(document.querySelectorAll('.ctx-menu')).toHaveLength(1);
    expect($('.ctx-menu').style.left).toBe('30px');
    expect($('.ctx-menu').style.top).toBe(`${window.innerHeight - 100 - 6}px`);
    spy.mockRestore();
  });

  it('runs the chosen action, keeps open on a separator, escapes labels', () => {
    const action = vi.fn();
    contextMenu(0, 0, [
      { label: '<img src=x>', action },
      { separator: true },
      { label: 'bare' },
      { label: 'Supprimer', danger: true },
    ]);
    const menu = $('.ctx-menu');
    expect(menu.querySelector('img')).toBeNull();
    expect(menu.querySelectorAll('.ctx-item.danger')).toHaveLength(1);
    menu.querySelector('.ctx-sep').click();
    expect($('.ctx-menu')).not.toBeNull();
    menu.querySelector('[data-i="2"]').click();
    expect($('.ctx-menu')).toBeNull();
    expect(action).not.toHaveBeenCalled();
    contextMenu(0, 0, [{ label: 'go', action }]);
    $('.ctx-item').click();
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('closes on a press outside from the next task on, not on one inside', async () => {
    contextMenu(0, 0, [{ label: 'a' }]);
    press(document.body);
    expect($('.ctx-menu')).not.toBeNull(); // the press that opened it cannot close it
    await settle();
    press($('.ctx-item'));
    expect($('.ctx-menu')).not.toBeNull();
    key($('.ctx-menu'), 'Escape');
    expect($('.ctx-menu')).not.toBeNull();
    press(document.body);
    expect($('.ctx-menu')).toBeNull();
  });
});
