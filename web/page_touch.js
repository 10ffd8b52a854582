// A page without a keyboard, and the lines beside the screen: the keys the
// pack's menus need as a row of buttons (shown on touch screens, and to
// anyone who taps), a tap on the screen as Enter and a swipe as the arrows,
// the title's credits under the screen, and at the end how to start again.
import { canvas } from './page_drawing.js';
import { ended } from './page_instances.js';
import { press_alt_code, press_named, press_text } from './page_keys.js';
import { start_sound } from './page_sound.js';

const row = document.getElementById('touch-keys');
const credits = document.getElementById('credits');

function show_keys() { if (row) row.hidden = false; }
if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) show_keys();

if (row) {
  // A button types its key and leaves the focus on the screen, so a
  // keyboard typed on afterwards still reaches the program.
  row.addEventListener('pointerdown', (e) => { if (e.target.closest('button')) e.preventDefault(); });
  row.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    start_sound();
    if (b.dataset.text) press_text(b.dataset.text);
    else if (b.dataset.key) press_named(b.dataset.key);
    else if (b.dataset.altCode) press_alt_code(Number(b.dataset.altCode));
    canvas.focus();
  });
}

// Touches on the screen: a tap is Enter (any key goes on at the pack's
// pauses); a swipe up or down is the arrow, one for each 40 pixels, so a
// list scrolls under the finger.
const swipe_step = 40;
let touch = null;
canvas.addEventListener('pointerdown', (e) => {
  if (e.pointerType !== 'touch') return;
  show_keys();
  touch = { id: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
});
canvas.addEventListener('pointermove', (e) => {
  if (!touch || e.pointerId !== touch.id) return;
  const dy = e.clientY - touch.y;
  if (Math.abs(dy) >= swipe_step) {
    press_named(dy < 0 ? 'Down' : 'Up');
    touch.y += Math.sign(dy) * swipe_step;
    touch.moved = true;
  } else if (Math.abs(e.clientX - touch.x) > 10) {
    touch.moved = true;
  }
});
canvas.addEventListener('pointerup', (e) => {
  if (!touch || e.pointerId !== touch.id) return;
  if (!touch.moved) press_named('Enter');
  touch = null;
});
canvas.addEventListener('pointercancel', () => { touch = null; });

// The host's title under the screen: the program, or the credits of the
// file viewed ("VORTEQ — Title by Author / Group").
function show_title(text) { if (credits && !credits.dataset.ended) credits.textContent = text; }
window.addEventListener('pack-title', (e) => show_title(e.detail));

// At the end the screen stays as the program left it; the line says how to
// start again (R, or the button), as a DOS prompt would wait for a command.
ended.then(() => {
  if (!credits) return;
  credits.dataset.ended = '1';
  credits.textContent = 'The pack has ended. ';
  const again = document.createElement('button');
  again.type = 'button';
  again.id = 'start-again';
  again.textContent = 'Start it again (R)';
  again.addEventListener('click', () => location.reload());
  credits.appendChild(again);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'r' || e.key === 'R') location.reload();
  });
});
