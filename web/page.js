// The page's side of the machine, in one file a concern (each an ES module
// of the static folder, no bundler): the instances of the one module
// (page_instances.js), the DOS folder's sync (page_folder.js), drawing
// (page_drawing.js), keys (page_keys.js), sound (page_sound.js), the user's
// files (page_drops.js), the note (page_notes.js), the touch keys and the
// lines beside the screen (page_touch.js) and the browser of a pack's art
// (page_browse.js). This one starts the
// first program; window.pack is the interface tests drive.
import { canvas, canvas_against_whole, shots } from './page_drawing.js';
import { open_pack_url } from './page_browse.js';
import './page_drops.js';
import { files } from './page_folder.js';
import { end, ended, run_first, running, start } from './page_instances.js';
import './page_keys.js';
import './page_touch.js';
import { note } from './page_notes.js';
import { sound, sound_peak } from './page_sound.js';

// The module moves memory with bulk-memory instructions: a browser
// without them could not compile it. A module of one function that does
// a memory.copy, validated.
function has_bulk_memory() {
  const module = [0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0, 5, 3, 1, 0, 1,
    10, 14, 1, 12, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0xfc, 0x0a, 0, 0, 0x0b];
  try { return WebAssembly.validate(new Uint8Array(module)); } catch (e) { return false; }
}

// What stops the page before anything runs; null when nothing does.
function missing() {
  if (typeof WebAssembly !== 'object' || typeof create_pack_instance !== 'function')
    return 'This page needs WebAssembly, which this browser does not have or has turned off.';
  if (!has_bulk_memory())
    return 'This page needs WebAssembly with bulk memory (browsers since 2021), which this browser does not have.';
  return null;
}

window.pack = { files, shots, ended, start, running, sound: sound_peak, snaps: [], canvas_against_whole };
canvas.focus();
const stop = missing();
if (stop) {
  note(stop);
  end(-1);
} else {
  if (!(window.AudioContext || window.webkitAudioContext)) {
    sound.none = true;
    note('No sound: this browser has no Web Audio; the pack runs silently.', 8000);
  } else {
    note('Sound starts at your first key, click or tap. Drop your own art onto the page to view it.');
  }
  const first = (own) => run_first(own).catch((e) => {
    console.error('page: ' + e + '\n' + (e && e.stack));
    note('The pack could not start: ' + e);
    end(-1);
  });
  // ?pack=NAME.ZIP: the ZIP beside the page opened as the pack, its art
  // browsed first; "Run the pack" starts the viewer on its files.
  const pack_param = new URLSearchParams(location.search).get('pack');
  if (pack_param === null) first();
  else open_pack_url(pack_param, (own) => first(own)).then((opened) => { if (!opened) first(); });
}
