// The translation units scripts/tidy.sh checks, and the stamps of those that passed.
//   node tidy_units.mjs select <build> <root> <setup-key> <all:0|1>  prints the units to check
//   node tidy_units.mjs stamp <build> <setup-key> <file>...           stamps units that passed
// A stamp holds the key of the unit's compile command and of the checks' setup; the unit is
// clean while that key holds and neither it nor a file of this tree it includes (as its compiler
// dependency file names them) is newer than the stamp.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync, statSync, mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';

const [verb, build, ...rest] = process.argv.slice(2);
const db = JSON.parse(readFileSync(join(build, 'compile_commands.json'), 'utf8'));
const stamps = join(build, 'tidy-stamps');
mkdirSync(stamps, { recursive: true });

const commandOf = (entry) => entry.command ?? entry.arguments.join(' ');
const keyOf = (setupKey, entry) => createHash('md5').update(`${setupKey}\n${commandOf(entry)}`).digest('hex');
const stampOf = (file) => join(stamps, `${file.replaceAll('/', '_')}.ok`);
const mtime = (path) => {
  try { return statSync(path).mtimeMs; } catch { return Infinity; }
};

// The files a unit reads, from its object's dependency file ("obj.o: a.cpp b.hpp \ ...").
function dependencies(entry) {
  const object = commandOf(entry).match(/ -o (\S+) /)?.[1];
  if (!object) return null;
  try {
    const text = readFileSync(join(entry.directory, `${object}.d`), 'utf8');
    return text
      .slice(text.indexOf(':') + 1)
      .replaceAll('\\\n', ' ')
      .split(/\s+/)
      .filter(Boolean)
      .map((dep) => resolve(entry.directory, dep));
  } catch {
    return null;
  }
}

function clean(entry, root, setupKey) {
  const stamp = stampOf(entry.file);
  let key;
  try { key = readFileSync(stamp, 'utf8').trim(); } catch { return false; }
  if (key !== keyOf(setupKey, entry)) return false;
  const made = mtime(stamp);
  const deps = dependencies(entry);
  if (!deps) return false;
  return [entry.file, ...deps].every((dep) => !dep.startsWith(`${root}/`) || mtime(dep) <= made);
}

const byFile = new Map(db.map((entry) => [entry.file, entry]));
if (verb === 'select') {
  const [root, setupKey, all] = rest;
  const own = [...byFile.values()].filter((e) => e.file.startsWith(`${root}/src/`) || e.file.startsWith(`${root}/tools/`));
  const chosen = own.filter((e) => all === '1' || !clean(e, root, setupKey));
  process.stderr.write(`${own.length}\n`);
  for (const e of chosen) process.stdout.write(`${e.file}\n`);
} else if (verb === 'stamp') {
  const [setupKey, ...files] = rest;
  for (const file of files) {
    const entry = byFile.get(file);
    if (entry) writeFileSync(stampOf(file), `${keyOf(setupKey, entry)}\n`);
    else rmSync(stampOf(file), { force: true });
  }
} else {
  process.stderr.write('usage: tidy_units.mjs select|stamp ...\n');
  process.exit(2);
}
