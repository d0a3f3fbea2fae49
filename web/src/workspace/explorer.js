// The file explorer of one workspace: a folder tree that lists folders when first opened, the
// results of a name search below the root (search_walk.js), and the context-menu actions on entries. Folder
// lists and search results are virtual lists: only the rows in view (plus a margin) are in the
// document, so a folder of thousands of entries opens and scrolls at once. A refresh keeps the
// open folders, the selected row and the scroll position: every list shows its last listing
// until the new one arrives.
import { ApiClient, LOCAL_TARGET } from '../kit/core.js';
import { escapeHtml } from '../kit/html.js';
import { promptDialog, confirmDialog, contextMenu } from '../kit/dialogs.js';
import { joinPath, dirName, relativePath } from '../kit/paths.js';
import { NOISY_DIRS, SEARCH_CAP, searchNames } from './search_walk.js';
import { VirtualList, messageItem, MARGIN_PX, DEFAULT_ROW_PX } from './virtual_list.js';
import './explorer.css';

export const SEARCH_DELAY_MS = 180;

function stripTrailing(path) {
  return path.replace(/\/+$/, '');
}

function showError(err) {
  return confirmDialog({ title: 'Erreur', message: String(err ?? ''), okLabel: 'OK' });
}

function rowMarkup(entry, open) {
  const kind = entry.is_dir ? '' : ' tree-file';
  const twisty = entry.is_dir ? (open ? '▾' : '▸') : '';
  return (
    `<div class="tree-row${kind}" data-path="${escapeHtml(entry.path)}">` +
    `<span class="tree-tw">${twisty}</span><span class="tree-ico">${entry.is_dir ? '📁' : '📄'}</span>` +
    `<span class="tree-label">${escapeHtml(entry.name)}</span></div>`
  );
}

function resultMarkup(entry, root, needle) {
  const rel = relativePath(root, dirName(entry.path));
  const dir = rel ? `<span class="tree-result-dir muted">${escapeHtml(rel)}</span>` : '';
  return (
    `<div class="tree-row tree-result${entry.is_dir ? '' : ' tree-file'}" ` +
    `data-path="${escapeHtml(entry.path)}" title="${escapeHtml(entry.path)}">` +
    `<span class="tree-ico">${entry.is_dir ? '📁' : '📄'}</span>` +
    `<span class="tree-label">${highlighted(entry.name, needle)}</span>${dir}</div>`
  );
}

// Runs `fn` once the next frame is painted.
function afterFrame(fn) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(fn, 0));
  else setTimeout(fn, 0);
}

function emptyChildren() {
  const ul = document.createElement('ul');
  ul.className = 'tree-children';
  ul.hidden = true;
  return ul;
}

function highlighted(name, needle) {
  const at = name.toLowerCase().indexOf(needle);
  if (at < 0 || needle === '') return escapeHtml(name);
  return (
    escapeHtml(name.slice(0, at)) +
    `<mark>${escapeHtml(name.slice(at, at + needle.length))}</mark>` +
    escapeHtml(name.slice(at + needle.length))
  );
}

