// The whole report in a view that draws only the lines in sight: a report of tens of megabytes
// (a product of millions of records) opens at once and scrolls, where laying out its text would
// hold the page for seconds. The lines' starts come from the worker with the report.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

// Lines drawn above and below those in sight, so that a small scroll shows no gap.
const kOverscan = 20;
// Browsers cap an element's height (Chromium near 16.7 million pixels): taller reports scroll
// proportionally, and the arrow keys still move one line.
const kMaxHeight = 8000000;

// The view in `box` (an element that scrolls): show(bytes, starts) puts a report in it.
export class ReportView {
  constructor(box) {
    this.box = box;
    this.spacer = document.createElement('div');
    this.spacer.className = 'report-spacer';
    this.lines = document.createElement('pre');
    this.lines.className = 'report-lines';
    this.spacer.append(this.lines);
    box.replaceChildren(this.spacer);
    this.bytes = new Uint8Array();
    this.starts = new Uint32Array([0]);
    this.first = 0;
    this.lineHeight = 0;
    this.drawn = null;
    box.addEventListener('scroll', () => this.draw());
    box.addEventListener('keydown', (e) => this.key(e));
    new ResizeObserver(() => this.draw()).observe(box);
  }

  get count() {
    return this.starts.length - 1;
  }

  // The report's text from line `from` up to line `to`.
  text(from = 0, to = this.count) {
    return utf8.decode(this.bytes.subarray(this.starts[from], this.starts[to]));
  }

  show(bytes, starts) {
    this.bytes = bytes;
    this.starts = starts;
    this.drawn = null;
    this.box.scrollTop = 0;
    this.first = 0;
    this.draw();
  }

  measure() {
    if (this.lineHeight > 0) return true;
    const probe = document.createElement('span');
    probe.textContent = 'x\nx';
    this.lines.replaceChildren(probe);
    const height = probe.getBoundingClientRect().height / 2;
    if (height > 0) this.lineHeight = height;
    return this.lineHeight > 0;
  }

  // The room the scrollbar stands for, and how many lines fill the box.
  geometry() {
    const inView = Math.max(1, Math.ceil(this.box.clientHeight / this.lineHeight));
    const height = Math.min(this.count * this.lineHeight, kMaxHeight);
    const scaled = this.count * this.lineHeight > kMaxHeight;
    return { inView, height, scaled };
  }

  // The first line in sight for the box's scroll position.
  firstAt(top, { inView, height, scaled }) {
    if (!scaled) return Math.floor(top / this.lineHeight);
    const room = height - this.box.clientHeight;
    return room <= 0 ? 0 : Math.round((top / room) * Math.max(0, this.count - inView));
  }

  scrollFor(first, { inView, height, scaled }) {
    if (!scaled) return first * this.lineHeight;
    const lines = Math.max(1, this.count - inView);
    return (first / lines) * (height - this.box.clientHeight);
  }

  draw() {
    if (this.box.offsetParent === null || !this.measure()) return;
    const geometry = this.geometry();
    this.spacer.style.height = `${geometry.height}px`;
    const top = this.box.scrollTop;
    // A scroll the keys asked for keeps their line, which a rounded position may not give.
    if (this.keyed && Math.abs(this.keyed.top - top) < 1) this.first = this.keyed.first;
    else this.first = Math.min(Math.max(0, this.firstAt(top, geometry)), Math.max(0, this.count - 1));
    this.keyed = null;
    const from = Math.max(0, this.first - kOverscan);
    const to = Math.min(this.count, this.first + geometry.inView + kOverscan);
    const place = geometry.scaled ? top - (this.first - from) * this.lineHeight : from * this.lineHeight;
    this.lines.style.transform = `translateY(${Math.max(0, place)}px)`;
    const key = `${from}:${to}`;
    if (this.drawn === key) return;
    this.drawn = key;
    this.lines.textContent = this.text(from, to);
  }

  // Up, Down, Page Up, Page Down, Home and End move by lines, also where the scrollbar stands
  // for many lines a pixel.
  key(e) {
    if (this.lineHeight === 0) return;
    const geometry = this.geometry();
    const page = Math.max(1, geometry.inView - 1);
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page }[e.key];
    let first;
    if (step !== undefined) first = this.first + step;
    else if (e.key === 'Home') first = 0;
    else if (e.key === 'End') first = this.count;
    else return;
    e.preventDefault();
    first = Math.min(Math.max(0, first), Math.max(0, this.count - geometry.inView + 1));
    const top = this.scrollFor(first, geometry);
    this.box.scrollTop = top;
    this.keyed = { first, top: this.box.scrollTop };
    this.draw();
  }
}
