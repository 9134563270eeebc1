// The site in a real browser: Debian's chromium, driven by playwright-core, against the site
// served on 127.0.0.1. Runs the end-to-end case folders through the page, both as a loaded file
// and as typed text, and compares the report (shown and downloaded) and the diagnostics with
// the expected files; then checks what a student relies on: findings while typing, a stale
// result, cancel, the Steps, SQL and Compare views, a run out of memory, a long diagnostics text, nothing
// lost on reload, links, the phone layout, the dark theme and axe-core's accessibility rules. Saves
// screenshots.
//
// usage: node browser_test.mjs SITE_DIR CASES_DIR SCREENSHOT_DIR
// CHROMIUM names the browser (default /usr/bin/chromium). RELALG_WEB_BIG names a large input to
// time through the page as well (its report is compared with expected.txt beside it, if any).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const [siteArg, casesDir, shotsDir] = process.argv.slice(2);
if (!shotsDir) {
  console.error('usage: node browser_test.mjs SITE_DIR CASES_DIR SCREENSHOT_DIR');
  process.exit(2);
}
fs.mkdirSync(shotsDir, { recursive: true });
const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const siteDir = path.resolve(siteArg);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain' };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.join(siteDir, name === '/' ? 'index.html' : name);
  if (!file.startsWith(siteDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failures = 0;
let checks = 0;
const fail = (what, detail) => { failures++; console.log(`FAIL ${what}\n${detail}`); };
function expect(ok, what, detail = '') {
  checks++;
  if (!ok) fail(what, detail);
  return ok;
}
const decode = (bytes) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
const isUtf8 = (bytes) => {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
};
const read = (...parts) => fs.readFileSync(path.join(...parts));

// A page of its own context (its own storage), with the helpers every part uses.
async function openPage(options = {}, query = '') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true, ...options });
  const page = await context.newPage();
  page.on('pageerror', (e) => fail('page error', String(e)));
  // The page writes nothing to the console: no log of the programs, no error.
  page.on('console', (m) => fail('console', `${m.type()}: ${m.text()}`));
  await page.goto(url + query);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  // From the start of the navigation to an editor that takes typing, the text restored.
  const loadMillis = await page.evaluate(() => Number(document.body.dataset.readyMillis));
  const text = () => page.evaluate(() => window.relalgEditor.state.doc.toString());
  const runs = () => page.$eval('#report', (e) => Number(e.dataset.runs));
  async function run() {
    const before = await runs();
    await page.click('#run');
    await page.waitForFunction((n) => Number(document.getElementById('report').dataset.runs) > n,
      before, { timeout: 120000 });
    return {
      report: await page.evaluate(() => window.relalgReportText()),
      diagnostics: await page.$eval('#diagnostics', (e) => e.textContent),
    };
  }
  async function downloadOf(selector) {
    const tab = await page.$eval(selector, (e) => e.closest('[role="tabpanel"]').id);
    await page.click(tab === 'panel-report' ? '#tab-report' : '#tab-result');
    const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    const bytes = fs.readFileSync(await file.path());
    await page.click('#tab-result');
    return bytes;
  }
  async function load(file) {
    await page.$eval('#notice-text', (e) => { e.textContent = ''; });
    await page.setInputFiles('#file', file);
    await page.waitForFunction(() => document.getElementById('notice-text').textContent.includes('loaded'),
      null, { timeout: 120000 });
  }
  async function axe(what) {
    await page.addScriptTag({ path: axePath });
    const found = await page.evaluate(async () => (await window.axe.run(document)).violations
      .map((v) => `${v.id}: ${v.help}\n  ${v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' ' + (n.failureSummary ?? '').replace(/\n/g, ' ')).join('\n  ')}`));
    expect(found.length === 0, `axe-core (${what})`, found.join('\n'));
  }
  return { context, page, text, run, runs, downloadOf, load, axe, loadMillis };
}

// Waits until the findings list shows a finding whose text holds `part` (in any case).
const findingShown = (page, part) => page.waitForFunction((p) => [...document.querySelectorAll('#findings > li')]
  .some((li) => li.textContent.toLowerCase().includes(p.toLowerCase())), part, { timeout: 20000 });
// The findings as the list shows them: [where, message, fix or '', whether it offers Apply].
const findingsShown = (page) => page.$$eval('#findings > li', (items) => items.map((li) => [
  li.querySelector('.go')?.textContent ?? '', li.querySelector('.message').textContent,
  li.querySelector('.fix code')?.textContent ?? '', li.querySelector('button.apply') !== null]));

// The Steps view: waits for its state (done, cancelled, ...), reads its rows as [level,
// operator, text, count and marks], and the editor's text that the opened step marks.
const stepsState = (page, state) => page.waitForFunction((s) => document.getElementById('panel-steps').dataset.state === s,
  state, { timeout: 60000 });
const stepRows = (page) => page.$$eval('#steps-tree [role="treeitem"]', (items) => items.map((e) => [
  Number(e.getAttribute('aria-level')), e.querySelector('.step-call').textContent, e.querySelector('.step-text').textContent,
  [...e.querySelectorAll('.step-count, .step-mark')].map((m) => m.textContent).join('; ')]));
const stepMarked = (page) => page.evaluate(() => [...document.querySelectorAll('.cm-step')].map((e) => e.textContent).join(''));
const stepShown = (page) => page.$eval('#step-detail', (e) => ({
  caption: e.querySelector('figcaption')?.textContent ?? '',
  head: [...e.querySelectorAll('th')].map((th) => th.firstChild.textContent).join(),
  rows: [...e.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent).join()),
}));
const sqlState = (page, state) => page.waitForFunction((s) => document.getElementById('panel-sql').dataset.state === s,
  state, { timeout: 60000 });
const openStep = (page, n) => page.click(`#steps-tree [role="treeitem"]:nth-child(${n})`);

