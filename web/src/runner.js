// The page's side of a worker (worker.js) that runs the WebAssembly programs: jobs in, their
// outcomes out, and a stop that ends the worker at once.

// A worker that runs one job at a time; stop() ends it, and the next job starts a new one.
// `program(name)` gives a promise of what worker.js takes as a program: each is compiled once
// and handed to a worker when a job first needs it.
export class Runner {
  constructor(program, maxPages) {
    this.program = program;
    this.maxPages = maxPages;
    this.worker = null;
    this.given = new Set();
    this.jobs = new Map();
    this.next = 1;
    this.stops = 0;
  }
  // `options` go to the program as worker.js reads them (relalg-sql's dialect).
  async job(program, bytes, name, options = {}) {
    const stops = this.stops;
    const compiled = await this.program(program);
    // A stop while the program was being fetched is meant for this job too.
    if (stops !== this.stops) return { cancelled: true };
    if (!this.worker) {
      this.worker = new Worker('worker.js', { type: 'module' });
      this.given = new Set();
      this.worker.onmessage = ({ data }) => {
        const settle = this.jobs.get(data.id);
        this.jobs.delete(data.id);
        if (settle) settle(data);
      };
      this.worker.onerror = (e) => {
        e.preventDefault();
        this.stop({ error: e.message || 'the worker failed' });
      };
    }
    if (!this.given.has(program)) {
      this.given.add(program);
      this.worker.postMessage({ programs: { [program]: compiled }, maxPages: this.maxPages });
    }
    const id = this.next++;
    return new Promise((resolve) => {
      this.jobs.set(id, resolve);
      this.worker.postMessage({ id, program, bytes, name, options });
    });
  }
  // Ends the worker; every job still waiting gets `outcome`.
  stop(outcome = { cancelled: true }) {
    this.stops++;
    if (this.worker) this.worker.terminate();
    this.worker = null;
    for (const settle of this.jobs.values()) settle(outcome);
    this.jobs.clear();
  }
  get busy() {
    return this.jobs.size > 0;
  }
}
