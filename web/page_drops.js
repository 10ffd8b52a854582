// The user's files: dropped onto the page or opened with its buttons, into
// the DOS folder of the truth and of every live instance.
import { open_pack } from './page_browse.js';
import { canvas } from './page_drawing.js';
import { as_owner, dos, files, newest_folder, programs, user_limit } from './page_folder.js';
import { first_args, first_env, first_program, life, loaded, run_first, stack, start } from './page_instances.js';

// --- The user's files ---------------------------------------------------------
// Files dropped onto the page or opened with its buttons join the pack's
// files in the DOS folder under the names they have (the DOS layer gives
// long ones their 8.3 aliases, as it does on any host). A new drop takes
// the place of the last one. A folder gives its own files only: DOS sees
// no sub-folders. The running programs' folders get the files at once, so
// the next directory search finds them; when no program runs any more the
// first one starts again on the new folder. Everything stays in the page.
//
// Every instance on the stack keeps its own copy of the folder in the
// page's memory (the viewer and the PKUNZIP it runs: two, beside the
// page's own), so the user's files together are held to user_limit
// (page_folder.js), which what the programs write into the folders shares.
const files_message = document.getElementById('files-message');
let user_names = [];
// The pack's files a dropped file of the same DOS name stands in for.
const displaced = new Map();

const dos_upper = (name) => name.replace(/[a-z]/g, (c) => c.toUpperCase());
const megabytes = (n) => (n < 1048576 ? Math.ceil(n / 1024) + ' KB' : (n / 1048576).toFixed(n < 10485760 ? 1 : 0) + ' MB');

function say(lines) {
  files_message.textContent = lines.join('\n');
  const bar = files_message.parentElement;
  bar.classList.add('news');
  clearTimeout(say.timer);
  say.timer = setTimeout(() => bar.classList.remove('news'), 8000);
}

// `picked`: [{ name, file }] (the top level only); `from`: the folder's
// name for the message, or ''; `folders_left`: the sub-folders not taken;
// `one_folder`: the files are one folder's, dropped or opened alone.
async function take_user_files(picked, from, folders_left, one_folder) {
  // A ZIP alone, not from a folder, that holds art is opened as the pack:
  // its art browsed, then its files as the DOS folder ("Run the pack").
  if (picked.length === 1 && !from && !folders_left.length && /\.zip$/i.test(picked[0].name) &&
      picked[0].file.size <= user_limit) {
    const { name, file } = picked[0];
    let bytes = null;
    try { bytes = new Uint8Array(await file.arrayBuffer()); } catch (e) { /* said below as for any file */ }
    if (bytes && await open_pack(bytes, name, (own) => take_pack_files(name, own))) return;
  }
  // So is a folder alone whose catalogue holds art: "Run the pack" then
  // takes its files as a drop of the folder does.
  if (one_folder && picked.length && picked.reduce((n, p) => n + p.file.size, 0) <= user_limit) {
    const own = new Map();
    try {
      for (const { name, file } of picked) own.set(name, new Uint8Array(await file.arrayBuffer()));
    } catch (e) { own.clear(); /* said below as for any file */ }
    if (own.size && await open_pack(own, from.replace(/^"|"$/g, ''), () => take_folder_files(own, picked, from, folders_left))) return;
  }
  await loaded;
  const lines = [];
  const taken = new Map();
  let total = 0;
  picked.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const { name, file } of picked) {
    if (programs.includes(dos_upper(name))) {
      lines.push(`"${name}" was left out: it has the name of one of the pack's programs.`);
      continue;
    }
    if (total + file.size > user_limit) {
      lines.push(`"${name}" (${megabytes(file.size)}) is too large for the page and was left out: the files opened together may hold ` +
        `${megabytes(user_limit)} (every running program keeps its own copy of the DOS folder in the page's memory).`);
      continue;
    }
    try {
      taken.set(name, new Uint8Array(await file.arrayBuffer()));
      total += file.size;
    } catch (e) {
      lines.push(`"${name}" could not be read (${e && e.message ? e.message : e}) and was left out.`);
    }
  }
  if (folders_left.length)
    lines.push(`Left out: the sub-folder${folders_left.length > 1 ? 's' : ''} ${folders_left.map((f) => '"' + f + '"').join(', ')} (DOS sees the current folder only).`);
  try {
    put_user_files(taken);
  } catch (e) {
    lines.push('The files could not be put into the DOS folder: ' + (e && e.message ? e.message : e));
    say(lines);
    return;
  }
  const count = taken.size + (taken.size === 1 ? ' file' : ' files');
  const where = life.idle ? ' The viewer starts again on the new folder.' : ' A running program sees them at its next listing.';
  lines.unshift(`${count}${from ? ' from ' + from : ''} (${megabytes(total)}) ${taken.size === 1 ? 'is' : 'are'} now in the DOS folder beside the pack's.${taken.size ? where : ''}`);
  say(lines);
  if (life.idle && taken.size) {
    life.idle = false;
    // A person is at the page now: the script and the exit shot were the first run's.
    const env = Object.assign({}, first_env);
    delete env.PC_KEYS;
    delete env.PC_EXIT_SHOT;
    start(dos + '/' + first_program, first_args, env, null).then(() => { life.idle = true; },
      (e) => { console.error('page: ' + e); life.idle = true; });
  }
}