try {
  const desk = await openPage();
  const { page } = desk;
  // Before any run: no empty headings, nothing to download. (How fast the page is ready is
  // bench/web_load.mjs's to measure.)
  expect(await page.isHidden('#messages-heading') && await page.isHidden('#download-csv'), 'no empty Messages heading before a run');
  console.log(`page ready in ${desk.loadMillis} ms`);

  // Each case whose only arguments are its input and a report agrees with relalg byte for
  // byte: loaded as a file, and typed (when its bytes are text) as `page.fill` gives it.
  let cases = 0;
  for (const name of fs.readdirSync(casesDir).sort()) {
    const dir = path.join(casesDir, name);
    const has = (f) => fs.existsSync(path.join(dir, f));
    if (!has('input.txt') || !has('expected.txt') || has('args') || has('memory_limit')) continue;
    const input = read(dir, 'input.txt');
    const want = read(dir, 'expected.txt');
    const wantErr = has('stderr.txt') ? decode(read(dir, 'stderr.txt')) : '';
    const ways = [['file', () => desk.load(path.join(dir, 'input.txt'))]];
    if (isUtf8(input)) ways.push(['typed', () => page.fill('#input', decode(input))]);
    for (const [way, enter] of ways) {
      await enter();
      const got = await desk.run();
      expect(got.report === decode(want), `${name} (${way}): report`,
        `expected:\n${decode(want).slice(0, 800)}\ngot:\n${got.report.slice(0, 800)}`);
      expect(got.diagnostics === wantErr, `${name} (${way}): diagnostics`,
        `expected:\n${wantErr.slice(0, 800)}\ngot:\n${got.diagnostics.slice(0, 800)}`);
      const downloaded = await desk.downloadOf('#download');
      expect(Buffer.compare(downloaded, want) === 0, `${name} (${way}): downloaded report`,
        `${downloaded.length} bytes, expected ${want.length}`);
    }
    cases++;
  }
  console.log(`${cases} end-to-end cases run through the page`);

  // The result comes first, as a table with its column names and its count.
  const staff = decode(read(casesDir, 'example_staff', 'input.txt'));
  await page.fill('#input', staff);
  await desk.run();
  const table = await page.$eval('#result', (e) => ({
    caption: e.querySelector('figcaption').textContent,
    head: [...e.querySelectorAll('th')].map((th) => th.firstChild.textContent),
    rows: [...e.querySelectorAll('tbody tr')].map((tr) => [...tr.cells].map((c) => c.textContent)),
    sticky: getComputedStyle(e.querySelector('th')).position,
  }));
  expect(table.caption.includes('4 records') && table.head.join() === 'name,dname' &&
    table.rows[0].join() === 'Ann,Research' && table.sticky === 'sticky', 'result table', JSON.stringify(table));
  const relations = await page.$$eval('#relations summary', (s) => s.map((e) => e.textContent));
  expect(relations.join('|') === 'Staff: 5 records|Dept: 3 records', 'loaded relations', relations.join('|'));
  const status = await page.$eval('#status', (e) => e.textContent);
  expect(/^done in \d+ ms, 0 messages, 0 findings$/.test(status), 'status in words', status);

  // A finding appears while typing, without Run: in the list and as a mark whose message shows
  // on hover; a click on it puts the cursor at its place.
  const pitfall = "project(Staff, name)\n\nStaff(id int, name char(12), salary int)\n1, 'Ann', 4200\n";
  await page.fill('#input', pitfall);
  await findingShown(page, 'a space before this field');
  const plain = (await findingsShown(page))[0];
  expect(plain[0] === 'Line 4, character 3' && plain[1] === 'A space before this field' &&
    !(await page.$eval('#findings', (e) => e.textContent)).includes('input.txt'), 'a finding in plain words', JSON.stringify(plain));
  const markCount = await page.$$eval('.cm-lintRange-warning', (m) => m.length);
  expect(markCount >= 1, 'a finding marks the text', `${markCount} marks`);
  await page.click('#findings > li button');
  const at = await page.evaluate(() => window.relalgEditor.state.selection.main.head);
  const expected = pitfall.split('\n').slice(0, 3).join('\n').length + 1 + 2;
  expect(at === expected, 'a click on a finding places the cursor', `cursor at ${at}, expected ${expected}`);
  // Typed by keys: a misspelled attribute, marked a moment after the typing stops.
  await page.fill('#input', pitfall.replace("1, 'Ann'", "1,'Ann'"));
  await page.waitForFunction(() => document.querySelectorAll('#findings > li').length === 0);
  await page.evaluate(() => window.relalgEditor.dispatch({ selection: { anchor: 'project(Staff, nam'.length } }));
  await page.focus('#input');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('x');
  await findingShown(page, "no attribute 'naxe'");
  const mark = await page.$('.cm-lintRange-warning');
  if (expect(mark !== null, 'a typed mistake is marked')) {
    await mark.hover();
    const tip = await page.waitForSelector('.cm-tooltip-lint', { timeout: 5000 }).catch(() => null);
    const tipText = tip ? await tip.textContent() : '';
    expect(tipText.includes("No attribute 'naxe'") && tipText.includes("did you mean 'name'"),
      'a mark shows its message on hover', tipText);
  }

  // Completion offers the file's own names on the query line.
  await page.fill('#input', staff.replace(/^[^\n]*/, 'project(Sta'));
  await page.evaluate(() => window.relalgEditor.dispatch({ selection: { anchor: 'project(Sta'.length } }));
  await page.focus('#input');
  await page.keyboard.press('Control+Space');
  const offered = await page.waitForSelector('.cm-tooltip-autocomplete', { timeout: 5000 })
    .then((e) => e.textContent()).catch(() => '');
  expect(offered.includes('Staff'), 'completion offers a relation of the file', offered);
  // The list takes no key in its first moments, so that a key meant for the text stays there.
  await page.waitForTimeout(300);
  await page.keyboard.press('Enter');
  expect((await desk.text()).startsWith('project(Staff\n'), 'a completion goes in', (await desk.text()).slice(0, 40));

  // A result belongs to the text it was run on: an edit marks it stale, a run clears that.
  await desk.run();
  expect(await page.isHidden('#stale'), 'a fresh result is not stale');
  await page.focus('#input');
  await page.keyboard.press('End');
  await page.keyboard.type(' ');
  expect(await page.isVisible('#stale'), 'an edit marks the result stale');
  await desk.run();
  expect(await page.isHidden('#stale'), 'a run clears the stale mark');

  // Cancel: Run turns into Cancel while running; cancelling counts no finished run, and the
  // next run works.
  let slow = 'product(R, product(R, R))\n\nR(a int, b char(8))\n';
  for (let i = 0; i < 300; i++) slow += `${i},'v${i}'\n`;
  await page.fill('#input', slow);
  const before = await desk.runs();
  await page.click('#run');
  await page.waitForFunction(() => document.getElementById('run').textContent === 'Cancel');
  await page.click('#run');
  const afterCancel = await page.$eval('#status', (e) => e.textContent);
  expect(afterCancel.startsWith('cancelled after') && (await desk.runs()) === before &&
    (await page.$eval('#run', (e) => e.textContent)) === 'Run', 'cancel', afterCancel);
  await page.fill('#input', staff);
  const again = await desk.run();
  expect(again.report === decode(read(casesDir, 'example_staff', 'expected.txt')), 'a run after cancel', again.report);

  // Long diagnostics: about 1 MB drawn, the rest counted, all of it in the download.
  let noisy = 'select(R, EQ(b, a))\n\nR(a int, b char(8))\n';
  for (let i = 0; i < 40000; i++) noisy += `${i},'v${i}'\n`;
  await page.fill('#input', noisy);
  const long = await desk.run();
  const messages = await desk.downloadOf('#download-messages');
  const note = await page.$eval('#diagnostics-note', (e) => e.textContent);
  const lines = decode(messages).split('\n').length - 1;
  const shownLines = long.diagnostics.split('\n').length - 1;
  expect(long.diagnostics.length <= (1 << 20) && messages.length > (1 << 20) &&
    decode(messages).startsWith(long.diagnostics) && note.startsWith(`${(lines - shownLines).toLocaleString('en')} more lines`),
  'long diagnostics: capped, counted, downloaded whole', `${long.diagnostics.length} drawn, ${messages.length} downloaded; ${note}`);

  // Nothing lost: the text comes back after a reload, exactly.
  const kept = 'project(Staff, name)\r\n\r\nStaff(id int, name char(12))\r\n1,\t\'Ann\'\r\n';
  await page.fill('#input', kept);
  await page.waitForFunction(() => document.body.dataset.saved === 'true');
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  expect((await desk.text()) === kept, 'the text is restored after a reload', JSON.stringify(await desk.text()));

  // An example replaces the text only one Undo away.
  await page.click('[data-example="university.txt"]');
  await page.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project(select(product'));
  expect(await page.isVisible('#notice-undo'), 'an example that replaces the text offers Undo');
  await page.click('#notice-undo');
  expect((await desk.text()) === kept, 'Undo brings the replaced text back', JSON.stringify(await desk.text()));

  // Links: compressed, checked, and another link opened in the page loads it.
  const linked = `${noisy.split('\n').slice(0, 5003).join('\n')}\n`;
  await page.fill('#input', linked);
  await page.click('#share');
  await page.waitForFunction(() => location.hash.startsWith('#in='));
  const packed = await page.evaluate(() => location.hash.length);
  expect(packed < linked.length / 1.5, 'a link is compressed', `${packed} characters for ${linked.length}`);
  await page.fill('#input', staff);
  await page.click('#share');
  await page.waitForFunction((h) => location.hash.startsWith('#in=') && location.hash.length !== h, packed);
  const link = await page.evaluate(() => location.href);
  const friend = await openPage();
  await friend.page.goto(link);
  const opened = await friend.page.waitForFunction((t) => window.relalgEditor.state.doc.toString() === t, staff)
    .then(() => true, () => false);
  expect(opened, 'a link loads its input', await friend.text());
  await friend.page.evaluate((l) => { location.hash = l.slice(l.indexOf('#') + 1, -6); }, link);
  await friend.page.waitForFunction(() => !document.getElementById('problem').hidden);
  const broken = await friend.page.$eval('#problem-text', (e) => e.textContent);
  expect(broken.includes('cut short or altered') && (await friend.text()) === staff, 'a cut link says so', broken);
  await page.fill('#input', pitfall);
  await page.click('#share');
  await page.waitForFunction(() => location.hash.startsWith('#in='));
  const other = await page.evaluate(() => location.hash);
  await friend.page.evaluate((h) => { location.hash = h; }, other);
  await friend.page.waitForFunction((p) => window.relalgEditor.state.doc.toString() === p, pitfall);
  checks++;
  // The same link opened again after an edit starts over from the link's input.
  await friend.page.fill('#input', 'edited');
  await friend.page.evaluate((h) => { location.hash = h; }, other);
  const reopened = await friend.page.waitForFunction((p) => window.relalgEditor.state.doc.toString() === p, pitfall)
    .then(() => true, () => false);
  expect(reopened, 'the same link opened again reloads its input', await friend.text());
  await friend.context.close();

  // Accessibility on a page with a result, a finding and messages.
  await page.fill('#input', "project(select(Staff, EQ(name, salary)), name)\n\nStaff(id int, name char(12), salary int)\n1,'Ann',4200\n2, 'Bob', 2800\n");
  await findingShown(page, 'a space before this field');
  await desk.run();
  await desk.axe('light');
  const ring = await page.evaluate(() => {
    document.getElementById('run').focus();
    return getComputedStyle(document.getElementById('run')).outlineWidth;
  });
  expect(ring === '3px', 'a focus ring shows', ring);

  // The screenshot for the README: the join example with a space before a field.
  await page.click('[data-example="university.txt"]');
  await page.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project(select(product'));
  const university = await desk.text();
  await page.fill('#input', university.replace("3,'Cleo'", "3, 'Cleo'"));
  await findingShown(page, 'a space before this field');
  await desk.run();
  await page.screenshot({ path: path.join(shotsDir, 'relalg-web.png') });

  // The Steps view: relalg-explain's tree of the query, worked out as part of the run while the
  // tab shows. A step opened by a click or by Enter shows its result and marks its text in the
  // editor.
  await page.fill('#input', university);
  await page.click('#tab-steps');
  await desk.run();
  await stepsState(page, 'done');
  const tree = await stepRows(page);
  const wantTree = [
    [1, 'project', 'project(select(product(rename(Enrolled, E(esid, ecid)), prod...', '2 records'],
    [2, 'select', 'select(product(rename(Enrolled, E(esid, ecid)), product(Stud...', '2 records; kept 2 of 24'],
    [3, 'product', 'product(rename(Enrolled, E(esid, ecid)), product(Students, C...', '24 records; 4 x 6 pairs'],
    [4, 'rename', 'rename(Enrolled, E(esid, ecid))', '4 records'],
    [5, 'relation', 'Enrolled', '4 records'],
    [4, 'product', 'product(Students, Courses)', '6 records; 3 x 2 pairs'],
    [5, 'relation', 'Students', '3 records'],
    [5, 'relation', 'Courses', '2 records'],
  ];
  expect(JSON.stringify(tree) === JSON.stringify(wantTree), 'the Steps view shows the tree', JSON.stringify(tree));
  await openStep(page, 6);
  let step = await stepShown(page);
  let marked = await stepMarked(page);
  expect(marked === 'product(Students, Courses)' && step.caption === 'product of Students and Courses: 6 records' &&
    step.head === 'sid,name,cid,title' && step.rows.length === 6 && step.rows[0] === '1,Ann,10,Databases',
  'a click on a step marks its text and shows its result', JSON.stringify({ marked, ...step }));
  await page.click('#steps-picture-box summary');
  const picture = await page.$$eval('#steps-picture .node', (nodes) => nodes.map((n) =>
    `${n.querySelector('.call').textContent}:${n.classList.contains('open') ? 'open' : ''}`));
  expect(picture.length === 8 && picture[0] === 'project:' && picture[4] === 'Enrolled:' && picture[5] === 'product:open',
    'a picture of the tree, the opened step marked in it', JSON.stringify(picture));
  if (await page.isVisible('#notice-close')) await page.click('#notice-close');
  await page.screenshot({ path: path.join(shotsDir, 'relalg-web-steps.png') });
  await desk.axe('steps');
  // The keyboard: arrows move in the tree (Left goes to the caller, then folds it), Enter opens.
  await openStep(page, 6);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  step = await stepShown(page);
  marked = await stepMarked(page);
  expect(marked === 'Students' && step.caption === 'Students: 3 records' && step.rows.join('|') === '1,Ann|2,Bob|3,Cleo',
    'Enter on a step opens it', JSON.stringify({ marked, ...step }));
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  const folded = await page.$$eval('#steps-tree [role="treeitem"]:not([hidden])', (e) => e.length);
  await page.keyboard.press('ArrowRight');
  const unfolded = await page.$$eval('#steps-tree [role="treeitem"]:not([hidden])', (e) => e.length);
  expect(folded === 6 && unfolded === 8, 'Left folds a step, Right unfolds it', `${folded} then ${unfolded} steps shown`);

  // The SQL view: relalg-sql's script of the same run, written when its tab opens, again for
  // another dialect.
  await page.click('#tab-sql');
  await sqlState(page, 'done');
  const wholeSql = () => document.getElementById('sql-tables').textContent + document.getElementById('sql').textContent;
  const sqlite = await page.evaluate(wholeSql);
  await page.selectOption('#sql-dialect', 'postgres');
  await page.waitForFunction(`document.getElementById('panel-sql').dataset.state === 'done' && (${wholeSql})() !== ${JSON.stringify(sqlite)}`,
    null, { timeout: 60000 });
  const postgres = await page.evaluate(wholeSql);
  expect(/\bWITH\b/.test(sqlite) && /\bORDER BY\b/.test(sqlite) && postgres !== sqlite,
    'the SQL view shows the script, and another for PostgreSQL', JSON.stringify({ sqlite: sqlite.slice(0, 200), postgres: postgres.slice(0, 200) }));
  await desk.axe('sql');
  await page.click('#tab-steps');

  // relalg-explain's places count bytes, the editor's count characters; a step opened after an
  // edit marks where its text went, while the steps show as stale like the result.
  const wide = "union(select(R, EQ(b, '😀é€')), R)\n\nR(a int, b char(12))\n1,'x'\n";
  await page.fill('#input', wide);
  await desk.run();
  await stepsState(page, 'done');
  const selectedBy = async (n) => {
    await openStep(page, n);
    const got = await stepMarked(page);
    await page.click('#step-detail button');
    return [got, ...await page.evaluate(() => Object.values(window.relalgEditor.state.selection.main.toJSON()))];
  };
  const lastR = wide.indexOf('\n') - 2;
  const first = await selectedBy(4);
  await page.evaluate(() => window.relalgEditor.dispatch({ changes: { from: 0, insert: '  ' } }));
  const moved = await selectedBy(3);
  const stale = await page.$eval('#output', (e) => e.classList.contains('stale')) && await page.isVisible('#stale');
  expect(JSON.stringify([first, moved]) === JSON.stringify([['R', lastR, lastR + 1], ['R', 15, 16]]) && stale,
    'a step marks its text after characters of several bytes, and after an edit', JSON.stringify({ first, moved, lastR, stale }));

  // The steps have a Cancel of their own, and Run stays Run meanwhile: a run takes their place.
  let pairs = 'select(product(R, rename(R, S(c, d))), EQ(a, c))\n\nR(a int, b char(8))\n';
  for (let i = 0; i < 1500; i++) pairs += `${i},'v${i}'\n`;
  await page.fill('#input', pairs);
  const runsBefore = await desk.runs();
  await page.click('#run');
  await stepsState(page, 'working');
  const working = await page.$eval('#run', (e) => e.textContent);
  await page.click('#steps-cancel');
  const cancelled = {
    working,
    note: await page.$eval('#steps-note', (e) => e.textContent),
    state: await page.$eval('#panel-steps', (e) => e.dataset.state),
    runs: (await desk.runs()) - runsBefore,
    steps: (await stepRows(page)).length,
  };
  expect(working === 'Run' && cancelled.note.startsWith('Working out the steps was cancelled after') &&
    cancelled.state === 'cancelled' && cancelled.runs === 1 && cancelled.steps === 0, 'the steps cancelled', JSON.stringify(cancelled));
  await page.click('#steps-start');
  await stepsState(page, 'working');
  await desk.run();
  await stepsState(page, 'done');
  const replaced = await stepRows(page);
  expect(replaced.length === 5 && replaced[0].join('|') === '1|select|select(product(R, rename(R, S(c, d))), EQ(a, c))|1,500 records; kept 1500 of 2250000',
    'a run during the steps takes their place', JSON.stringify(replaced));
  // A double click on Run runs once, and so does a click just after Ctrl+Enter: Run turns into
  // Cancel only a moment later.
  await page.click('#tab-result');
  await page.fill('#input', slow);
  // (The click after Ctrl+Enter comes in the same task, so that a slow machine cannot space them.)
  const ctrlEnterThenClick = () => page.evaluate(() => {
    document.getElementById('input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }));
    document.getElementById('run').dispatchEvent(new MouseEvent('click', { detail: 1, bubbles: true }));
  });
  for (const start of [() => page.dblclick('#run'), ctrlEnterThenClick]) {
    await start();
    const going = { text: await page.$eval('#run', (e) => e.textContent), status: await page.$eval('#status', (e) => e.textContent) };
    expect(going.status === 'running…', 'a second click does not cancel the run it started', JSON.stringify(going));
    await page.waitForFunction(() => document.getElementById('run').textContent === 'Cancel');
    await page.click('#run');
  }

  // A fix is one click: Apply makes it, and its finding goes. A mistake repeated on every line of
  // a block is marked on every line, beyond the findings shown.
  let repeated = "project(Staff, name)\n\nStaff(id int, name char(12))\n";
  for (let i = 1; i <= 8; i++) repeated += `${i}, 'N${i}'\n`;
  await page.fill('#input', repeated);
  await page.waitForSelector('#findings button.apply', { timeout: 20000 });
  const fixOffers = await findingsShown(page);
  const markedLines = await page.evaluate(() => {
    const v = window.relalgEditor;
    return [...document.querySelectorAll('.cm-lintRange-warning')].map((e) => v.state.doc.lineAt(v.posAtDOM(e)).number);
  });
  const gutterMarks = await page.$$eval('.cm-gutter-lint .cm-lint-marker', (m) => m.length);
  expect(fixOffers.length === 4 && fixOffers[0][2] === "1,'N1'" && fixOffers[0][3] &&
    JSON.stringify([...new Set(markedLines)]) === '[4,5,6,7,8,9,10,11]' && gutterMarks === 8,
  'every line of a repeated mistake is marked, in the text and the gutter', JSON.stringify({ fixOffers, markedLines, gutterMarks }));
  await desk.axe('light, a fix offered');
  await page.click('#findings li:first-child button.apply');
  await page.waitForFunction(() => !document.getElementById('findings').textContent.includes('Line 4,'), null, { timeout: 20000 });
  const fixed = (await desk.text()).split('\n');
  const left = await findingsShown(page);
  expect(fixed[3] === "1,'N1'" && fixed[4] === "2, 'N2'" && left[0][0].startsWith('Line 5,'), 'Apply makes the fix and its finding goes',
    JSON.stringify({ lines: fixed.slice(3, 6), left }));
  await page.click('#undo');
  expect((await desk.text()) === repeated, 'the Undo button takes a fix back');
  await page.click('#redo');
  expect((await desk.text()).split('\n')[3] === "1,'N1'", 'the Redo button makes it again');

  // A completed operator brings its "(", and a "(" typed after it does not make two.
  await page.fill('#input', `proj\n\n${staff.split('\n').slice(2).join('\n')}`);
  await page.evaluate(() => window.relalgEditor.dispatch({ selection: { anchor: 4 } }));
  await page.focus('#input');
  await page.keyboard.press('Control+Space');
  await page.waitForSelector('.cm-tooltip-autocomplete');
  await page.waitForTimeout(300);
  await page.keyboard.press('Enter');
  await page.keyboard.type('(Staff');
  expect((await desk.text()).startsWith('project(Staff\n'), 'a completed "(" and a typed one make one', (await desk.text()).slice(0, 30));

  // relalg's messages lead back to their place in the query; the result goes out as CSV under
  // the input's name; the SQL shows its query first; a step's marks are words, not buttons.
  await page.fill('#input', 'union(Staff, Missing)\n\nStaff(id int, name char(12))\n1,\'Ann\'\n2,\'O"Neil\'\n');
  await desk.run();
  await page.click('#message-places button');
  const shownPlace = await page.evaluate(() => {
    const { main } = window.relalgEditor.state.selection;
    return window.relalgEditor.state.sliceDoc(main.from, main.to);
  });
  expect(shownPlace === 'Missing' && await page.isVisible('#messages-heading'), 'a message shows its place in the query', shownPlace);
  const [csvFile] = await Promise.all([page.waitForEvent('download'), page.click('#download-csv')]);
  const csv = fs.readFileSync(await csvFile.path(), 'utf8');
  // The input's name is the last file loaded here: the university example.
  expect(csvFile.suggestedFilename() === 'university-result.csv' && csv === 'id,name\r\n1,Ann\r\n2,"O""Neil"\r\n',
    'the result as CSV, named after the input', JSON.stringify([csvFile.suggestedFilename(), csv]));
  await page.fill('#input', staff);
  await desk.run();
  await page.click('#tab-sql');
  await sqlState(page, 'done');
  const sqlShown = { query: await page.$eval('#sql', (e) => e.textContent), tables: await page.$eval('#sql-tables', (e) => e.textContent),
    wrap: await page.$eval('#sql', (e) => getComputedStyle(e).whiteSpace) };
  const [sqlFile] = await Promise.all([page.waitForEvent('download'), page.click('#sql-download')]);
  const sqlSaved = fs.readFileSync(await sqlFile.path(), 'utf8');
  expect(sqlShown.query.startsWith('-- the query: ') && sqlShown.tables.includes('CREATE TABLE "Staff"') && sqlShown.wrap === 'pre-wrap' &&
    sqlFile.suggestedFilename() === 'university-postgres.sql' && sqlSaved === sqlShown.tables + sqlShown.query,
  'the SQL: the query first, lines wrapped, the whole script saved as a file', JSON.stringify({ ...sqlShown, name: sqlFile.suggestedFilename() }));
  await page.click('#tab-steps');
  await stepsState(page, 'done');
  const stepMarkBorder = await page.$eval('#steps-tree .step-mark', (e) => getComputedStyle(e).borderStyle).catch(() => 'none');
  expect(stepMarkBorder === 'none', 'step marks are not drawn as buttons', stepMarkBorder);

  // "Link copied" shows beside the button, and the run's summary stays.
  const summary = await page.$eval('#status', (e) => e.textContent);
  await page.click('#share');
  await page.waitForFunction(() => document.getElementById('share-status').textContent !== '');
  const said = { share: await page.$eval('#share-status', (e) => e.textContent), status: await page.$eval('#status', (e) => e.textContent) };
  expect(/^(Link copied|The link is in the address bar)\.$/.test(said.share) && said.status === summary, 'the link\'s note beside its button', JSON.stringify(said));

  // The banner of a problem closes.
  await page.evaluate(() => { location.hash = 'in=5.00000000.AAAA'; });
  await page.waitForFunction(() => !document.getElementById('problem').hidden);
  await page.click('#problem-close');
  expect(await page.isHidden('#problem'), 'the problem banner closes');

  // The line between the panes shares the width: the arrow keys (or a drag) move it.
  const inputWidth = () => page.$eval('.input-pane', (e) => Math.round(e.getBoundingClientRect().width));
  const halfWidth = await inputWidth();
  await page.focus('#splitter');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  const shared = { before: halfWidth, after: await inputWidth(), value: await page.$eval('#splitter', (e) => e.getAttribute('aria-valuenow')) };
  expect(shared.after < shared.before - 100 && shared.value === '35', 'the panes share the width as the line between them moves', JSON.stringify(shared));
  await desk.context.close();

  // The Compare tab on the university example with a wrongQuery query (the course's title left out):
  // the record only the wrongQuery query gives, the smallest counterexample as a table per relation
  // with both results on it, and Open puts it in the editor one Undo away. The rightQuery query gives
  // the same result, and a link carries the reference to a fresh page.
  const comparing = await openPage();
  const cmp = comparing.page;
  await cmp.click('[data-example="university.txt"]');
  await cmp.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project('));
  const courses = await comparing.text();
  const rightQuery = courses.split('\n')[0];
  const wrongQuery = rightQuery.replace(", AND(EQ(ecid, cid), EQ(title, 'Databases'))", ', EQ(ecid, cid)');
  await cmp.fill('#input', courses.replace(rightQuery, wrongQuery));
  await comparing.run();
  await cmp.click('#tab-compare');
  const compareState = (state) => cmp.waitForFunction((s) => document.getElementById('panel-compare').dataset.state === s,
    state, { timeout: 60000 });
  await compareState('waiting');
  await cmp.click('#compare-start');
  await compareState('blocked');
  await cmp.fill('#reference', rightQuery);
  await cmp.click('#compare-start');
  await compareState('different');
  const comparison = await cmp.evaluate(() => ({
    said: document.getElementById('compare-said').textContent,
    heading: document.getElementById('compare-counterexample-heading').textContent,
    tables: [...document.querySelectorAll('#compare-relations figure, #compare-results figure')].map((f) =>
      `${f.querySelector('figcaption').textContent}: ${[...f.querySelectorAll('tbody tr')].map((tr) => tr.innerText.replace(/\t/g, ',')).join(' ')}`),
  }));
  expect(JSON.stringify(comparison) === JSON.stringify({
    said: "only university.txt gives 1 record:\n  'Bob'",
    heading: 'The smallest counterexample (3 records)',
    tables: ['Students: 1 record: 2,Bob', 'Courses: 1 record: 20,Compilers', 'Enrolled: 1 record: 2,20',
      'projection of product of E and product of Students and Courses: 1 record: Bob',
      'projection of product of E and product of Students and Courses: 0 records: '],
  }), 'Compare: the differing record, the counterexample and both results on it', JSON.stringify(comparison));
  await comparing.axe('compare');
  await cmp.screenshot({ path: path.join(shotsDir, 'relalg-web-compare.png') });
  await cmp.click('#share');
  await cmp.waitForFunction(() => document.getElementById('share-status').textContent !== '');
  const linkWithReference = await cmp.evaluate(() => location.href);
  await cmp.click('#compare-open');
  await cmp.waitForFunction(() => document.getElementById('notice-text').textContent.startsWith('The counterexample'));
  const counterexampleOpened = await comparing.text();
  await cmp.click('#notice-undo');
  const counterexampleUndone = await comparing.text();
  expect(counterexampleOpened === `${wrongQuery}\n\nStudents(sid int, name char(20))\n2,'Bob'\n\nCourses(cid int, title char(30))\n20,'Compilers'\n\nEnrolled(sid int, cid int)\n2,20\n` &&
    counterexampleUndone === courses.replace(rightQuery, wrongQuery), 'Compare: the counterexample opens as the input, one Undo away', JSON.stringify({ counterexampleOpened, counterexampleUndone }));
  // Hint gives relalg-compare's hint a line per press; Apply puts the fix on line 1, one Undo
  // away, and compares again.
  for (let press = 0; press < 3; press++) await cmp.click('#compare-hint');
  const hintLines = await cmp.$$eval('#compare-hints li', (items) => items.map((li) => li.firstChild.textContent));
  const fix = "AND(AND(EQ(esid, sid), EQ(ecid, cid)), AND(EQ(esid, sid), AND(EQ(ecid, cid), EQ(title, 'Databases'))))";
  expect(JSON.stringify(hintLines) === JSON.stringify(['Look at the condition of the selection at 1:86',
    'The condition there lacks a comparison', `Write ${fix} for AND(EQ(esid, sid), EQ(ecid, cid))`]),
    'Compare: Hint shows where, what and the fix, a line per press', JSON.stringify(hintLines));
  await comparing.axe('compare, the hint');
  await cmp.click('#compare-apply');
  await compareState('same');
  const applied = (await comparing.text()).split('\n')[0];
  await cmp.click('#notice-undo');
  expect(applied === wrongQuery.replace('AND(EQ(esid, sid), EQ(ecid, cid))', fix) && (await comparing.text()) === courses.replace(rightQuery, wrongQuery),
    'Compare: Apply makes the fix and compares the same, one Undo away', applied);
  await cmp.fill('#input', courses);
  await comparing.run();
  await cmp.click('#compare-start');
  await compareState('same');
  // The name follows the text: after the counterexample's Undo the input is the example again.
  const sameNote = await cmp.$eval('#compare-note', (e) => e.textContent);
  expect(sameNote.startsWith('Same result') && sameNote.includes('for university.txt'),
    'Compare: the rightQuery query gives the same result, under the input\'s name', sameNote);
  await comparing.context.close();
  const linkedPage = await openPage({}, new URL(linkWithReference).hash);
  const linkedShown = await linkedPage.page.evaluate(() => ({
    reference: window.relalgReference.state.doc.toString(),
    tab: document.getElementById('tab-compare').getAttribute('aria-selected'),
  }));
  expect(linkedShown.reference === rightQuery && linkedShown.tab === 'true' && (await linkedPage.text()).startsWith(wrongQuery),
    'a link carries the reference and opens on the Compare tab', JSON.stringify(linkedShown));
  // Compare on a page opened from the link runs the query first.
  await linkedPage.page.click('#compare-start');
  const linkedCompared = await linkedPage.page.waitForFunction(() => document.getElementById('panel-compare').dataset.state === 'different',
    null, { timeout: 60000 }).then(() => true, () => false);
  expect(linkedCompared, 'Compare works on a page opened from a link', await linkedPage.page.$eval('#compare-note', (e) => e.textContent));
  await linkedPage.context.close();

  // Two tabs of one browser each keep their own text: edits in both, then a reload of the first
  // brings back the first's. A new tab starts from the latest text, and hears when another tab
  // keeps a newer text of the same document. A keystroke just before a reload is kept too.
  const tabsContext = await openPage();
  const tabA = tabsContext.page;
  await tabA.click('[data-example="staff.txt"]');
  await tabA.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project('));
  await tabA.waitForFunction(() => document.body.dataset.saved === 'true');
  const tabB = await tabsContext.context.newPage();
  await tabB.goto(url);
  await tabB.waitForFunction(() => document.body.dataset.ready === 'true');
  const inB = () => tabB.evaluate(() => window.relalgEditor.state.doc.toString());
  const staffText = await tabsContext.text();
  expect((await inB()) === staffText, 'a new tab starts from the latest text', (await inB()).slice(0, 40));
  await tabB.click('[data-example="university.txt"]');
  await tabB.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project(select(product'));
  const typeAtEnd = async (page, text) => {
    await page.focus('#input');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  };
  await typeAtEnd(tabA, "6,'Staff edit',1\n");
  await tabA.waitForFunction(() => document.body.dataset.saved === 'true');
  await typeAtEnd(tabB, "\nB edit");
  await tabB.waitForFunction(() => document.body.dataset.saved === 'true');
  await tabA.reload();
  await tabA.waitForFunction(() => document.body.dataset.ready === 'true');
  const afterReload = await tabsContext.text();
  expect(afterReload === `${staffText}6,'Staff edit',1\n`, 'two tabs: a reload brings back this tab\'s own text', afterReload.slice(-60));
  // A third tab continues the latest text, the second tab's; an edit there is news to the second.
  const tabC = await tabsContext.context.newPage();
  await tabC.goto(url);
  await tabC.waitForFunction(() => document.body.dataset.ready === 'true');
  await typeAtEnd(tabC, '!');
  const told = await tabB.waitForSelector('#other-tab:not([hidden])', { timeout: 10000 }).then(() => true, () => false);
  expect(told && await tabA.isHidden('#other-tab'), 'a tab hears of a newer text of its document in another tab, and only that tab');
  await tabB.click('#other-tab-open');
  await tabB.waitForFunction(() => window.relalgEditor.state.doc.toString().endsWith('B edit!'));
  checks++;
  await tabsContext.axe('light, another tab\'s newer text');
  // A keystroke, then a reload a moment later (well before the pause that saves while typing).
  await typeAtEnd(tabA, 'z');
  await tabA.waitForTimeout(50);
  await tabA.reload();
  await tabA.waitForFunction(() => document.body.dataset.ready === 'true');
  const lastKey = await tabsContext.text();
  expect(lastKey.endsWith("6,'Staff edit',1\nz"), 'a keystroke just before a reload is kept', JSON.stringify(lastKey.slice(-30)));
  await tabsContext.context.close();

  // The first visit opens the card of the language, with the guide one click away; a later
  // visit keeps it closed, one click away.
  const visitor = await openPage();
  const card = await visitor.page.evaluate(async () => ({
    open: document.getElementById('card').open,
    words: document.getElementById('card').textContent,
    guide: (await fetch(document.querySelector('#card a[href="guide.txt"]').href)).status,
  }));
  expect(card.open && card.guide === 200 && ['select(', 'project(', 'rename(', 'product(', 'union(', 'minus(', 'GT(', 'AND(']
    .every((w) => card.words.includes(w)), 'the first visit shows the card of the language and the guide', JSON.stringify(card));
  await visitor.axe('light, the card');
  await visitor.page.fill('#input', 'project(Staff, name)\n');
  await visitor.page.waitForFunction(() => document.body.dataset.saved === 'true');
  await visitor.page.reload();
  await visitor.page.waitForFunction(() => document.body.dataset.ready === 'true');
  expect(!(await visitor.page.$eval('#card', (e) => e.open)), 'a later visit keeps the card closed');

  // Each of relalg's messages leads to its place, with relalg-check's plain words on it.
  const placeCases = [
    ['join(Staff, Staff)', 'debug please', 'join(Staff, Staff)', "'join' is not an operator"],
    ['Select(Staff, EQ(id, 1))', 'debug please', 'Select(Staff, EQ(id, 1))', "'Select' is not an operator"],
    ['select(Staff, gt(id, 1))', 'wrong expr in selection', 'gt(id, 1)', "'gt' is not a condition word"],
    ['select(Staff, EQ(id, name))', 'type mismatch in selection at param 0, 1', 'EQ(id, name)', "'id' is an integer and 'name' a text"],
    ['project(Staf, name)', 'relation named >>Staf<< not found', 'Staf', "No relation named 'Staf'"],
  ];
  for (const [query, message, selected, why] of placeCases) {
    await visitor.page.fill('#input', `${query}\n\nStaff(id int, name char(12))\n1,'Ann'\n`);
    await visitor.run();
    const place = await visitor.page.evaluate(async (m) => {
      const item = [...document.querySelectorAll('#message-places li')].find((li) => li.querySelector('code').textContent === m);
      if (!item) return null;
      item.querySelector('button').click();
      const { main } = window.relalgEditor.state.selection;
      return { selected: window.relalgEditor.state.sliceDoc(main.from, main.to), why: item.querySelector('.message-why').textContent };
    }, message);
    expect(place && place.selected === selected && place.why.startsWith(why), `the message "${message}" of ${query} leads to its place`, JSON.stringify(place));
  }
  // relalg-sql's refusal reads as a finding does: plain words and a place, no compiler's line.
  await visitor.page.click('#tab-sql');
  await sqlState(visitor.page, 'findings');
  const refusal = await visitor.page.evaluate(() => {
    const item = document.querySelector('#sql-refusals li');
    item.querySelector('button').click();
    const { main } = window.relalgEditor.state.selection;
    return { text: item.textContent, shown: document.getElementById('sql').textContent,
      selected: window.relalgEditor.state.sliceDoc(main.from, main.to) };
  });
  expect(refusal.text.startsWith("Line 1, character 9 No relation named 'Staf'") && !/input\.txt|\^/.test(refusal.text) &&
    refusal.shown === '' && refusal.selected === 'Staf', "relalg-sql's refusal in plain words, with its place", JSON.stringify(refusal));
  await visitor.page.click('#tab-result');
  // A suggested name is one click away: Write 'Staff'.
  await visitor.page.waitForSelector('#findings button.apply', { timeout: 20000 });
  await visitor.page.click('#findings button.apply');
  await visitor.page.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project(Staff, name)'));
  checks++;

  // A mistake repeated on many lines goes with one click (one Undo takes it back), and the keyboard
  // stays in the findings after Enter on an Apply.
  let many = 'project(Staff, name)\n\nStaff(id int, name char(12))\n';
  for (let i = 1; i <= 30; i++) many += `${i}, 'N${i}'\n`;
  await visitor.page.fill('#input', many);
  const applyAll = await visitor.page.waitForSelector('#findings button.apply-all', { timeout: 20000 });
  expect((await applyAll.textContent()) === 'Apply all 30', 'Apply all counts the lines of the mistake', await applyAll.textContent());
  await applyAll.click();
  await visitor.page.waitForFunction(() => !window.relalgEditor.state.doc.toString().includes(", '"));
  await visitor.page.click('#undo');
  expect((await visitor.text()) === many, 'one Undo takes Apply all back');
  await visitor.page.waitForSelector('#findings button.apply:not([disabled])', { timeout: 20000 });
  await visitor.page.focus('#findings li:first-child button.apply');
  await visitor.page.keyboard.press('Enter');
  await visitor.page.waitForFunction(() => !window.relalgEditor.state.doc.toString().includes("1, 'N1'"));
  await visitor.page.waitForFunction(() => document.getElementById('findings').textContent.includes('Line 5,'), null, { timeout: 20000 });
  await visitor.page.waitForTimeout(300);
  const focusAfterApply = await visitor.page.evaluate(() => {
    const e = document.activeElement;
    return { inList: document.getElementById('findings').contains(e), text: e.textContent };
  });
  expect(focusAfterApply.inList, 'Enter on Apply leaves the keyboard in the findings', JSON.stringify(focusAfterApply));
  // Every record of a step is one click away, beyond the first 50 its result shows.
  let stepPairs = 'product(A, B)\n\nA(a int)\n';
  for (let i = 0; i < 10; i++) stepPairs += `${i}\n`;
  stepPairs += '\nB(b int)\n';
  for (let i = 0; i < 10; i++) stepPairs += `${i}\n`;
  await visitor.page.fill('#input', stepPairs);
  await visitor.run();
  await visitor.page.click('#tab-steps');
  await stepsState(visitor.page, 'done');
  await openStep(visitor.page, 1);
  await visitor.page.click('#step-detail button:has-text("Show all 100 records")');
  await visitor.page.waitForSelector('#step-detail .report-view .report-lines');
  const allRows = await visitor.page.$eval('#step-detail .report-view', (e) => {
    e.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
      resolve(e.querySelector('.report-lines').textContent.trimEnd().split('\n'));
    }, 0)));
  });
  expect(allRows.includes('9,9') && allRows.includes('5,0') && await visitor.page.$$eval('#step-detail tbody tr', (r) => r.length) === 50,
    'a step shows its first 50 records, and all of them on asking', allRows.slice(-3).join('|'));
  await visitor.axe('light, all of a step\'s records');
  await visitor.context.close();

  // The whole report of a product of 9,000,000 records opens at once: only the lines in sight are
  // drawn. The first edit with it open is as quick.
  let productInput = 'product(A, B)\n\nA(a int)\n';
  for (let i = 0; i < 3000; i++) productInput += `${i}\n`;
  productInput += '\nB(b int)\n';
  for (let i = 0; i < 3000; i++) productInput += `${i}\n`;
  const bigReport = await openPage();
  await bigReport.page.fill('#input', productInput);
  await bigReport.page.click('#run');
  await bigReport.page.waitForFunction(() => Number(document.getElementById('report').dataset.runs) > 0, null, { timeout: 300000 });
  const opening = await bigReport.page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    let started = performance.now();
    document.getElementById('tab-report').click();
    await frame();
    const open = performance.now() - started;
    const lines = document.querySelector('.report-lines').textContent.split('\n');
    started = performance.now();
    window.relalgEditor.dispatch({ changes: { from: 0, insert: ' ' } });
    await frame();
    const edit = performance.now() - started;
    const report = document.getElementById('report');
    report.focus();
    report.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    await frame();
    const end = document.querySelector('.report-lines').textContent.trimEnd().split('\n').pop();
    return { open, edit, first: lines[0], end, note: document.getElementById('report-note').textContent };
  });
  expect(opening.open < 200 && opening.edit < 200 && opening.first === 'product(A, B)' && opening.end === '2999,2999' &&
    opening.note.startsWith('9,006,008 lines'), 'the whole report of 9,000,000 records opens within 200 ms, and an edit too',
  JSON.stringify(opening));
  await bigReport.context.close();

  // A run that runs out of memory says so plainly, and the next good run clears that.
  const small = await openPage({}, '?memory=64');
  await small.page.fill('#input', decode(read(casesDir, 'out_of_memory', 'input.txt')));
  await small.run();
  const problem = await small.page.$eval('#problem', (e) => (e.hidden ? '' : e.querySelector('#problem-text').textContent));
  expect(problem === 'relalg ran out of memory: a product of large relations?', 'out of memory', problem);
  await small.page.fill('#input', staff);
  await small.run();
  expect(await small.page.isHidden('#problem'), 'a good run clears the out-of-memory message');
  await small.context.close();

  // Any other stop of the program is one plain sentence too, not a stack of frames: here a
  // stand-in relalg.wasm whose start is `unreachable`.
  const trapWasm = Buffer.from([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x04, 0x01, 0x60, 0x00, 0x00,                                           // type () -> ()
    0x02, 0x0f, 0x01, 0x03, 0x65, 0x6e, 0x76, 0x06, 0x6d, 0x65, 0x6d, 0x6f, 0x72, 0x79, 0x02, 0x00, 0x01,  // env.memory
    0x03, 0x02, 0x01, 0x00,                                                       // one function
    0x07, 0x13, 0x02, 0x06, 0x5f, 0x73, 0x74, 0x61, 0x72, 0x74, 0x00, 0x00,       // _start
    0x06, 0x6d, 0x65, 0x6d, 0x6f, 0x72, 0x79, 0x02, 0x00,                         // memory
    0x0a, 0x05, 0x01, 0x03, 0x00, 0x00, 0x0b]);                                   // unreachable
  const faulty = await browser.newContext();
  await faulty.route('**/relalg.wasm', (route) => route.fulfill({ body: trapWasm, contentType: 'application/wasm' }));
  const trapPage = await faulty.newPage();
  await trapPage.goto(url);
  await trapPage.waitForFunction(() => document.body.dataset.ready === 'true');
  await trapPage.fill('#input', staff);
  await trapPage.click('#run');
  await trapPage.waitForFunction(() => Number(document.getElementById('report').dataset.runs) > 0);
  const fault = await trapPage.$eval('#problem', (e) => (e.hidden ? '' : e.querySelector('#problem-text').textContent));
  expect(fault.startsWith('relalg stopped before it finished, on a fault in relalg itself (unreachable)') &&
    !/wasm-function|\bat\b.*:\d+/.test(fault), 'another trap is one plain sentence', fault);
  await faulty.close();

  // The phone: one column, the result brought into view after Run, 16 px text in the editor.
  const phone = await openPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await phone.page.click('[data-example="university.txt"]');
  await phone.page.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project('));
  await phone.page.evaluate(() => window.scrollTo(0, 0));
  const resultTopBefore = await phone.page.evaluate(() => document.getElementById('result').getBoundingClientRect().top);
  await phone.run();
  const layout = await phone.page.evaluate(() => ({
    resultTop: document.getElementById('result').getBoundingClientRect().top,
    top: document.getElementById('output').getBoundingClientRect().top,
    width: document.documentElement.scrollWidth,
    font: getComputedStyle(document.querySelector('.cm-content')).fontSize,
  }));
  expect(resultTopBefore > 844 && layout.top >= 0 && layout.resultTop < 844 / 2 && layout.width <= 390 && layout.font === '16px',
    'phone layout: the result scrolled into view', JSON.stringify({ resultTopBefore, ...layout }));
  await phone.axe('phone');
  const tiny = await phone.page.$$eval('button:not([hidden]), .file', (list) => list.filter((b) => b.offsetParent !== null)
    .map((b) => [b.textContent.trim().slice(0, 20), b.getBoundingClientRect().height]).filter(([, h]) => h < 44));
  expect(tiny.length === 0, 'phone: every button is at least 44 px tall', JSON.stringify(tiny));
  await phone.page.screenshot({ path: path.join(shotsDir, 'relalg-web-phone.png') });
  // The Steps tab opened after the run works them out then; they fit the phone too.
  await phone.page.click('#tab-steps');
  await stepsState(phone.page, 'done');
  await phone.page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await openStep(phone.page, 6);
  await phone.page.waitForTimeout(400);
  const resultTop = await phone.page.$eval('#step-detail', (e) => e.getBoundingClientRect().top);
  expect(resultTop >= 0 && resultTop < 844 / 2, 'phone: a tapped step brings its result into sight', String(resultTop));
  await phone.page.click('#step-detail button');
  await phone.page.waitForTimeout(400);
  const markTop = await phone.page.$eval('.cm-step', (e) => e.getBoundingClientRect().top);
  expect(markTop >= 0 && markTop < 844, 'phone: "Select it in the input" brings the marked text into sight', String(markTop));
  const fingers = await phone.page.evaluate(() => ({
    rows: Math.min(...[...document.querySelectorAll('#steps-tree [role="treeitem"]:not([hidden])')].map((e) => e.getBoundingClientRect().height)),
    summary: document.querySelector('#steps-picture-box summary').getBoundingClientRect().height,
    tabs: [...document.querySelectorAll('[role="tab"]')].filter((t) => t.scrollWidth > t.clientWidth ||
      t.getBoundingClientRect().height > 50).map((t) => t.textContent),
  }));
  expect(fingers.rows >= 44 && fingers.summary >= 44 && fingers.tabs.length === 0,
    'phone: step rows and the picture\'s summary 44 px tall, every tab\'s label whole on one line', JSON.stringify(fingers));
  const phoneSteps = { width: await phone.page.evaluate(() => document.documentElement.scrollWidth), marked: await stepMarked(phone.page) };
  expect(phoneSteps.width <= 390 && phoneSteps.marked === 'product(Students, Courses)', 'phone layout: the Steps view',
    JSON.stringify(phoneSteps));
  await phone.axe('phone, steps');
  await phone.page.click('#tab-compare');
  await phone.axe('phone, compare');
  await phone.context.close();

  // The dark theme follows the system's setting.
  const dark = await openPage({ colorScheme: 'dark' });
  await dark.page.click('[data-example="staff.txt"]');
  await dark.page.waitForFunction(() => window.relalgEditor.state.doc.toString().startsWith('project('));
  await dark.page.fill('#input', (await dark.text()).replace('GT(salary', 'GT(salry'));
  await findingShown(dark.page, 'salry');
  await dark.run();
  const background = await dark.page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
  expect(background === 'rgb(24, 24, 24)', 'dark theme', background);
  await dark.axe('dark');
  await dark.page.screenshot({ path: path.join(shotsDir, 'relalg-web-dark.png') });
  await dark.page.click('#tab-steps');
  await stepsState(dark.page, 'done');
  await openStep(dark.page, 2);
  await dark.axe('dark, steps');
  await dark.page.click('#tab-compare');
  await dark.page.fill('#reference', 'project(Staff, name)');
  await dark.page.click('#compare-start');
  await dark.page.waitForFunction(() => ['different', 'same'].includes(document.getElementById('panel-compare').dataset.state),
    null, { timeout: 60000 });
  if (await dark.page.isVisible('#compare-hint')) await dark.page.click('#compare-hint');
  await dark.axe('dark, compare');
  await dark.context.close();

  if (process.env.RELALG_WEB_BIG) {
    const big = process.env.RELALG_WEB_BIG;
    const timed = await openPage();
    await timed.load(big);
    const started = Date.now();
    const got = await timed.run();
    const secs = (Date.now() - started) / 1000;
    const line = await timed.page.$eval('#status', (e) => e.textContent);
    console.log(`large input: ${fs.statSync(big).size} bytes, ${secs.toFixed(2)} s through the page (${line})`);
    const expectedFile = path.join(path.dirname(big), 'expected.txt');
    if (fs.existsSync(expectedFile)) {
      expect(got.report.length > 0 && decode(fs.readFileSync(expectedFile)).startsWith(got.report), 'large input: report', got.report.slice(0, 400));
    }
    // Still editable: a keystroke at the end of the file shows at once.
    await timed.page.focus('#input');
    await timed.page.keyboard.press('Control+End');
    const typed = Date.now();
    await timed.page.keyboard.type('x');
    await timed.page.waitForFunction(() => window.relalgEditor.state.doc.sliceString(window.relalgEditor.state.doc.length - 1) === 'x');
    console.log(`a keystroke in the large input: ${Date.now() - typed} ms`);
    await timed.context.close();
  }
  console.log(`screenshots: ${shotsDir}`);
} catch (e) {
  fail('browser test', e.stack ?? String(e));
} finally {
  await browser.close();
  server.close();
}
console.log(`browser: ${checks - failures} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
