// The page's note: one line over the screen.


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

export { note };
