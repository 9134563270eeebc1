// The line between the input and the output: dragged, or moved by the arrow keys (Home and End
// to the ends), it shares the width between them, from 20 to 80 per cent for the input.
const kLeast = 20;
const kMost = 80;
const kStep = 5;

export function makeSplitter(splitter, panes) {
  const set = (share) => {
    const value = Math.round(Math.min(kMost, Math.max(kLeast, share)));
    panes.style.setProperty('--input-share', `${value}fr`);
    panes.style.setProperty('--output-share', `${100 - value}fr`);
    splitter.setAttribute('aria-valuenow', String(value));
  };
  const now = () => Number(splitter.getAttribute('aria-valuenow'));
  splitter.addEventListener('keydown', (e) => {
    const to = { ArrowLeft: now() - kStep, ArrowRight: now() + kStep, Home: kLeast, End: kMost }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    set(to);
  });
  splitter.addEventListener('pointerdown', (e) => {
    splitter.setPointerCapture(e.pointerId);
    const box = panes.getBoundingClientRect();
    const move = (m) => set((100 * (m.clientX - box.left)) / box.width);
    const stop = () => {
      splitter.removeEventListener('pointermove', move);
      splitter.removeEventListener('pointerup', stop);
    };
    splitter.addEventListener('pointermove', move);
    splitter.addEventListener('pointerup', stop);
  });
}
