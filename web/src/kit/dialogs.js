// The page's own dialogs and context menu, drawn into the document (the web view's alert,
// confirm and prompt are never used). Every caller text is escaped before it reaches markup.
import { escapeHtml } from './html.js';

// An overlay holding innerHtml in a box of class modalClass, appended to the body, closed by a
// mouse press on its backdrop, by its caller's buttons, or by Escape (a page's key listener calls
// the overlay's \`mcClose\`), removed from the document when closed.
export function openModal(doc, innerHtml, { modalClass = 'modal' } = {}) {
  const overlay = doc.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.innerHTML = `<div class="${modalClass}">${innerHtml}</div>`;
  doc.body.appendChild(overlay);
  const close = () => overlay.remove();
  overlay.mcClose = close;
  overlay.addEventListener('mousedown', (e) => {
    if (e.target === overlay) close();
  });
  return { overlay, close, $: (sel) => overlay.querySelector(sel) };
}

function mount(html) {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  const el = holder.firstElementChild;
  document.body.appendChild(el);
  return el;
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

function onBackdropPress(overlay, fn) {
  overlay.addEventListener('mousedown', (e) => {
    if (e.target === overlay) fn();
  });
}

export function promptDialog({ title, value = '', placeholder = '', okLabel = 'OK' }) {
  const markup =
    `<div class="modal-overlay"><div class="modal">` +
    `<div class="modal-title">${escapeHtml(title)}</div>` +
    `<input class="modal-input" type="text" spellcheck="false">` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Annuler</button>` +
    `<button class="btn btn-primary" data-act="ok">${escapeHtml(okLabel)}</button>` +
    `</div></div></div>`;
  return new Promise((resolve) => {
    const overlay = mount(markup);
    const settle = settler(overlay, resolve);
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
    onBackdropPress(overlay, () => settle(null));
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
    `<div class="modal-overlay"><div class="modal">` +
    `<div class="modal-title">${escapeHtml(title)}</div>${msg}` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Annuler</button>` +
    `<button class="${okClass}" data-act="ok">${escapeHtml(okLabel)}</button>` +
    `</div></div></div>`;
  return new Promise((resolve) => {
    const overlay = mount(markup);
    const settle = settler(overlay, resolve);
    overlay.querySelector('[data-act="ok"]').addEventListener('click', () => settle(true));
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => settle(false));
    onBackdropPress(overlay, () => settle(false));
  });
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
    `<div class="modal-overlay"><div class="modal modal-list">` +
    `<div class="modal-title">${escapeHtml(title)}</div>` +
    `<div class="pick-list">${rows}</div>` +
    `<div class="modal-actions">` +
    `<button class="btn btn-secondary" data-act="cancel">Fermer</button>` +
    `</div></div></div>`;
  return new Promise((resolve) => {
    const overlay = mount(markup);
    const settle = settler(overlay, resolve);
    overlay.querySelector('.pick-list').addEventListener('click', (e) => {
      const row = e.target.closest('.pick-item');
      if (!row) return;
      settle(items[Number(row.dataset.i)].value);
    });
    overlay.querySelector('[data-act="cancel"]').addEventListener('click', () => settle(null));
    onBackdropPress(overlay, () => settle(null));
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
  const menu = mount(`<div class="ctx-menu">${rows}</div>`);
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
