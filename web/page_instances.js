// The instances of the one module (pack.js): each program starts in a
// fresh one; a waiting program gives the browser's thread back until its
// word changes or its time is up (the module's imports, page_library.js,
// call the hooks given here), and a child gets its parent's machine block.
import { draw, schedule_draw, take_shot } from './page_drawing.js';
import { programs, dos, files, fill_folder, read_folder, hand_to_parent, folder_ended, folder_room, pack_loaded } from './page_folder.js';
import { save_screenshot, toggle_full_screen } from './page_keys.js';
import { note } from './page_notes.js';
import { sound, wake_sound } from './page_sound.js';

const params = new URLSearchParams(location.search);
// PC_* parameters become the first program's environment (settings.cpp).
const settings = {};
for (const [k, v] of params) if (k.startsWith('PC_')) settings[k] = v;
const first_program = (params.get('program') || 'VIEWER.EXE').toUpperCase();
const first_args = params.getAll('arg');

// The instances, the running one last (a parent waits for its child).
const stack = [];
let waiters = [];
let end_resolve;
const ended = new Promise((resolve) => { end_resolve = resolve; });

const running = () => stack[stack.length - 1];
// The instance whose machine is the screen and the keyboard: the running
// one, or while a plain program (PKUNZIP, which has no machine) runs, the
// parent whose machine it leaves alone, as the one machine natively.
function machine_module() {
  for (let i = stack.length - 1; i >= 0; --i) if (stack[i]._page_machine()) return stack[i];
  return running();
}
// The host's standard error: the first program's (set when it starts).
let host_stderr_byte = () => {};

// --- Waits ------------------------------------------------------------------
// A zero wait (the virtual clock breathing) comes back through a message,
// which the browser does not hold back as it holds nested timers.
const channel = new MessageChannel();
const soon = [];
channel.port1.onmessage = () => { const f = soon.shift(); if (f) f(); };
function call_soon(f) { soon.push(f); channel.port2.postMessage(0); }

// Resumes a sleeping instance; a program that ends meanwhile ends its
// instance with Emscripten's ExitStatus, which stops here: that is its end.
function resume(wake_up, value) {
  try {
    wake_up(value);
  } catch (e) {
    if (!(e && e.name === 'ExitStatus')) throw e;
  }
  schedule_draw();
}

function release(w) {
  if (!waiters.includes(w)) return;
  waiters = waiters.filter((x) => x !== w);
  if (w.timer) clearTimeout(w.timer);
  resume(w.wake_up);
}

function hooks() {
  const h = {
    module: null,
    parent_block: null,
    // A child's output drawn by its parent as it comes (set by exec).
    live: null,
    wait(word, timeout_us, wake_up) {
      if (h.live) h.live(h.module);
      wake_sound(h.module);
      const w = { word, wake_up, timer: 0 };
      waiters.push(w);
      if (timeout_us === 0) call_soon(() => release(w));
      else if (timeout_us > 0) w.timer = setTimeout(() => release(w), timeout_us / 1000);
    },
    // From inside the module (a key put in the ring): the sleeper resumes
    // once the call that woke it has returned.
    wake(word) {
      for (const w of waiters) if (w.word === word) Promise.resolve().then(() => release(w));
    },
    machine_ready(block, size) {
      if (!h.parent_block) return false;
      h.module.HEAPU8.set(h.parent_block.subarray(0, size), block);
      return true;
    },
    shot_taken(name) { take_shot(h.module, name); },
    // The host's title (only the first program's is sent), and its keys' page actions.
    set_title(text) {
      document.title = text;
      window.dispatchEvent(new CustomEvent('pack-title', { detail: text }));
    },
    full_screen() { toggle_full_screen(); },
    screenshot() { save_screenshot(); },
    // The module's statfs: the folders' whole room and what is left of it.
    folder_space() { return folder_room(h.module.FS); },
    // A run-time error's line for the host: natively it goes down to
    // every child by PC_HOST_STDERR, never through the child's output.
    host_stderr(bytes) { for (const b of bytes) host_stderr_byte(b); },
    // The host program's last screen stays standing, as DOS left it.
    last_frame() {
      if (stack.length !== 1 || stack[0] !== h.module) return;
      h.module._page_frame_forget();
      draw(h.module);
    },
    // dos_exec: the child in a fresh instance, with this one's machine
    // block, folder and environment; back here when it ends.
    exec_output: new Uint8Array(0),
    exec(args, onto_console, wake_up) {
      const parent = h.module;
      wake_sound(parent);
      const name = args[0].split('/').pop().toUpperCase();
      if (!programs.includes(name)) {
        h.exec_output = new Uint8Array(0);
        call_soon(() => resume(wake_up, -1));
        return;
      }
      read_folder(parent.FS);
      const at = parent._page_machine();
      const block = parent.HEAPU8.slice(at, at + parent._page_machine_size());
      const live = onto_console ? { shown: 0, stopped: false } : null;
      start(args[0], args.slice(1), h.env, block, live && ((module, output) => draw_live(parent, module, output, live))).then((child) => {
        if (child.block) {
          parent.HEAPU8.set(child.block, parent._page_machine());
          // The block has none of what was drawn live: it is all drawn now.
          parent._page_child_output_forget();
          h.exec_output = child.output;
        } else {
          h.exec_output = child.output.subarray(live ? live.shown : 0);
        }
        hand_to_parent(parent.FS);
        parent._page_frame_forget();
        resume(wake_up, child.code);
      }, (e) => {
        console.error('page: the child failed: ' + e);
        h.exec_output = new Uint8Array(0);
        resume(wake_up, -1);
      });
    },
  };
  return h;
}

