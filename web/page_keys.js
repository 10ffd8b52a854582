// The keys: KeyboardEvent.code to the key script's names, Ctrl/Alt with a
// main-block key, typed characters; all of it through the host's key table
// in the module, which calls back for full screen and the screenshot.
import { canvas } from './page_drawing.js';
import { machine_module } from './page_instances.js';
import { note } from './page_notes.js';
import { start_sound } from './page_sound.js';

const named = {
  Enter: 'Enter', NumpadEnter: 'Enter', Escape: 'Esc', Tab: 'Tab', Backspace: 'Backspace',
  ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Home: 'Home', End: 'End',
  PageUp: 'PgUp', PageDown: 'PgDn', Insert: 'Ins', Delete: 'Del',
};
for (let i = 1; i <= 12; ++i) named['F' + i] = 'F' + i;

// A key by the key script's name ('Enter', 'Up', 'F1', ...).
function press_named(name, mods = 0, repeat = false) {
  const module = machine_module();
  if (!module) return;
  const bytes = new TextEncoder().encode(name + '\0');
  const at = module._malloc(bytes.length);
  module.HEAPU8.set(bytes, at);
  module._page_key_named(at, mods, repeat ? 1 : 0);
  module._free(at);
}

// A typed character, as the keyboard types it.
function press_text(text) {
  const module = machine_module();
  if (module) for (const c of text) module._page_key_text(c.codePointAt(0));
}

// Alt held while the digits of `code` go in on the keypad, then let go:
// the host's compose rule types it, as a PC keyboard does.
function press_alt_code(code) {
  const module = machine_module();
  if (!module) return;
  module._page_alt_down();
  for (const d of String(code)) module._page_key_keypad(Number(d), 4);
  module._page_alt_up();
}

function type_key(e) {
  const module = machine_module();
  if (!module) return;
  const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0);
  if (named[e.code]) {
    press_named(named[e.code], mods, e.repeat);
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

export { toggle_full_screen, save_screenshot, press_named, press_text, press_alt_code };
