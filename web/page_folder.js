// The DOS folder's truth (`files`: 8.3 name -> bytes) and its sync with
// the instances' folders: every instance's /dos is filled from it and read
// back into it when the instance ends or starts a child.


// The pack's programs stand in the DOS folder under their 8.3 names, so
// the viewer's picker and the interpreter find them; the one module runs them.
const programs = ['VIEWER.EXE', 'LOGOINTR.EXE', 'STARINTR.EXE', 'FLYOVER.EXE', 'COMMAND.COM', 'PKUNZIP.EXE'];
const dos = '/dos';
const files = new Map();

// The user's files together may hold this much; every instance on the
// stack keeps its own copy of the folders (the viewer and the PKUNZIP it
// runs, beside the truth), so what a program writes into them shares it:
// an instance's folders hold at most the pack's own files and this.
const user_limit = 128 * 1024 * 1024;
// The pack's own files' bytes, as loaded.
let pack_bytes = 0;

// The folders carried from instance to instance: the DOS folder, and the
// scratch folders the programs make under /tmp (the viewer's for an
// archive's members, which PKUNZIP fills). `files` holds the DOS folder by
// name; `scratch` the rest by path, folders as null.
const scratch = new Map();
// The folder of the instance started last (it may not be running yet).
export let newest_folder = null;

// The page reads and writes the folders as their owner, whatever modes
// the programs gave their files meanwhile.
function as_owner(FS, f) {
  const saved = FS.ignorePermissions;
  FS.ignorePermissions = true;
  try { return f(); } finally { FS.ignorePermissions = saved; }
}

function walk(FS, dir, out) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir + '/' + name;
    const mode = FS.lstat(path).mode;
    if (FS.isDir(mode)) {
      out.set(path, null);
      walk(FS, path, out);
    } else if (FS.isFile(mode)) {
      out.set(path, FS.readFile(path));
    }
  }
  return out;
}

// The bytes of the regular files under `dir`.
function bytes_under(FS, dir) {
  let total = 0;
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir + '/' + name;
    const st = FS.lstat(path);
    if (FS.isDir(st.mode)) total += bytes_under(FS, path);
    else if (FS.isFile(st.mode)) total += st.size;
  }
  return total;
}

function pack_loaded() {
  pack_bytes = 0;
  for (const bytes of files.values()) pack_bytes += bytes.length;
}

// What the instance's folders may still take (the module's statfs says
// it): a tool that asks before it writes (PKUNZIP) refuses an extraction
// past it, so no member's bytes come into the page's memory for nothing.
function folder_room(FS) {
  const whole = pack_bytes + user_limit;
  return { whole, room: as_owner(FS, () => Math.max(0, whole - bytes_under(FS, dos) - bytes_under(FS, '/tmp'))) };
}

function same(a, b) { return a && b && a.length === b.length && a.every((x, i) => x === b[i]); }

// The truth into an instance's folders (all of it for a new one; what
// changed meanwhile for a parent that waited).
function write_folder(FS) { as_owner(FS, () => write_folder_now(FS)); }

function write_folder_now(FS) {
  const want = new Map(scratch);
  for (const [name, bytes] of files) want.set(dos + '/' + name, bytes);
  const have = new Map([...walk(FS, dos, new Map()), ...walk(FS, '/tmp', new Map())]);
  // The deepest first, so a folder is empty when it goes.
  for (const path of [...have.keys()].sort().reverse()) {
    if (want.has(path) && (want.get(path) === null) === (have.get(path) === null)) continue;
    if (have.get(path) === null) FS.rmdir(path); else FS.unlink(path);
    have.delete(path);
  }
  for (const path of [...want.keys()].sort()) {
    const bytes = want.get(path);
    if (bytes === null) {
      if (!have.has(path)) FS.mkdir(path);
      continue;
    }
    if (!same(have.get(path), bytes)) FS.writeFile(path, bytes);
    if (path.startsWith(dos + '/') && programs.includes(path.slice(dos.length + 1))) FS.chmod(path, 0o755);
  }
}

function fill_folder(FS) {
  newest_folder = FS;
  FS.mkdir(dos);
  write_folder(FS);
  FS.chdir(dos);
}

// A child's folders into its parent, which holds them from now on: the
// truth's copy of the scratch folders goes (it is read again from the
// parent before anyone else needs it), so what the viewer removes after a
// refused member leaves the page's memory with the parent's copy.
function hand_to_parent(FS) {
  write_folder(FS);
  scratch.clear();
}

// An instance has ended: its folders are nobody's to fill any more.
function folder_ended(FS) {
  if (newest_folder === FS) newest_folder = null;
}

// New, changed and deleted files of the instance's folders become the truth.
function read_folder(FS) { as_owner(FS, () => read_folder_now(FS)); }

function read_folder_now(FS) {
  files.clear();
  for (const [path, bytes] of walk(FS, dos, new Map())) if (bytes !== null && path.lastIndexOf('/') === dos.length) files.set(path.slice(dos.length + 1), bytes);
  scratch.clear();
  for (const [path, bytes] of walk(FS, '/tmp', new Map())) scratch.set(path, bytes);
}

export { programs, dos, files, user_limit, as_owner, write_folder, fill_folder, read_folder, hand_to_parent, folder_ended, folder_room, pack_loaded };
