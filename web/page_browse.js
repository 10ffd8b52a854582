// A pack ZIP or folder opened as the pack: the browser of its art (a gallery of
// thumbnails with real names and credits, a filter, a piece full width
// with its record's comments, previous and next, #NAME naming a piece),
// and "Run the pack", which starts the viewer with the pack's files as the
// DOS folder. The pack's FILE_ID.DIZ (or first .NFO) stands above the cards. The catalogue and the pictures come from the module's own
// catalogue and drawing (page_gallery.cpp, the module gallery.js), so a
// piece looks here as ansi2png draws it.
// Everything from the pack goes onto the page as text, never as markup.
import { canvas } from './page_drawing.js';
import { user_limit } from './page_folder.js';
import { note } from './page_notes.js';

const browse = document.getElementById('browse');
const gallery = document.getElementById('gallery');
const cards_box = document.getElementById('cards');
const filter_box = document.getElementById('filter');
const pack_name = document.getElementById('pack-name');
const pack_notes = document.getElementById('pack-notes');
const pack_info = document.getElementById('pack-info');
const viewer = document.getElementById('piece');
const piece_canvas = document.getElementById('piece-canvas');
const piece_scroll = document.getElementById('piece-scroll');
const credits = document.getElementById('credits');
const thumb_width = 180;

// The open pack: { name, title, pieces, cards, module, path, folder, run }.
let pack = null;
let selected = 0;
let shown = -1;  // the piece viewed, -1: the gallery

// --- The module's catalogue ------------------------------------------------
// One instance; its exports may wait (the drawing's breaths), so they are
// called as asynchronous ones, one at a time.
let queue = Promise.resolve();
function serial(f) {
  const next = queue.then(f, f);
  queue = next.catch(() => {});
  return next;
}
function call(module, name, ret, types, args) {
  return serial(() => module.ccall(name, ret, types, args, { async: true }));
}

// gallery.js is fetched with the first pack opened: the programs' page
// never loads it.
let gallery_script = null;
function load_gallery_script() {
  if (!gallery_script) {
    gallery_script = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'gallery.js';
      script.onload = () => resolve();
      script.onerror = () => { gallery_script = null; reject(new Error('gallery.js could not be loaded')); };
      document.head.appendChild(script);
    });
  }
  return gallery_script;
}

async function gallery_instance() {
  await load_gallery_script();
  const wake_soon = (wake_up) => setTimeout(() => wake_up(), 0);
  return create_gallery_instance({
    thisProgram: 'GALLERY',
    pageHooks: {
      wait(word, timeout_us, wake_up) { wake_soon(wake_up); },
      wake() {},
      folder_space() { return { room: 0, whole: 0 }; },
      host_stderr() {},
    },
    preRun: [(module) => { module.FS.init(null, () => {}, () => {}); }],
  });
}

// The catalogue of `source` named `name`: a ZIP's bytes, or a folder's
// files (a Map of name to bytes). Null when it holds no art.
async function catalogue(source, name) {
  const module = await gallery_instance();
  const FS = module.FS;
  FS.mkdir('/packs');
  const path = '/packs/' + name.replace(/[\/\\]/g, '_');
  const folder = source instanceof Map;
  if (folder) {
    FS.mkdir(path);
    for (const [file, bytes] of source) FS.writeFile(path + '/' + file.replace(/[\/\\]/g, '_'), bytes);
  } else {
    FS.writeFile(path, source);
  }
  const found = JSON.parse(await call(module, 'page_gallery_open', 'string', ['string'], [path]));
  if (found.error || !found.pieces.length) {
    module._page_gallery_close();
    return null;
  }
  if (folder) found.folder = true;
  // Kept for "Run the pack": the members that are neither art nor music.
  return Object.assign(found, { module, name, path });
}

async function picture_png(index, whole) {
  const FS = pack.module.FS;
  const out = whole ? '/piece.png' : '/thumb.png';
  const got = JSON.parse(await call(pack.module, 'page_gallery_draw', 'string',
    ['number', 'string', 'string', 'number'], [index, whole ? out : '', whole ? '' : out, thumb_width]));
  if (got.error) return { error: got.error };
  const png = FS.readFile(out);
  FS.unlink(out);
  return { piece: got, png };
}

