// The page's side of the machine: starts the programs of the one module
// (pack.js), each in a fresh instance, gives a waiting program the
// browser's thread back until its word changes or its time is up, draws
// the running instance's screen on the canvas and types keys into it. The
// DOS folder's truth is `files` (8.3 name -> bytes): every instance's
// folder /dos is filled from it and read back into it when the instance
// ends or starts a child. window.pack is the interface tests drive.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  // PC_* parameters become the first program's environment (settings.cpp).
  const settings = {};
  for (const [k, v] of params) if (k.startsWith('PC_')) settings[k] = v;
  const first_program = (params.get('program') || 'VIEWER.EXE').toUpperCase();
  const first_args = params.getAll('arg');
  // The pack's programs stand in the DOS folder under their 8.3 names, so
  // the viewer's picker and the interpreter find them; the one module runs them.
  const programs = ['VIEWER.EXE', 'LOGOINTR.EXE', 'STARINTR.EXE', 'FLYOVER.EXE', 'COMMAND.COM', 'PKUNZIP.EXE'];
  const dos = '/dos';

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const files = new Map();
  const shots = new Map();
  const shown_since = performance.now();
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
      set_title(text) { document.title = text; },
      full_screen() { toggle_full_screen(); },
      screenshot() { save_screenshot(); },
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
          write_folder(parent.FS);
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

  // --- The DOS folder ---------------------------------------------------------
  // The folders carried from instance to instance: the DOS folder, and the
  // scratch folders the programs make under /tmp (the viewer's for an
  // archive's members, which PKUNZIP fills). `files` holds the DOS folder by
  // name; `scratch` the rest by path, folders as null.
  const scratch = new Map();
  // The folder of the instance started last (it may not be running yet).
  let newest_folder = null;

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

  // New, changed and deleted files of the instance's folders become the truth.
  function read_folder(FS) { as_owner(FS, () => read_folder_now(FS)); }

  function read_folder_now(FS) {
    files.clear();
    for (const [path, bytes] of walk(FS, dos, new Map())) if (bytes !== null && path.lastIndexOf('/') === dos.length) files.set(path.slice(dos.length + 1), bytes);
    scratch.clear();
    for (const [path, bytes] of walk(FS, '/tmp', new Map())) scratch.set(path, bytes);
  }

  // --- Shots ------------------------------------------------------------------
  function take_shot(module, name) {
    const FS = module.FS;
    const dir = settings.PC_SHOTS || '/shots';
    const read = (ext) => { try { return FS.readFile(dir + '/' + name + ext); } catch (e) { return null; } };
    // The canvas as it shows this very screen, in the shot's blink phases.
    module._page_frame_forget();
    draw(module, module._page_frame_as_shot());
    module._page_frame_forget();
    shots.set(name, { png: read('.png'), txt: read('.txt'), bin: read('.bin'), canvas: canvas.toDataURL('image/png') });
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

  // --- Drawing ------------------------------------------------------------------
  const lines_drawn = { partly: 0 };
  function draw(module, frame) {
    const pixels = frame !== undefined ? frame : module._page_frame(performance.now() - shown_since);
    if (!pixels) return false;
    const w = module._page_frame_width(), h = module._page_frame_height();
    const resized = canvas.width !== w || canvas.height !== h;
    if (resized) { canvas.width = w; canvas.height = h; }
    // A view of the module's memory, no copy: putImageData copies out the
    // lines that changed (a new canvas size clears the canvas: all of them).
    const image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, pixels, w * h * 4), w, h);
    const lines = module._page_frame_lines() >> 2, spans = module._page_frame_line_spans();
    if (resized) context.putImageData(image, 0, 0);
    else for (let i = 0; i < spans; ++i) {
      const first = module.HEAP32[lines + 2 * i], end = module.HEAP32[lines + 2 * i + 1];
      context.putImageData(image, 0, 0, 0, first, w, end - first);
      if (end - first < h) ++lines_drawn.partly;
    }
    return true;
  }

  // A frame is drawn when a program has run (it may have changed the
  // screen) and when a blink phase turns; two turns in a row that change
  // nothing mean nothing blinks, and the page sleeps until a program runs.
  let draw_pending = false;
  let blink_timer = 0;
  let quiet_turns = 0;
  function schedule_draw(at_blink) {
    if (!at_blink) quiet_turns = 0;
    if (draw_pending) return;
    draw_pending = true;
    requestAnimationFrame(() => {
      draw_pending = false;
      const module = machine_module();
      if (!module) return;
      if (draw(module)) quiet_turns = 0; else if (at_blink === true) ++quiet_turns;
      clearTimeout(blink_timer);
      if (quiet_turns < 2) blink_timer = setTimeout(() => schedule_draw(true), next_blink_ms());
    });
  }

  // Until the next turn of the text's or the cursor's blink (frontend.cpp's
  // VGA rates: 16 and 8 retraces of 70 a second).
  function next_blink_ms() {
    const retrace_ms = 1000 / 70, phase_ms = 8 * retrace_ms;
    const shown = performance.now() - shown_since;
    return Math.max(1, Math.ceil((Math.floor(shown / phase_ms) + 1) * phase_ms - shown) + 1);
  }

  // --- Keys ---------------------------------------------------------------------
  const named = {
    Enter: 'Enter', NumpadEnter: 'Enter', Escape: 'Esc', Tab: 'Tab', Backspace: 'Backspace',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
    PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
  };
  for (let i = 1; i <= 12; ++i) named['F' + i] = 'F' + i;

  function type_key(e) {
    const module = machine_module();
    if (!module) return;
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    if (named[e.code]) {
      const name = named[e.code];
      const bytes = new TextEncoder().encode(name + '\0');
      const at = module._malloc(bytes.length);
      module.HEAPU8.set(bytes, at);
      module._page_key_named(at, mods, e.repeat ? 1 : 0);
      module._free(at);
    } else if ((e.ctrlKey || e.altKey) && e.key.length === 1) {
      const c = /^Key[A-Z]$/.test(e.code) ? e.code.slice(3).toLowerCase()
        : /^Digit[0-9]$/.test(e.code) ? e.code.slice(5) : e.key.toLowerCase();
      module._page_key_main_block(c.charCodeAt(0), mods);
    } else if ([...e.key].length === 1) {
      module._page_key_text(e.key.codePointAt(0));
    } else {
      return;
    }
    e.preventDefault();
  }

  // Keys that type nothing by themselves.
  const modifier_keys = ['Shift', 'Control', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock'];

  // Every key goes to the host's key table (host_keys.h) in the module,
  // which keeps its own keys (Alt+Enter, Ctrl+F5, Alt+F12, Alt with keypad
  // digits) from the programs and calls the page back for full screen and
  // the screenshot.
  function key_down(e) {
    start_sound();
    const module = machine_module();
    if (e.key === 'Alt' || e.code === 'AltLeft' || e.code === 'AltRight') {
      if (!e.repeat && module) module._page_alt_down();
      e.preventDefault();
      return;
    }
    if (modifier_keys.includes(e.key)) { e.preventDefault(); return; }
    const digit = /^Numpad([0-9])$/.exec(e.code);
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
    if (digit && module && module._page_key_keypad(Number(digit[1]), mods)) { e.preventDefault(); return; }
    type_key(e);
  }

  function key_up(e) {
    if (e.key !== 'Alt') return;
    e.preventDefault();  // and no menu bar for the Alt alone
    const module = machine_module();
    if (module) module._page_alt_up();
  }

  window.addEventListener('keydown', key_down);
  window.addEventListener('keyup', key_up);
  window.addEventListener('pointerdown', () => { start_sound(); canvas.focus(); });

  // --- Full screen and screenshots ----------------------------------------------
  function toggle_full_screen() {
    const page = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (page.requestFullscreen) page.requestFullscreen().catch((e) => note('Full screen: ' + e.message, 3000));
  }

  // Ctrl+F5: the canvas as shown, as a PNG download; snap0000.png on, as
  // the window names its files.
  let snaps = 0;
  function save_screenshot() {
    const name = 'snap' + String(snaps++ % 10000).padStart(4, '0') + '.png';
    canvas.toBlob((blob) => {
      if (!blob) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    }, 'image/png');
    window.pack.snaps.push(name);
  }

  const full_button = document.getElementById('full');
  if (full_button) full_button.addEventListener('click', (e) => { e.stopPropagation(); toggle_full_screen(); canvas.focus(); });
  let pointing_timer = 0;
  window.addEventListener('pointermove', () => {
    document.body.classList.add('pointing');
    clearTimeout(pointing_timer);
    pointing_timer = setTimeout(() => document.body.classList.remove('pointing'), 2000);
  });

  // --- Notes on the page ----------------------------------------------------------
  // One line over the screen: what the page cannot do, what it waits for.
  const note_box = document.getElementById('note');
  let note_timer = 0;
  function note(text, for_ms) {
    if (!note_box) return;
    clearTimeout(note_timer);
    note_box.textContent = text;
    note_box.hidden = !text;
    if (text && for_ms) note_timer = setTimeout(() => { note_box.hidden = true; }, for_ms);
  }

  // --- Sound ------------------------------------------------------------------------
  // Web Audio, from the first key or click on (browsers start audio only
  // after a gesture). A ScriptProcessorNode pulls the samples on this
  // thread, straight from the instances, as the native device's callback
  // pulls them from audio.cpp: each instance replays its own speaker log and
  // mixes its own music, so the viewer's music goes on while it sleeps in a
  // child's run (the pull is an export that never waits, which Asyncify
  // allows while the instance is asleep). An AudioWorklet runs on the audio
  // thread and could reach the module only through messages (shared memory
  // needs cross-origin isolation headers, which a plain static folder does
  // not get), so this thread would have to render ahead on timers anyway.
  //
  // The audio rests while every instance on the stack has nothing to play
  // (page_sound_quiet: no song, nothing queued for the music, the speaker off
  // and its log replayed): the context is suspended, so neither the
  // browser's audio nor these pulls cost anything. A program's sound changes
  // only while it runs, and every run ends at a wait or a child's start, so
  // there the instance is asked again, and a context resumed; its first pull
  // starts at the first speaker change not heard yet, so a beep keeps its
  // start, and the music's changes keep their machine times.
  const sound = { running: false, none: false, context: null, node: null, peak: 0, frames: 0,
    resting: false, quiet_pulls: 0, rests: 0, woken_at: 0, wake_ms: -1 };
  const sound_frames = 2048;  // 46 ms at 44100 Hz

  function start_sound() {
    if (sound.running || sound.none) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    try {
      if (!Context) throw new Error('no Web Audio');
      sound.context = new Context({ sampleRate: 44100 });
      sound.node = sound.context.createScriptProcessor(sound_frames, 0, 1);
    } catch (e) {
      sound.none = true;
      note('No sound: this browser has no Web Audio; the pack runs silently.', 8000);
      return;
    }
    sound.node.onaudioprocess = (e) => fill_sound(e.outputBuffer.getChannelData(0));
    sound.node.connect(sound.context.destination);
    sound.context.resume().catch(() => {});
    sound.running = true;
    for (const module of stack) module._page_sound_start();
    note('');
  }

  // Quiet at the end of this many pulls in a row: the buffers still on their
  // way to the speakers hold only silence, so resting cuts nothing short.
  const quiet_pulls_to_rest = 3;

  function rest_sound() {
    sound.resting = true;
    ++sound.rests;
    sound.context.suspend().catch(() => {});
  }

  function wake_sound(module) {
    if (!sound.resting || !module || module._page_sound_quiet()) return;
    sound.resting = false;
    sound.quiet_pulls = 0;
    sound.woken_at = performance.now();
    sound.context.resume().catch(() => {});
  }

  function fill_sound(out) {
    if (sound.woken_at) {
      sound.wake_ms = performance.now() - sound.woken_at;
      sound.woken_at = 0;
    }
    out.fill(0);
    for (const module of stack) {
      const at = module._page_sound_samples(out.length);
      const samples = new Int16Array(module.HEAPU8.buffer, at, out.length);
      for (let i = 0; i < out.length; ++i) out[i] += samples[i] / 32768;
    }
    let peak = sound.peak;
    for (let i = 0; i < out.length; ++i) {
      const v = out[i] > 1 ? (out[i] = 1) : out[i] < -1 ? (out[i] = -1) : out[i];
      if (v > peak) peak = v; else if (-v > peak) peak = -v;
    }
    sound.peak = peak;
    sound.frames += out.length;
    if (!stack.every((module) => module._page_sound_quiet())) sound.quiet_pulls = 0;
    else if (++sound.quiet_pulls >= quiet_pulls_to_rest && !sound.resting) rest_sound();
  }

  // For tests: the loudest sample handed to Web Audio since the last call,
  // the context's state, how often it rested, and how long the last wake
  // took from resume() to the first pull.
  function sound_peak() {
    const p = sound.peak;
    sound.peak = 0;
    return { running: sound.running, none: sound.none, peak: p, frames: sound.frames,
      state: sound.context ? sound.context.state : 'none', resting: sound.resting, rests: sound.rests,
      wake_ms: sound.wake_ms };
  }

  // --- Start --------------------------------------------------------------------
  let loaded_resolve;
  const loaded = new Promise((resolve) => { loaded_resolve = resolve; });
  const first_env = Object.assign({ COMSPEC: dos + '/COMMAND.COM', PATH: dos }, settings);
  let idle = false;

  async function run_first() {
    const list = await (await fetch('dos/files.json')).json();
    for (const name of list) files.set(name, new Uint8Array(await (await fetch('dos/' + name)).arrayBuffer()));
    const marker = new TextEncoder().encode('The pack\'s program, run by the page\'s module.\n');
    for (const name of programs) if (!files.has(name)) files.set(name, marker);
    loaded_resolve();
    const { code } = await start(dos + '/' + first_program, first_args, first_env, null);
    idle = true;
    end_resolve(code);
  }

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
  // page's own), so the user's files together are held to user_limit.
  const user_limit = 128 * 1024 * 1024;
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
  // name for the message, or ''; `folders_left`: the sub-folders not taken.
  async function take_user_files(picked, from, folders_left) {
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
    const where = idle ? ' The viewer starts again on the new folder.' : ' A running program sees them at its next listing.';
    lines.unshift(`${count}${from ? ' from ' + from : ''} (${megabytes(total)}) ${taken.size === 1 ? 'is' : 'are'} now in the DOS folder beside the pack's.${taken.size ? where : ''}`);
    say(lines);
    if (idle && taken.size) {
      idle = false;
      // A person is at the page now: the script and the exit shot were the first run's.
      const env = Object.assign({}, first_env);
      delete env.PC_KEYS;
      delete env.PC_EXIT_SHOT;
      start(dos + '/' + first_program, first_args, env, null).then(() => { idle = true; },
        (e) => { console.error('page: ' + e); idle = true; });
    }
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
    await take_user_files(picked, names.join(', '), folders);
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
    return take_user_files(picked, top ? '"' + top + '"' : '', [...folders].sort());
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

  // For the tests: the canvas as the frames drawn so far left it, against
  // the same moment drawn whole; the count of pixels that differ, and of
  // the draws that put only some lines.
  function canvas_against_whole() {
    const module = running();
    if (!module) return null;
    const t = performance.now() - shown_since;
    const pixels = () => context.getImageData(0, 0, canvas.width, canvas.height).data;
    draw(module, module._page_frame(t));
    const kept = pixels();
    module._page_frame_forget();
    draw(module, module._page_frame(t));
    const whole = pixels();
    let differ = 0;
    for (let i = 0; i < whole.length; ++i) if (kept[i] !== whole[i]) ++differ;
    return { differ, partly: lines_drawn.partly };
  }

  // The module moves memory with bulk-memory instructions: a browser
  // without them could not compile it. A module of one function that does
  // a memory.copy, validated.
  function has_bulk_memory() {
    const module = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0, 5, 3, 1, 0, 1,
      10, 14, 1, 12, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0xfc, 0x0a, 0, 0, 0x0b];
    try { return WebAssembly.validate(new Uint8Array(module)); } catch (e) { return false; }
  }

  window.pack = { files, shots, ended, start, running, sound: sound_peak, snaps: [], canvas_against_whole };
  canvas.focus();
  if (typeof WebAssembly !== 'object' || typeof create_pack_instance !== 'function') {
    note('This page needs WebAssembly, which this browser does not have or has turned off.');
    end_resolve(-1);
    return;
  }
  if (!has_bulk_memory()) {
    note('This page needs WebAssembly with bulk memory (browsers since 2021), which this browser does not have.');
    end_resolve(-1);
    return;
  }
  if (!(window.AudioContext || window.webkitAudioContext)) {
    sound.none = true;
    note('No sound: this browser has no Web Audio; the pack runs silently.', 8000);
  } else {
    note('Sound starts at your first key or click. Drop your own art onto the page to view it.');
  }
  run_first().catch((e) => {
    console.error('page: ' + e + '\n' + (e && e.stack));
    note('The pack could not start: ' + e);
    end_resolve(-1);
  });
})();
