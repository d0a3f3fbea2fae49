// Path helpers of the page. Local and WSL paths are both Linux paths here: "/" is the only
// separator ("\" is an ordinary file-name character) and letter case is significant.

function stripTrailing(path) {
  let end = path.length;
  while (end > 0 && path[end - 1] === '/') end--;
  return path.slice(0, end);
}

// The last named segment of a path ("/a/b/" gives "b"); the whole path when it has none.
export function baseName(path) {
  const trimmed = stripTrailing(path);
  if (trimmed === '') return path;
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

export function sameProjectPath(a, b) {
  return stripTrailing(a) === stripTrailing(b);
}

export function sameTarget(a, b) {
  const ka = a?.kind ?? 'local';
  const kb = b?.kind ?? 'local';
  if (ka !== kb) return false;
  if (ka === 'wsl') return a.distro === b.distro;
  return true;
}

export function joinPath(folder, name) {
  return `${stripTrailing(folder)}/${name}`;
}

// The folder of a path: "" for "/x", the path itself when it holds no separator.
export function dirName(path) {
  const trimmed = stripTrailing(path);
  const cut = trimmed.lastIndexOf('/');
  if (cut < 0) return trimmed;
  return trimmed.slice(0, cut);
}

// The folder that holds a path, for display ("/home/me/proj" gives "/home/me").
export function parentDir(path) {
  const trimmed = stripTrailing(path);
  const cut = trimmed.lastIndexOf('/');
  if (cut > 0) return trimmed.slice(0, cut);
  return trimmed === '' ? path : trimmed;
}

// A path relative to root when it lies inside it; the path unchanged otherwise.
export function relativePath(root, path) {
  const base = stripTrailing(root);
  if (path === base) return '';
  if (!path.startsWith(`${base}/`)) return path;
  let rest = path.slice(base.length);
  while (rest.startsWith('/')) rest = rest.slice(1);
  return rest;
}

export function isMarkdownPath(path) {
  return /\.(md|markdown|mdx)$/i.test(path);
}

// Where a path lies once `from` has been renamed to `to`: `to` itself, or the same place under
// `to` for a path inside `from`; null for a path that the rename does not touch.
export function movedPath(path, from, to) {
  const base = stripTrailing(from);
  if (path === base) return to;
  if (base !== '' && path.startsWith(`${base}/`)) return `${stripTrailing(to)}${path.slice(base.length)}`;
  return null;
}