// The ZIP's files: its pieces and modules as the catalogue read them, and
// its other members, all within the page's bound on the user's files.
async function pack_files() {
  const FS = pack.module.FS;
  const dir = '/run';
  await call(pack.module, 'page_gallery_files', 'number', ['string', 'string', 'number'], [pack.path, dir, user_limit]);
  const out = new Map();
  for (const name of FS.readdir(dir)) if (name !== '.' && name !== '..') out.set(name, FS.readFile(dir + '/' + name));
  return out;
}

// --- Text ------------------------------------------------------------------
const by_line = (p) => [p.author, p.group].filter(Boolean).join(' / ');
function credit_text(p) {
  const parts = [];
  if (p.title) parts.push(p.title);
  if (by_line(p)) parts.push('by ' + by_line(p));
  if (p.date) parts.push(p.date);
  return parts.join(' \u2014 ');
}
function size_text(p) {
  const cells = p.width && p.height ? `${p.width}\u00d7${p.height}` : '';
  return [p.format, cells, p.blinks ? 'blinks' : ''].filter(Boolean).join(', ');
}
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
const hash_of = (name) => '#' + encodeURIComponent(name);

// --- The gallery -----------------------------------------------------------
function build_cards() {
  cards_box.replaceChildren();
  pack.cards = pack.pieces.map((p, i) => {
    const card = el('a', 'card');
    card.href = hash_of(p.name);
    card.dataset.index = i;
    const frame = el('div', 'thumb');
    const img = el('img');
    img.alt = '';
    img.width = thumb_width;
    frame.appendChild(img);
    card.append(frame, el('div', 'name', p.name), el('div', 'credit', credit_text(p)), el('div', 'size', size_text(p)));
    card.tabIndex = -1;
    cards_box.appendChild(card);
    return card;
  });
}

function update_card(i) {
  const p = pack.pieces[i], card = pack.cards[i];
  card.querySelector('.size').textContent = size_text(p);
}

// Thumbnails one after another, in the gallery's order.
async function draw_thumbnails(current) {
  for (let i = 0; i < pack.pieces.length; ++i) {
    if (pack !== current) return;
    const got = await picture_png(i, false);
    if (pack !== current) return;
    const img = pack.cards[i].querySelector('img');
    if (got.error) { img.alt = 'no picture: ' + got.error; continue; }
    Object.assign(pack.pieces[i], got.piece);
    img.src = URL.createObjectURL(new Blob([got.png], { type: 'image/png' }));
    update_card(i);
    if (shown === i) show_credits(pack.pieces[i]);
  }
  pack.thumbnails_done = true;
  browse.dataset.thumbnails = 'done';
}

function matches(p, words) {
  const hay = (p.name + ' ' + credit_text(p)).toLowerCase();
  return words.every((w) => hay.includes(w));
}
function apply_filter() {
  const words = filter_box.value.toLowerCase().split(/\s+/).filter(Boolean);
  pack.pieces.forEach((p, i) => { pack.cards[i].hidden = !matches(p, words); });
  const visible = visible_cards();
  if (visible.length && !visible.includes(selected)) select(visible[0]);
}
const visible_cards = () => pack.cards.map((c, i) => (c.hidden ? -1 : i)).filter((i) => i >= 0);

function select(i) {
  if (!pack || !pack.cards[i]) return;
  pack.cards[selected].classList.remove('selected');
  selected = i;
  const card = pack.cards[i];
  card.classList.add('selected');
  card.scrollIntoView({ block: 'nearest' });
}

// Cards a row, from where they lie.
function per_row() {
  const visible = visible_cards();
  if (visible.length < 2) return 1;
  const top = pack.cards[visible[0]].offsetTop;
  let n = 0;
  while (n < visible.length && pack.cards[visible[n]].offsetTop === top) ++n;
  return Math.max(1, n);
}

