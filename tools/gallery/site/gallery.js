// The gallery's filter: every card whose text holds each word typed stays.
// The pieces themselves need no script (they are sections shown by :target).
'use strict';
(function () {
  const input = document.querySelector('.filter');
  const cards = Array.from(document.querySelectorAll('.card'));
  const none = document.querySelector('.none');
  function filter() {
    const words = input.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    for (const card of cards) {
      const text = card.dataset.q;
      const keep = words.every((w) => text.includes(w));
      card.hidden = !keep;
      if (keep) shown++;
    }
    none.hidden = shown !== 0;
  }
  input.addEventListener('input', filter);
  if (input.value) filter();
  // A piece opened from the gallery starts at its top.
  window.addEventListener('hashchange', () => { if (location.hash) window.scrollTo(0, 0); });
})();