// "Run the pack" of a dropped ZIP: its files take the last drop's place in
// the DOS folder, as a drop of them would.
function take_pack_files(zip_name, own) {
  // Nothing runs yet (a ?pack= page still browsing): the viewer starts on them.
  if (!life.started) {
    return run_first(own).catch((e) => {
      console.error('page: ' + e);
      say(['The pack could not start: ' + e]);
    });
  }
  const picked = [...own].map(([name, bytes]) => ({ name, file: new File([bytes], name) }));
  return take_user_files(picked, '"' + zip_name + '"', []);
}

// "Run the pack" of a dropped folder: its files, as the folder's drop.
function take_folder_files(own, picked, from, folders_left) {
  if (!life.started) {
    return run_first(own).catch((e) => {
      console.error('page: ' + e);
      say(['The pack could not start: ' + e]);
    });
  }
  return take_user_files(picked, from, folders_left, false);
}

// The last drop's files go (the pack's files they stood in for come
// back) and the new ones come in: into the truth and, the same change,
// into every live instance's folder (a parent's too, which a child's end
// then brings up to date as ever).
function put_user_files(taken) {
  const gone = new Set(user_names);
  const back = new Map(displaced);
  displaced.clear();
  for (const name of taken.keys()) {
    for (const have of [...files.keys(), ...back.keys()]) {
      if (dos_upper(have) !== dos_upper(name)) continue;
      if (back.has(have)) { displaced.set(have, back.get(have)); back.delete(have); }
      else if (!gone.has(have)) displaced.set(have, files.get(have));
      gone.add(have);
    }
  }
  const change = (put, remove) => {
    for (const name of gone) if (!back.has(name)) remove(name);
    for (const [name, bytes] of back) put(name, bytes);
    for (const [name, bytes] of taken) put(name, bytes);
  };
  change((name, bytes) => files.set(name, bytes), (name) => files.delete(name));
  const folders = new Set(stack.map((m) => m.FS));
  if (newest_folder) folders.add(newest_folder);
  for (const FS of folders) {
    as_owner(FS, () => {
      // A file replaced is a new file: a view of the old one reads on as it was.
      const remove = (name) => { try { FS.unlink(dos + '/' + name); } catch (e) { /* not there */ } };
      change((name, bytes) => { remove(name); FS.writeFile(dos + '/' + name, bytes); }, remove);
    });
  }
  user_names = [...taken.keys()];
}

// A dropped folder's own files, and the names of its sub-folders.
function read_dropped_folder(entry) {
  return new Promise((resolve) => {
    const picked = [], folders = [], reader = entry.createReader(), waiting = [];
    const more = () => reader.readEntries((entries) => {
      if (!entries.length) { Promise.all(waiting).then(() => resolve({ picked, folders })); return; }
      for (const e of entries) {
        if (e.isDirectory) folders.push(entry.name + '/' + e.name);
        else if (e.isFile) waiting.push(new Promise((done) => e.file((file) => { picked.push({ name: file.name, file }); done(); }, () => done())));
      }
      more();
    }, () => resolve({ picked, folders }));
    more();
  });
}

async function files_dropped(data) {
  // The entries are to be had only while the drop's event lasts.
  const entries = [...data.items].filter((item) => item.kind === 'file')
    .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const plain = [...data.files];
  const picked = [], folders = [], names = [];
  const one_folder = plain.length === 1 && entries[0] && entries[0].isDirectory;
  for (let i = 0; i < plain.length; ++i) {
    const entry = entries[i];
    if (entry && entry.isDirectory) {
      const got = await read_dropped_folder(entry);
      picked.push(...got.picked);
      folders.push(...got.folders);
      names.push('"' + entry.name + '"');
    } else {
      picked.push({ name: plain[i].name, file: plain[i] });
    }
  }
  await take_user_files(picked, names.join(', '), folders, one_folder);
}

// The file inputs: a folder's files come with paths under its name.
function files_chosen(input) {
  const picked = [], folders = new Set();
  let top = '';
  for (const file of input.files) {
    const parts = (file.webkitRelativePath || file.name).split('/');
    top = parts.length > 1 ? parts[0] : top;
    if (parts.length <= 2) picked.push({ name: parts[parts.length - 1], file });
    else folders.add(parts.slice(0, 2).join('/'));
  }
  input.value = '';
  canvas.focus();
  return take_user_files(picked, top ? '"' + top + '"' : '', [...folders].sort(), input === folder_input && !!top);
}

const folder_input = document.getElementById('folder-input');
const files_input = document.getElementById('files-input');
folder_input.addEventListener('change', () => { files_chosen(folder_input); });
files_input.addEventListener('change', () => { files_chosen(files_input); });
for (const [button, input] of [['open-folder', folder_input], ['open-files', files_input]]) {
  const b = document.getElementById(button);
  // The keys stay the program's: a button never keeps the focus.
  b.addEventListener('mousedown', (e) => e.preventDefault());
  b.addEventListener('click', () => input.click());
}
const carries_files = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
window.addEventListener('dragover', (e) => {
  if (!carries_files(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', (e) => { if (!e.relatedTarget) document.body.classList.remove('dragging'); });
window.addEventListener('drop', (e) => {
  document.body.classList.remove('dragging');
  if (!carries_files(e)) return;
  e.preventDefault();
  files_dropped(e.dataTransfer).catch((err) => say(['The drop could not be read: ' + err]));
  canvas.focus();
});