// --- A piece ---------------------------------------------------------------
function show_credits(p) {
  const c = credit_text(p);
  const text = c ? p.name + ' \u2014 ' + c : p.name;
  credits.textContent = text;
  document.title = text + ' \u2014 ' + pack.title;
  const d = document.getElementById('piece-credits');
  d.replaceChildren();
  const rows = [['Title', p.title], ['By', by_line(p)], ['Date', p.date], ['Format', size_text(p)],
    ['Size', p.size + ' bytes']];
  for (const [k, v] of rows) if (v) d.append(el('dt', '', k), el('dd', '', v));
  document.getElementById('piece-comments').textContent = (p.comments || []).join('\n');
}

async function show_piece(i) {
  if (!pack || i < 0 || i >= pack.pieces.length) return;
  shown = i;
  select(i);
  const p = pack.pieces[i];
  gallery.hidden = true;
  viewer.hidden = false;
  document.getElementById('piece-name').textContent = p.name;
  show_credits(p);
  if (location.hash !== hash_of(p.name)) history.replaceState(null, '', hash_of(p.name));
  piece_scroll.scrollTop = 0;
  viewer.dataset.drawn = '';
  const got = await picture_png(i, true);
  if (shown !== i || !pack) return;
  const why = document.getElementById('piece-why');
  why.textContent = got.error ? 'No picture: ' + got.error : (got.piece.note || '');
  if (got.error) { piece_canvas.width = 0; piece_canvas.height = 0; viewer.dataset.drawn = 'error'; return; }
  Object.assign(p, got.piece);
  show_credits(p);
  update_card(i);
  const bitmap = await createImageBitmap(new Blob([got.png], { type: 'image/png' }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  if (shown !== i) return;
  piece_canvas.width = bitmap.width;
  piece_canvas.height = bitmap.height;
  piece_canvas.getContext('2d').drawImage(bitmap, 0, 0);
  viewer.dataset.drawn = p.name;
}

function show_gallery() {
  shown = -1;
  viewer.hidden = true;
  gallery.hidden = false;
  credits.textContent = pack.title;
  document.title = pack.title + ' \u2014 VORTEQ';
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  if (pack.cards[selected]) pack.cards[selected].focus({ preventScroll: true });
}

function step(by) {
  const visible = visible_cards();
  const at = visible.indexOf(shown >= 0 ? shown : selected);
  const next = visible[Math.min(visible.length - 1, Math.max(0, at + by))];
  if (next === undefined) return;
  if (shown >= 0) {
    if (next !== shown) history.pushState(null, '', hash_of(pack.pieces[next].name));
    show_piece(next);
  } else {
    select(next);
  }
}

function open_from_hash() {
  if (!pack) return;
  const name = location.hash ? decodeURIComponent(location.hash.slice(1)) : '';
  const i = pack.pieces.findIndex((p) => p.name === name);
  if (i >= 0) show_piece(i);
  else show_gallery();
}

// --- Keys, clicks and taps -------------------------------------------------
function key(e) {
  if (!browsing()) return;
  e.stopImmediatePropagation();
  if (e.target === filter_box) {
    if (e.key === 'Escape') { filter_box.value = ''; apply_filter(); filter_box.blur(); e.preventDefault(); }
    else if (e.key === 'Enter' || e.key === 'ArrowDown') { filter_box.blur(); e.preventDefault(); }
    return;
  }
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const page = shown >= 0 ? piece_scroll.clientHeight * 0.9 : 0;
  const acts = shown >= 0 ? {
    ArrowLeft: () => step(-1), ArrowRight: () => step(1),
    ArrowUp: () => piece_scroll.scrollBy(0, -48), ArrowDown: () => piece_scroll.scrollBy(0, 48),
    PageUp: () => piece_scroll.scrollBy(0, -page), PageDown: () => piece_scroll.scrollBy(0, page),
    Home: () => { piece_scroll.scrollTop = 0; }, End: () => { piece_scroll.scrollTop = piece_scroll.scrollHeight; },
    Escape: () => show_gallery(), Backspace: () => show_gallery(),
  } : {
    ArrowLeft: () => step(-1), ArrowRight: () => step(1),
    ArrowUp: () => step(-per_row()), ArrowDown: () => step(per_row()),
    PageUp: () => step(-per_row() * 3), PageDown: () => step(per_row() * 3),
    Home: () => step(-pack.pieces.length), End: () => step(pack.pieces.length),
    Enter: () => { history.pushState(null, '', hash_of(pack.pieces[selected].name)); show_piece(selected); },
    Escape: () => { if (filter_box.value) { filter_box.value = ''; apply_filter(); } },
    '/': () => filter_box.focus(),
  };
  const act = acts[e.key];
  if (!act) return;
  e.preventDefault();
  act();
}
// Before the page's own keys (page_keys.js), which type into the programs.
window.addEventListener('keydown', key, true);
window.addEventListener('keyup', (e) => { if (browsing()) e.stopImmediatePropagation(); }, true);
window.addEventListener('hashchange', open_from_hash);
window.addEventListener('popstate', open_from_hash);
cards_box.addEventListener('click', (e) => {
  const card = e.target.closest('.card');
  if (!card) return;
  e.preventDefault();
  const i = Number(card.dataset.index);
  history.pushState(null, '', hash_of(pack.pieces[i].name));
  show_piece(i);
});
filter_box.addEventListener('input', () => apply_filter());
document.getElementById('piece-back').addEventListener('click', () => show_gallery());
document.getElementById('piece-prev').addEventListener('click', () => step(-1));
document.getElementById('piece-next').addEventListener('click', () => step(1));
for (const id of ['run-pack', 'run-pack-piece'])
  document.getElementById(id).addEventListener('click', () => run_pack());

const browsing = () => !browse.hidden;

// --- Opening and running ---------------------------------------------------
// Shows the catalogue of a ZIP's bytes, or of a folder's files (a Map of
// name to bytes), as the pack. `run(files)` starts the pack's viewer on a
// ZIP's files (a folder's caller has its own: null). False when there is no
// art (the caller then treats it as any file or folder).
async function open_pack(source, name, run) {
  const found = await catalogue(source, name);
  if (!found) return false;
  if (pack && pack.module) pack.module._page_gallery_close();
  pack = Object.assign(found, { run, thumbnails_done: false });
  selected = 0;
  shown = -1;
  browse.dataset.thumbnails = '';
  pack_name.textContent = pack.title;
  const left = [];
  if (pack.modules.length) left.push('Music: ' + pack.modules.join(', '));
  if (pack.others.length) left.push('Other files: ' + pack.others.join(', '));
  pack_notes.textContent = [...left, ...pack.notes].join('\n');
  pack_info.textContent = pack.info_text || '';
  pack_info.hidden = !pack.info_text;
  pack_info.title = pack.info_name || '';
  filter_box.value = '';
  build_cards();
  select(0);
  // The page's first note (sound at the first key) is the programs'; it
  // would also move the browser's buttons under a first click as it goes.
  note('');
  document.body.classList.add('browsing');
  browse.hidden = false;
  open_from_hash();
  draw_thumbnails(pack);
  return true;
}

async function run_pack() {
  if (!pack) return;
  const files = pack.folder ? null : await pack_files();
  browse.hidden = true;
  document.body.classList.remove('browsing');
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  canvas.focus();
  pack.run(files);
}

// A ?pack= name: a file beside the page, no folder, no scheme.
function pack_name_refused(name) {
  if (!name || name.includes('/') || name.includes('\\') || name.includes('..') || /^[a-z][a-z0-9+.-]*:/i.test(name))
    return `The pack "${name}" was refused: ?pack= names a ZIP beside the page (no folder, no "..", no scheme).`;
  return null;
}

async function open_pack_url(name, run) {
  const refused = pack_name_refused(name);
  if (refused) { note(refused); return false; }
  let bytes;
  try {
    const r = await fetch(encodeURIComponent(name));
    if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
    bytes = new Uint8Array(await r.arrayBuffer());
  } catch (e) {
    note(`The pack "${name}" could not be fetched: ${e.message || e}`);
    return false;
  }
  if (!(await open_pack(bytes, name, run))) {
    note(`"${name}" holds no art to show.`);
    return false;
  }
  return true;
}

export { open_pack, open_pack_url, pack_name_refused };
