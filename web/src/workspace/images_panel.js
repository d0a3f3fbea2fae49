// The images panel of a workspace: the screenshots collected from the clipboard as a grid of
// thumbnails, newest first. A click hands a shot's path to the active agent; each shot can be
// deleted, or all cleared. It keeps no list of its own: every load replaces the grid.
import { ApiClient } from '../kit/core.js';
import { CORE_EVENTS, onCore } from '../kit/events.js';
import { escapeHtml } from '../kit/html.js';
import { confirmDialog } from '../kit/dialogs.js';
import './images_panel.css';

// A shot's modification time as a local date and time; nothing for 0.
export function shotTimeText(modified) {
  return modified ? new Date(modified).toLocaleString() : '';
}

function itemMarkup(shot) {
  const time = shotTimeText(shot.modified);
  const path = escapeHtml(shot.path);
  return (
    `<div class="images-item" data-path="${path}" title="${escapeHtml(`${shot.name} — ${time}`)}">` +
    `<img class="images-thumb" data-path="${path}" alt="${escapeHtml(shot.name)}">` +
    `<button class="images-del" data-del title="Supprimer cette image">✕</button>` +
    `<div class="images-time">${escapeHtml(time)}</div>` +
    `</div>`
  );
}

const emptyLine = (text) => `<div class="images-empty muted">${escapeHtml(text)}</div>`;

export function ImagesPanel(host, { onInsert } = {}) {
  host.innerHTML =
    `<div class="panel-head">` +
    `<span>Images</span>` +
    `<span id="images-count" class="images-count"></span>` +
    `<span class="ws-spacer"></span>` +
    `<button id="images-refresh" class="hbtn" title="Rafraîchir">⟳</button>` +
    `<button id="images-clear" class="hbtn images-clear-btn" title="Effacer toutes les captures">Effacer tout</button>` +
    `</div>` +
    `<div id="images-grid" class="images-grid"></div>`;
  // Every open project has its own panel with the same ids: look inside this host only.
  const count = host.querySelector('.images-count');
  const grid = host.querySelector('.images-grid');
  let observer = null;
  let disposed = false;

  // Thumbnails are asked for once each, when they come within 200 px of the visible grid.
  function onVisible(entries, watching) {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const img = entry.target;
      watching.unobserve(img);
      ApiClient.shotThumbnail(img.dataset.path).then(
        (url) => {
          img.src = url;
        },
        (err) => console.error('shotThumbnail', err),
      );
    }
  }

  function stopObserving() {
    if (observer) observer.disconnect();
    observer = null;
  }

  function render(list) {
    stopObserving();
    count.textContent = list.length ? String(list.length) : '';
    if (!list.length) {
      grid.innerHTML = emptyLine('Aucune capture.');
      return;
    }
    grid.innerHTML = list.map(itemMarkup).join('');
    observer = new IntersectionObserver(onVisible, { root: grid, rootMargin: '200px' });
    for (const img of grid.querySelectorAll('.images-thumb')) observer.observe(img);
  }

  function load() {
    return ApiClient.listShots().then(
      (list) => {
        if (!disposed) render(list);
      },
      (err) => {
        console.error('listShots', err);
        if (!disposed) grid.innerHTML = emptyLine(`Erreur : ${err}`);
      },
    );
  }

  grid.addEventListener('click', (ev) => {
    const item = ev.target.closest('.images-item');
    if (!item || !grid.contains(item)) return;
    if (ev.target.closest('[data-del]')) {
      ev.stopPropagation();
      ApiClient.deleteShot(item.dataset.path).then(
        () => load(),
        (err) => console.error('deleteShot', err),
      );
      return;
    }
    if (onInsert) onInsert(item.dataset.path);
  });

  host.querySelector('#images-refresh').addEventListener('click', () => load());

  host.querySelector('#images-clear').addEventListener('click', async () => {
    const confirmed = await confirmDialog({
      title: 'Tout effacer ?',
      message: 'Supprimer définitivement toutes les captures accumulées.',
      okLabel: 'Tout effacer',
      danger: true,
    });
    if (!confirmed) return;
    try {
      await ApiClient.clearShots();
    } catch (err) {
      console.error('clearShots', err);
    }
    await load();
  });

  // The core announces every shot saved, by the clipboard watcher or by a paste.
  const unlisten = onCore(CORE_EVENTS.shotsChanged, () => load());

  load();

  return {
    refresh: load,
    dispose() {
      disposed = true;
      stopObserving();
      unlisten();
    },
  };
}
