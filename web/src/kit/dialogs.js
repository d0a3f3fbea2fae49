// The page's own dialogs and context menu, drawn into the document (the web view's alert,
// confirm and prompt are never used). Every caller text is escaped before it reaches markup.
import { escapeHtml } from './html.js';
import './dialogs.css';

// The page's one overlay maker: innerHtml in a box of class modalClass over a backdrop, appended
// to the body; a mouse press on the backdrop itself calls onBackdrop. Its caller removes it.
export function modalOverlay(doc, innerHtml, { modalClass = 'modal', onBackdrop }) {
  const overlay = doc.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = `<div class="${modalClass}">${innerHtml}</div>`;
  doc.body.appendChild(overlay);
  overlay.addEventListener('mousedown', (e) => {
    if (e.target === overlay) onBackdrop();
  });
  return overlay;
}

// The close of every open overlay of openModal, which Escape may call (closeTopModal).
const modalClosers = new WeakMap();

// An overlay closed by a mouse press on its backdrop, by its caller's buttons, or by Escape (a
// page's key listener calls closeTopModal), removed from the document when closed.
export function openModal(doc, innerHtml, { modalClass = 'modal' } = {}) {
  const overlay = modalOverlay(doc, innerHtml, { modalClass, onBackdrop: () => close() });
  const close = () => overlay.remove();
  modalClosers.set(overlay, close);
  return { overlay, close, $: (sel) => overlay.querySelector(sel) };
}

// Whether an overlay is open in doc.
export function anyModalOpen(doc) {
  return doc.querySelector('.modal-overlay') !== null;
}

// Closes the overlay on top when it is one of openModal's and says whether it did; a dialog of
// another kind handles its own Escape.
export function closeTopModal(doc) {
  const overlays = doc.querySelectorAll('.modal-overlay');
  const close = overlays.length === 0 ? undefined : modalClosers.get(overlays[overlays.length - 1]);
  if (!close) return false;
  close();
  return true;
}

// A dialog of the kit: resolves with what settle(value) is given, `dismissed` on a press on the
// backdrop; the overlay is removed first.
function dialog(innerHtml, modalClass, resolve, dismissed) {
  let settle = null;
  const overlay = modalOverlay(document, innerHtml, { modalClass, onBackdrop: () => settle(dismissed) });
  settle = settler(overlay, resolve);
  return { overlay, settle };
}

// Settles once: removes the overlay first, then resolves.
function settler(overlay, resolve) {
  let done = false;
  return (value) => {
    if (done) return;
    done = true;
    overlay.remove();
    resolve(value);
  };
}


export function promptDialog({ title, value = '', placeholder = '', okLabel = 'OK' }) {
  const markup =
    `<div class="modal-title">${escapeHtml(title)}</div>` +
    `<input class="modal-input" type="text" spellcheck="false">` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Annuler</button>` +
    `<button class="btn btn-primary" data-act="ok">${escapeHtml(okLabel)}</button>` +
    `</div>`;
  return new Promise((resolve) => {
    const { overlay, settle } = dialog(markup, 'modal', resolve, null);
    const input = overlay.querySelector('.modal-input');
    input.value = value;
    input.placeholder = placeholder;
    const confirm = () => {
      const text = input.value.trim();
      settle(text === '' ? null : text);
    };
    overlay.querySelector('[data-act="ok"]').addEventListener('click', confirm);
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => settle(null));
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        confirm();
      } else if (e.key === 'Escape') {
        e.preventDefault();
        settle(null);
      }
    });
    input.focus();
    input.select();
  });
}

export function confirmDialog({ title, message, okLabel = 'OK', danger = false }) {
  const msg =
    typeof message === 'string' && message !== ''
      ? `<div class="modal-msg">${escapeHtml(message)}</div>`
      : '';
  const okClass = danger ? 'btn btn-danger' : 'btn btn-primary';
  const markup =
    `<div class="modal-title">${escapeHtml(title)}</div>${msg}` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Annuler</button>` +
    `<button class="${okClass}" data-act="ok">${escapeHtml(okLabel)}</button>` +
    `</div>`;
  return new Promise((resolve) => {
    const { overlay, settle } = dialog(markup, 'modal', resolve, false);
    overlay.querySelector('[data-act="ok"]').addEventListener('click', () => settle(true));
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => settle(false));
  });
}

