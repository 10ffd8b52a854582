// The running instance's screen on the canvas: the lines that changed, on
// requestAnimationFrame when a program has run or a blink phase turns; the
// key script's shots as the canvas shows them.
import { machine_module, running, settings } from './page_instances.js';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const shots = new Map();
const shown_since = performance.now();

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

export { canvas, shots, take_shot, draw, schedule_draw, canvas_against_whole };
