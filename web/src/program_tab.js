// A tab that shows what one more program makes of the last run's input (the Steps tab:
// relalg-explain, steps_tab.js; the SQL tab: relalg-sql, sql_tab.js; the Compare tab:
// relalg-compare, compare_tab.js). Its work starts when the tab shows (or, for a tab whose plan
// is `manual`, when its start button is pressed), in Run's worker after the run, with a Cancel
// of its own; Run stays Run meanwhile, and a new run takes its place. Each outcome is kept with
// the run's result under a key (the SQL's dialect, the reference query), so that showing the
// tab again shows it at once.
//
// The tab's elements are named after its id: tab-ID, panel-ID (whose data-state tells tests
// where it stands: none, waiting, blocked, working, cancelled, failed, or what `show` sets),
// ID-note, ID-elapsed, ID-start and ID-cancel.
//
// `plan` says what the tab runs and shows:
//   program          the program's name
//   texts            {waiting, none, working(key), cancelled, failed}: what the note says
//   key()            the key of the outcome wanted now ('' when there is one kind)
//   options(key)     what the worker hands the program (worker.js reads them)
//   run(of, key)     optional: the jobs instead of one run of `program` (same outcome shape)
//   blocked(key)     optional: why there is nothing to work out for this key, or ''
//   manual           optional: the work waits for the start button, which runs the query first
//                    when there is no run yet
//   outcome(out)     the outcome to keep of a finished job, or null when it failed
//   show(outcome, of, key, tab)  draws it (and calls tab.note with the state to show)
//   clear()          takes the tab's own drawing away
export class ProgramTab {
  // `host` is the page: {runner, running(), run(), input(of), trapText(program, trap), timed(shown),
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
    this.startButton.addEventListener('click', () => this.start());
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
    // A manual tab's start button stays, to start again with another key.
    this.startButton.hidden = !offer && !(this.plan.manual && this.of && state !== 'working');
    this.cancelButton.hidden = state !== 'working';
    this.plan.clear();
  }

  // A new result (or none: null): its outcomes are worked out when the tab shows.
  reset(of) {
    this.of = of;
    if (of) this.note('waiting', this.plan.texts.waiting, Boolean(this.plan.manual));
    else this.note('none', this.plan.texts.none, Boolean(this.plan.manual));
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
    const blocked = this.plan.blocked?.(key);
    if (blocked) {
      this.note('blocked', blocked);
      return;
    }
    const mine = this.host.timed(this.elapsed);
    this.job = mine;
    this.note('working', this.plan.texts.working(key));
    const { program } = this.plan;
    let out;
    try {
      out = this.plan.run ? await this.plan.run(of, key)
        : await this.host.runner.job(program, this.host.input(of), of.name, this.plan.options(key));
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

  // What the start button does: works out the outcome wanted now, even after a Cancel; a manual
  // tab runs the query first when there is no run yet (a page opened from a link). Settles when
  // the work is done.
  async start() {
    if (!this.of && this.plan.manual && !this.host.running()) await this.host.run();
    if (this.of) this.kept(this.of).cancelled = false;
    return this.work();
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

  // The tab has just been shown, or a run has just finished while it shows, or (for a manual
  // tab) what its key depends on changed: a manual tab shows an outcome it has, and otherwise
  // offers its start button.
  showing() {
    if (!this.of || this.job) return;
    if (this.plan.manual && !this.kept(this.of).outcomes.has(this.plan.key())) {
      this.note('waiting', this.plan.texts.waiting, true);
      return;
    }
    if (!this.kept(this.of).cancelled) this.work();
  }
}