// A message the user only acknowledges, a failure above all: one OK button; resolves once closed.
export function messageDialog({ title, message }) {
  const markup =
    `<div class="modal-title">${escapeHtml(title)}</div>` +
    `<div class="modal-msg">${escapeHtml(String(message ?? ''))}</div>` +
    `<div class="modal-actions"><button class="btn btn-primary" data-act="ok">OK</button></div>`;
  return new Promise((resolve) => {
    const { overlay, settle } = dialog(markup, 'modal', resolve, undefined);
    const ok = overlay.querySelector('[data-act="ok"]');
    ok.addEventListener('click', () => settle(undefined));
    ok.focus();
  });
}

// What every save the user asked for shows when it fails: what was not saved, and why.
export const SAVE_FAILED_TITLE = "Échec de l'enregistrement";
export function saveFailedDialog(what, err) {
  return messageDialog({ title: SAVE_FAILED_TITLE, message: `${what} : ${String(err ?? '')}` });
}

export function pickDialog({ title, items }) {
  const rows = items
    .map((item, i) => {
      const sub =
        typeof item.sub === 'string' && item.sub !== ''
          ? `<div class="pick-sub">${escapeHtml(item.sub)}</div>`
          : '';
      return (
        `<div class="pick-item" data-i="${i}">` +
        `<div class="pick-label">${escapeHtml(item.label)}</div>${sub}</div>`
      );
    })
    .join('');
  const markup =
    `<div class="modal-title">${escapeHtml(title)}</div>` +
    `<div class="pick-list">${rows}</div>` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Fermer</button>` +
    `</div>`;
  return new Promise((resolve) => {
    const { overlay, settle } = dialog(markup, 'modal modal-list', resolve, null);
    overlay.querySelector('.pick-list').addEventListener('click', (e) => {
      const row = e.target.closest('.pick-item');
      if (!row) return;
      settle(items[Number(row.dataset.i)].value);
    });
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => settle(null));
  });
}

export function contextMenu(x, y, entries) {
  for (const old of document.querySelectorAll('.ctx-menu')) old.remove();
  const rows = entries
    .map((entry, i) => {
      if (entry.separator) return '<div class="ctx-sep"></div>';
      const cls = entry.danger ? 'ctx-item danger' : 'ctx-item';
      return `<div class="${cls}" data-i="${i}">${escapeHtml(entry.label ?? '')}</div>`;
    })
    .join('');
  const menu = document.createElement('div');
  menu.className = 'ctx-menu';
  menu.innerHTML = rows;
  document.body.appendChild(menu);
  menu.style.left = `${x}px`;
  menu.style.top = `${y}px`;
  const rect = menu.getBoundingClientRect();
  if (rect.right > window.innerWidth) {
    menu.style.left = `${window.innerWidth - rect.width - 6}px`;
  }
  if (rect.bottom > window.innerHeight) {
    menu.style.top = `${window.innerHeight - rect.height - 6}px`;
  }

  let outside = null;
  const close = () => {
    menu.remove();
    if (outside) document.removeEventListener('mousedown', outside);
  };
  menu.addEventListener('click', (e) => {
    const item = e.target.closest('.ctx-item');
    if (!item) return;
    close();
    const entry = entries[Number(item.dataset.i)];
    if (typeof entry.action === 'function') entry.action();
  });
  setTimeout(() => {
    if (!menu.isConnected) return;
    outside = (e) => {
      if (!menu.contains(e.target)) close();
    };
    document.addEventListener('mousedown', outside);
  }, 0);
}