// `onRenamed` (from, to) and `onTrashed` (path) tell the host of a rename or a trash done here.
export function FileExplorer(
  host,
  { root, target = LOCAL_TARGET, onOpenFile = () => {}, onRenamed = () => {}, onTrashed = () => {} },
) {
  const tgt = target ?? LOCAL_TARGET;
  const expanded = new Set();
  let currentFolder = root;
  let generation = 0;
  let searchTimer = null;
  // The selected row, by path: it stays selected when its row leaves the view or is rebuilt.
  let activePath = null;
  // Row element -> its item (a tree entry or a search result).
  const rowItem = new WeakMap();
  const metrics = { rowHeight: DEFAULT_ROW_PX, measured: false };

  host.innerHTML =
    '<div class="tree-search"><input type="search" class="tree-search-input" ' +
    'placeholder="Rechercher des fichiers…" spellcheck="false"></div>' +
    '<ul class="tree-root"></ul><ul class="tree-root tree-results" hidden></ul>';
  const searchInput = host.querySelector('.tree-search-input');
  const treeList = host.querySelector('.tree-root:not(.tree-results)');
  const resultsList = host.querySelector('.tree-results');
  const results = new VirtualList(resultsList);
  // A folder's list: its path, its virtual list, the latest load (an older listing that answers
  // late is dropped) and whether it shows a listing.
  const folderList = (path, element) => ({ path, list: new VirtualList(element), load: null, listed: false });
  const tree = folderList(root, treeList);

  // Puts the rows of the shown list that meet the view into the document, once the current
  // task's changes are made. A list just filled first gets the rows in view alone, and the rows
  // of the margin around them once that frame is painted: the user waits for the first ones.
  let paintQueued = false;
  let marginLater = false;
  function paint({ inViewFirst = false } = {}) {
    if (inViewFirst) marginLater = true;
    if (paintQueued) return;
    paintQueued = true;
    queueMicrotask(() => {
      paintQueued = false;
      if (!marginLater) {
        paintNow();
        return;
      }
      marginLater = false;
      paintNow(0);
      afterFrame(() => paintNow());
    });
  }

  // Where a list of the host starts in the host's scrolled content (below the search field).
  function listOffset(element) {
    // (No offset parent: not laid out, nothing to measure.)
    const parent = element.offsetParent;
    if (parent === host || parent === null || parent === undefined) return element.offsetTop;
    return element.getBoundingClientRect().top - host.getBoundingClientRect().top - host.clientTop + host.scrollTop;
  }

  function paintNow(margin = MARGIN_PX) {
    const list = resultsList.hidden ? tree.list : results;
    for (let pass = 0; pass < 3; pass++) {
      // The view in the list's own coordinates; a host that is hidden or not laid out yet is
      // given a screenful, so that it shows rows the moment it appears.
      const viewTop = host.scrollTop - listOffset(list.element);
      const viewHeight = host.clientHeight || window.innerHeight;
      const changed = list.render(viewTop - margin, viewTop + viewHeight + margin, metrics);
      if (!metrics.measured) {
        const h = list.element.querySelector('.tree-row')?.offsetHeight ?? 0;
        if (h > 0) {
          metrics.measured = true;
          if (h !== metrics.rowHeight) {
            metrics.rowHeight = h;
            changed.push(null);
          }
        }
      }
      if (changed.length === 0) return;
    }
  }

  // One entry of a folder list; thousands are made at once when a big folder opens, so their
  // methods are shared.
  class TreeItem {
    constructor(entry) {
      this.entry = entry;
      this.el = null;
      this.open = false;
      this.children = null; // the folder's list, once it was opened
      this.measure = false;
    }

    height(m) {
      return m.rowHeight + (this.open && this.children ? this.children.list.height(m) : 0);
    }

    get nested() {
      return this.open && this.children ? { list: this.children.list, offset: metrics.rowHeight } : null;
    }

    build() {
      const { entry } = this;
      const li = document.createElement('li');
      li.className = NOISY_DIRS.has(entry.name) && entry.is_dir ? 'tree-item tree-noisy' : 'tree-item';
      li.innerHTML = rowMarkup(entry, this.open);
      const row = li.firstElementChild;
      if (entry.path === activePath) row.classList.add('active');
      rowItem.set(row, this);
      if (entry.is_dir) {
        const children = this.children ? this.children.list.element : emptyChildren();
        children.hidden = !this.open;
        li.append(children);
      }
      return li;
    }
  }

  function resultItem(entry, needle) {
    return {
      entry,
      el: null,
      nested: null,
      measure: false,
      result: true,
      height: (m) => m.rowHeight,
      build() {
        const li = document.createElement('li');
        li.className = 'tree-item';
        li.innerHTML = resultMarkup(entry, root, needle);
        rowItem.set(li.firstElementChild, this);
        return li;
      },
    };
  }

  function showMessage(list, className, text) {
    list.setItems([messageItem(className, text)]);
    paint();
  }

  async function loadInto(folder) {
    const load = {};
    folder.load = load;
    // A list that shows a listing keeps it while it is listed anew (a refresh): nothing moves.
    if (!folder.listed) showMessage(folder.list, 'tree-loading muted', '…');
    let entries;
    try {
      entries = await ApiClient.readDir(folder.path, tgt);
    } catch (err) {
      if (folder.load !== load) return;
      folder.listed = false;
      showMessage(folder.list, 'tree-error', String(err ?? ''));
      return;
    }
    if (folder.load !== load) return; // a newer load of this list took over
    fill(folder, entries);
  }

  // Shows a listing; the folders of the expanded set open at once. A folder that was open
  // before keeps its list, which shows its last listing while it is listed anew.
  function fill(folder, entries) {
    const openBefore = new Map();
    for (const item of folder.list.items) {
      if (item.open && item.children) openBefore.set(item.entry.path, item.children);
    }
    const items = entries.map((entry) => new TreeItem(entry));
    folder.list.setItems(items);
    folder.listed = true;
    for (const item of items) {
      if (!item.entry.is_dir || !expanded.has(item.entry.path)) continue;
      const kept = openBefore.get(item.entry.path);
      if (kept) {
        item.children = kept;
        item.open = true;
        loadInto(kept);
      } else {
        openFolder(item);
      }
    }
    paint({ inViewFirst: true });
  }

  function openFolder(item) {
    const { entry } = item;
    if (!item.children) {
      const element = document.createElement('ul');
      element.className = 'tree-children';
      item.children = folderList(entry.path, element);
      item.el?.querySelector(':scope > .tree-children').replaceWith(element);
      loadInto(item.children);
    }
    item.open = true;
    expanded.add(entry.path);
    if (item.el) {
      item.el.querySelector(':scope > .tree-row .tree-tw').textContent = '▾';
      item.children.list.element.hidden = false;
    }
    paint();
  }

  function closeFolder(item) {
    item.open = false;
    expanded.delete(item.entry.path);
    if (item.el) {
      item.el.querySelector(':scope > .tree-row .tree-tw').textContent = '▸';
      item.el.querySelector(':scope > .tree-children').hidden = true;
    }
    paint();
  }

  function setActiveRow(row, path) {
    for (const r of host.querySelectorAll('.tree-row.active')) r.classList.remove('active');
    row.classList.add('active');
    activePath = path;
  }

  function refresh() {
    return loadInto(tree);
  }

  function showTree() {
    results.clear();
    resultsList.hidden = true;
    treeList.hidden = false;
    paint();
  }

  function cancelPending() {
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = null;
  }

  async function createIn(folder, kind) {
    const isFile = kind === 'file';
    const name = await promptDialog({
      title: isFile ? 'Nouveau fichier' : 'Nouveau dossier',
      placeholder: isFile ? 'nom.ext' : 'nom',
      okLabel: 'Créer',
    });
    if (!name) return;
    const path = joinPath(folder, name);
    try {
      if (isFile) await ApiClient.createFile(path, tgt);
      else await ApiClient.createDir(path, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    expanded.add(folder);
    refresh();
    // A new file is made to be written: it opens in the editor.
    if (isFile) onOpenFile(path);
  }

  async function rename(entry) {
    const name = await promptDialog({ title: 'Renommer', value: entry.name, okLabel: 'Renommer' });
    if (!name || name === entry.name) return;
    const renamed = joinPath(dirName(entry.path), name);
    try {
      await ApiClient.renamePath(entry.path, renamed, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    onRenamed(entry.path, renamed);
    refresh();
  }

  async function remove(entry) {
    const ok = await confirmDialog({
      title: `Supprimer « ${entry.name} » ?`,
      message: "L'élément sera envoyé à la corbeille.",
      okLabel: 'Supprimer',
      danger: true,
    });
    if (!ok) return;
    try {
      await ApiClient.trashPath(entry.path, tgt);
    } catch (err) {
      await showError(err);
      return;
    }
    expanded.delete(entry.path);
    onTrashed(entry.path);
    refresh();
  }

  function guarded(call) {
    return () => call().catch(showError);
  }

  function pathEntries(entry) {
    return [
      { label: "Révéler dans l'explorateur", action: guarded(() => ApiClient.revealInExplorer(entry.path)) },
      { label: 'Copier le chemin', action: guarded(() => ApiClient.clipboardSetText(entry.path)) },
      {
        label: 'Copier le chemin relatif',
        action: guarded(() => ApiClient.clipboardSetText(relativePath(root, entry.path))),
      },
    ];
  }

  function menuFor(entry, inResults) {
    if (inResults) return pathEntries(entry);
    const common = [
      { label: 'Renommer', action: () => rename(entry) },
      { label: 'Supprimer', danger: true, action: () => remove(entry) },
      { separator: true },
      ...pathEntries(entry),
    ];
    if (!entry.is_dir) return common;
    return [
      { label: 'Nouveau fichier', action: () => createIn(entry.path, 'file') },
      { label: 'Nouveau dossier', action: () => createIn(entry.path, 'dir') },
      ...common,
    ];
  }

  function revealInTree(path) {
    const rootKey = stripTrailing(root);
    let p = stripTrailing(path);
    for (let added = 0; added < 100; added++) {
      if (p === rootKey) break;
      expanded.add(p);
      const up = dirName(p);
      if (up === p) break;
      p = up;
    }
    searchInput.value = '';
    cancelPending();
    generation += 1;
    showTree();
    refresh();
  }

  async function runSearch(text) {
    generation += 1;
    const g = generation;
    const needle = text.toLowerCase();
    treeList.hidden = true;
    resultsList.hidden = false;
    showMessage(results, 'tree-loading muted', 'Recherche…');
    const found = await searchNames(root, needle, (p) => ApiClient.readDir(p, tgt), () => generation === g);
    if (found === null) return;
    if (found.length === 0) {
      showMessage(results, 'tree-empty muted', 'Aucun résultat');
      return;
    }
    const items = found.map((entry) => resultItem(entry, needle));
    if (found.length >= SEARCH_CAP) {
      items.unshift(messageItem('tree-cap muted', `Premiers ${found.length} résultats (affinez la recherche)`));
    }
    results.setItems(items);
    paint();
  }

  searchInput.addEventListener('input', () => {
    const text = searchInput.value.trim();
    cancelPending();
    if (text === '') {
      generation += 1;
      showTree();
      return;
    }
    searchTimer = setTimeout(() => {
      searchTimer = null;
      runSearch(text);
    }, SEARCH_DELAY_MS);
  });
  searchInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    searchInput.value = '';
    cancelPending();
    generation += 1;
    showTree();
  });

  host.addEventListener('click', (e) => {
    const row = e.target.closest('.tree-row');
    if (!row || !host.contains(row)) return;
    const item = rowItem.get(row);
    if (!item) return;
    const { entry } = item;
    if (item.result) {
      if (entry.is_dir) revealInTree(entry.path);
      else {
        currentFolder = dirName(entry.path);
        onOpenFile(entry.path);
      }
      return;
    }
    setActiveRow(row, entry.path);
    if (entry.is_dir) {
      currentFolder = entry.path;
      if (item.open) closeFolder(item);
      else openFolder(item);
    } else {
      currentFolder = dirName(entry.path);
      onOpenFile(entry.path);
    }
  });
  host.addEventListener('contextmenu', (e) => {
    const row = e.target.closest('.tree-row');
    const item = row && rowItem.get(row);
    if (!item) return;
    e.preventDefault();
    contextMenu(e.clientX, e.clientY, menuFor(item.entry, Boolean(item.result)));
  });
  // Scrolling and resizing bring other rows into view (a hidden pane that appears, too).
  host.addEventListener('scroll', () => paintNow(), { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => paintNow()).observe(host);

  refresh();

  return {
    refresh,
    newFile: () => createIn(currentFolder, 'file'),
    newFolder: () => createIn(currentFolder, 'dir'),
    get currentFolder() {
      return currentFolder;
    },
  };
}
