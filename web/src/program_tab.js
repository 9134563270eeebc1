// A tab that shows what one more program makes of the last run's input (the Steps tab:
// relalg-explain, steps_tab.js; the SQL tab: relalg-sql, sql_tab.js). Its work starts when the tab shows, in Run's worker
// after the run, with a Cancel of its own; Run stays Run meanwhile, and a new run takes its
// place. Each outcome is kept with the run's result under a key (the SQL's dialect), so that
// showing the tab again shows it at once.
//
// The tab's elements are named after its id: tab-ID, panel-ID (whose data-state tells tests
// where it stands: none, waiting, working, cancelled, failed, or what `show` sets), ID-note,
// ID-elapsed, ID-start and ID-cancel.
//
// `plan` says what the tab runs and shows:
//   program          the program's name
//   texts            {waiting, none, working(key), cancelled, failed}: what the note says
//   key()            the key of the outcome wanted now ('' when there is one kind)
//   options(key)     what the worker hands the program (worker.js reads them)
//   outcome(out)     the outcome to keep of a finished job, or null when it failed
//   show(outcome, of, key, tab)  draws it (and calls tab.note with the state to show)
//   clear()          takes the tab's own drawing away
export class ProgramTab {
  // `host` is the page: {runner, running(), input(of), trapText(program, trap), timed(shown),
  // untimed(job), seconds(ms), cancelled(tab)}, and whatever a tab's own drawing needs of it
  // (editor(), download(bytes, what)); `cancelled` hears that this tab stopped the worker, so
  // that the others' work stops with it.
  constructor(host, id, plan) {
    this.host = host;
    this.id = id;
    this.plan = plan;
    this.job = null;
    this.of = null;
    const $ = (suffix) => document.getElementById(suffix);
    this.panel = $(`panel-${id}`);
    this.noteText = $(`${id}-note`);
    this.elapsed = $(`${id}-elapsed`);
    this.startButton = $(`${id}-start`);
    this.cancelButton = $(`${id}-cancel`);
    this.startButton.addEventListener('click', () => {
      if (this.of) this.kept(this.of).cancelled = false;
      this.work();
    });
    this.cancelButton.addEventListener('click', () => {
      this.cancel();
      this.startButton.focus();
    });
  }

  get shown() {
    return !this.panel.hidden;
  }

  // What this tab keeps with a result: its outcomes by key, and whether its work was cancelled.
  kept(of) {
    of.tabs ??= {};
    of.tabs[this.id] ??= { outcomes: new Map(), cancelled: false };
    return of.tabs[this.id];
  }

  // The tab without an outcome: `state` for tests, `text` for people, and a button that starts
  // the work when `offer` is true.
  note(state, text, offer = false) {
    this.panel.dataset.state = state;
    this.noteText.textContent = text;
    this.startButton.hidden = !offer;
    this.cancelButton.hidden = state !== 'working';
    this.plan.clear();
  }

  // A new result (or none: null): its outcomes are worked out when the tab shows.
  reset(of) {
    this.of = of;
    if (of) this.note('waiting', this.plan.texts.waiting);
    else this.note('none', this.plan.texts.none);
  }

  // Shows the outcome for the key wanted now, working it out first when needed.
  async work() {
    const of = this.of;
    if (!of || this.host.running() || this.job) return;
    const key = this.plan.key();
    const kept = this.kept(of);
    if (kept.outcomes.has(key)) {
      this.plan.show(kept.outcomes.get(key), of, key, this);
      return;
    }
    const mine = this.host.timed(this.elapsed);
    this.job = mine;
    this.note('working', this.plan.texts.working(key));
    const { program } = this.plan;
    let out;
    try {
      out = await this.host.runner.job(program, this.host.input(of), of.name, this.plan.options(key));
    } catch (e) {
      out = { error: String(e && e.message ? e.message : e) };
    }
    if (this.job !== mine) return;  // cancelled
    this.host.untimed(mine);
    this.job = null;
    if (out.cancelled) return;
    const outcome = out.trap || out.error ? null : this.plan.outcome(out);
    if (out.trap) {
      this.host.runner.stop();  // its memory may be spent
      this.note('failed', this.host.trapText(program, out.trap), true);
    } else if (outcome === null) {
      const why = out.error ?? new TextDecoder().decode(out.stderr ?? new Uint8Array()).split('\n')[0];
      this.note('failed', `${this.plan.texts.failed}${why ? `: ${why}` : '.'}`, true);
    } else {
      kept.outcomes.set(key, outcome);
      this.plan.show(outcome, of, key, this);
    }
    // What is wanted may have changed meanwhile (another dialect).
    if (this.of === of && this.shown && this.plan.key() !== key && !kept.cancelled) this.work();
  }

  // Stops the work going on, if any; the worker goes with it.
  cancel() {
    if (!this.job) return;
    const spent = this.host.untimed(this.job);
    this.job = null;
    this.host.runner.stop();
    if (this.of) this.kept(this.of).cancelled = true;
    this.note('cancelled', `${this.plan.texts.cancelled} was cancelled after ${this.host.seconds(spent)}.`, true);
    this.host.cancelled(this);
  }

  // The tab has just been shown, or a run has just finished while it shows.
  showing() {
    if (this.of && !this.kept(this.of).cancelled) this.work();
  }
}
