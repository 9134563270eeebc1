// The page's side of a worker (worker.js) that runs the WebAssembly programs: jobs in, their
// outcomes out, and a stop that ends the worker at once.

// A worker that runs one job at a time; stop() ends it, and the next job starts a new one.
// `programs` is a promise of what worker.js takes as its programs.
export class Runner {
  constructor(programs, maxPages) {
    this.programs = programs;
    this.maxPages = maxPages;
    this.worker = null;
    this.jobs = new Map();
    this.next = 1;
  }
  async job(program, bytes, name) {
    if (!this.worker) {
      const ready = await this.programs;
      if (!this.worker) {
        this.worker = new Worker('worker.js', { type: 'module' });
        this.worker.postMessage({ programs: ready, maxPages: this.maxPages });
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
    }
    const id = this.next++;
    return new Promise((resolve) => {
      this.jobs.set(id, resolve);
      this.worker.postMessage({ id, program, bytes, name });
    });
  }
  // Ends the worker; every job still waiting gets `outcome`.
  stop(outcome = { cancelled: true }) {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    for (const settle of this.jobs.values()) settle(outcome);
    this.jobs.clear();
  }
  get busy() {
    return this.jobs.size > 0;
  }
}