// A child's output so far, drawn by its sleeping parent (page_child_output,
// an export that never waits) as the native parent draws what it reads
// from the pipe while the child runs. Only for a child with no machine of
// its own (PKUNZIP): one with its own draws on its copy of the machine,
// which comes back whole at its end. A bell waits (the beep): from there
// on the rest is drawn when the child has ended, as it was.
function draw_live(parent, child, output, live) {
  if (live.stopped) return;
  if (child._page_machine()) { live.stopped = true; return; }
  const n = output.length - live.shown;
  if (n <= 0) return;
  const at = parent._malloc(n);
  parent.HEAPU8.set(output.slice(live.shown), at);
  const drawn = parent._page_child_output(at, n);
  parent._free(at);
  live.shown += drawn;
  if (drawn < n) live.stopped = true;
  schedule_draw();
}

// --- Programs ---------------------------------------------------------------
// Starts `path` (a program of the DOS folder) in a fresh instance with
// `env`; a child gets its parent's machine block. Resolves with its exit
// code, its output (a child's, as bytes) and its machine block.
// `live`, for a child whose output its parent draws: called with the
// instance and the output so far at each of its waits.
function start(path, args, env, parent_block, live) {
  return new Promise((resolve, reject) => {
    const h = hooks();
    h.parent_block = parent_block;
    h.env = env;
    const output = [];
    if (live) h.live = (module) => live(module, output);
    // The first program's output goes to the console a line at a time.
    let line = [];
    const to_console = (b) => {
      if (b === null || b === 10) { if (line.length) console.log(new TextDecoder().decode(new Uint8Array(line))); line = []; }
      else line.push(b);
    };
    const collect = parent_block ? (b) => { if (b !== null) output.push(b); } : to_console;
    // The host's own lines ("pc: ..." on standard error: the script used
    // up, a bad setting) show on the page as well.
    let err_line = [];
    const to_console_err = (b) => {
      if (b === null || b === 10) {
        const text = new TextDecoder().decode(new Uint8Array(err_line));
        err_line = [];
        if (text) { console.error(text); if (text.startsWith('pc: ')) note(text); }
      } else {
        err_line.push(b);
      }
    };
    if (!parent_block) host_stderr_byte = to_console_err;
    create_pack_instance({
      thisProgram: path,
      pageHooks: h,
      preRun: [(module) => {
        Object.assign(module.ENV, env);
        module.FS.init(null, collect, parent_block ? collect : to_console_err);
        module.FS.mkdir('/shots');
        fill_folder(module.FS);
      }],
      onExit: (code) => {
        const module = h.module;
        read_folder(module.FS);
        folder_ended(module.FS);
        // A plain program (PKUNZIP) never takes the machine: nothing to carry back.
        const at = module._page_machine();
        const block = at ? module.HEAPU8.slice(at, at + module._page_machine_size()) : null;
        stack.pop();
        resolve({ code, output: new Uint8Array(output), block });
      },
    }).then((module) => {
      h.module = module;
      stack.push(module);
      module._page_frame_forget();
      schedule_draw();
      try {
        module.callMain(args);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) reject(e);
      }
      // At its first wait: the machine is there, filled from the parent's.
      if (sound.running && stack.includes(module)) {
        module._page_sound_start();
        wake_sound(module);
      }
    }, reject);
  });
}

// --- Start --------------------------------------------------------------------
let loaded_resolve;
const loaded = new Promise((resolve) => { loaded_resolve = resolve; });
const first_env = Object.assign({ COMSPEC: dos + '/COMMAND.COM', PATH: dos }, settings);
// Whether the first program has started, and whether no program runs any
// more (the first has ended).
const life = { started: false, idle: false };

// `own`: a pack's files (a ZIP opened as the pack) as the DOS folder in
// place of the demo pack's; the programs stand beside them as ever.
async function run_first(own) {
  life.started = true;
  if (own) {
    for (const [name, bytes] of own) files.set(name, bytes);
  } else {
    const list = await (await fetch('dos/files.json')).json();
    for (const name of list) files.set(name, new Uint8Array(await (await fetch('dos/' + name)).arrayBuffer()));
  }
  const marker = new TextEncoder().encode('The pack\'s program, run by the page\'s module.\n');
  for (const name of programs) if (!files.has(name)) files.set(name, marker);
  pack_loaded();
  loaded_resolve();
  const { code } = await start(dos + '/' + first_program, first_args, first_env, null);
  life.idle = true;
  end_resolve(code);
}

// The page's end, with the first program's exit code (-1: it could not run).
function end(code) { end_resolve(code); }

export { settings, first_program, first_args, stack, ended, end, running, machine_module, start, loaded, first_env, life, run_first };
