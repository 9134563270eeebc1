// The site in a real browser: Debian's chromium, driven by playwright-core, against the site
// served on 127.0.0.1. Runs the end-to-end case folders through the page and compares the
// report and the diagnostics with the expected files; checks that a finding appears for a
// pitfall, and that a click on it moves the cursor there; saves a screenshot.
//
// usage: node browser_test.mjs SITE_DIR CASES_DIR SCREENSHOT.png
// CHROMIUM names the browser (default /usr/bin/chromium). RELALG_WEB_BIG names a large input to
// time through the page as well (its report is compared with expected.txt beside it, if any).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [siteArg, casesDir, screenshot] = process.argv.slice(2);
if (!screenshot) {
  console.error('usage: node browser_test.mjs SITE_DIR CASES_DIR SCREENSHOT.png');
  process.exit(2);
}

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
const fail = (what, detail) => { failures++; console.log(`FAIL ${what}\n${detail}`); };
const decode = (bytes) => new TextDecoder('utf-8').decode(bytes);

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (e) => fail('page error', String(e)));
  await page.goto(url);

  const runs = () => page.$eval('#report', (e) => Number(e.dataset.runs));
  async function runPage() {
    const before = await runs();
    await page.click('#run');
    await page.waitForFunction((n) => Number(document.getElementById('report').dataset.runs) > n,
      before, { timeout: 60000 });
    return {
      report: await page.$eval('#report', (e) => e.textContent),
      diagnostics: await page.$eval('#diagnostics', (e) => e.textContent),
    };
  }

  // Each case whose only arguments are its input and a report, loaded as a file: byte for byte.
  let cases = 0;
  for (const name of fs.readdirSync(casesDir).sort()) {
    const dir = path.join(casesDir, name);
    const has = (f) => fs.existsSync(path.join(dir, f));
    if (!has('input.txt') || !has('expected.txt') || has('args') || has('memory_limit')) continue;
    await page.$eval('#status', (e) => { e.textContent = ''; });
    await page.setInputFiles('#file', path.join(dir, 'input.txt'));
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('loaded'));
    const got = await runPage();
    const wantReport = decode(fs.readFileSync(path.join(dir, 'expected.txt')));
    const wantErr = has('stderr.txt') ? decode(fs.readFileSync(path.join(dir, 'stderr.txt'))) : '';
    if (got.report !== wantReport) fail(`${name}: report`, `expected:\n${wantReport.slice(0, 800)}\ngot:\n${got.report.slice(0, 800)}`);
    if (got.diagnostics !== wantErr) fail(`${name}: diagnostics`, `expected:\n${wantErr.slice(0, 800)}\ngot:\n${got.diagnostics.slice(0, 800)}`);
    cases++;
  }
  console.log(`${cases} end-to-end cases run through the page`);

  // Typed text: the editor's text goes in as UTF-8 with LF line ends.
  const staff = decode(fs.readFileSync(path.join(casesDir, 'example_staff', 'input.txt')));
  await page.fill('#input', staff);
  const typed = await runPage();
  const want = decode(fs.readFileSync(path.join(casesDir, 'example_staff', 'expected.txt')));
  if (typed.report !== want) fail('typed example: report', typed.report);

  // A pitfall gets a finding, and a click on it puts the cursor on its line and column.
  const pitfall = "project(Staff, name)\n\nStaff(id int, name char(12), salary int)\n1, 'Ann', 4200\n";
  await page.fill('#input', pitfall);
  await runPage();
  const texts = await page.$$eval('#findings > *', (items) => items.map((i) => i.textContent));
  if (!texts.some((t) => t.includes('4:3: warning: a space before this field'))) {
    fail('pitfall finding', texts.join('\n---\n'));
  } else {
    await page.click('#findings > li button');
    const at = await page.$eval('#input', (e) => e.selectionStart);
    const expected = pitfall.split('\n').slice(0, 3).join('\n').length + 1 + 2;
    if (at !== expected) fail('finding click', `cursor at ${at}, expected ${expected}`);
  }

  if (process.env.RELALG_WEB_BIG) {
    const big = process.env.RELALG_WEB_BIG;
    await page.$eval('#status', (e) => { e.textContent = ''; });
    await page.setInputFiles('#file', big);
    await page.waitForFunction(() => document.getElementById('status').textContent.includes('bytes'),
      null, { timeout: 120000 });
    const started = Date.now();
    const got = await runPage();
    const seconds = (Date.now() - started) / 1000;
    const status = await page.$eval('#status', (e) => e.textContent);
    console.log(`large input: ${fs.statSync(big).size} bytes, ${seconds.toFixed(2)} s through the page (${status})`);
    const expected = path.join(path.dirname(big), 'expected.txt');
    // The page shows the beginning of a long report.
    if (fs.existsSync(expected) && (got.report.length === 0 ||
        !decode(fs.readFileSync(expected)).startsWith(got.report))) {
      fail('large input: report', got.report.slice(0, 400));
    }
  }

  // The screenshot: the join example, with one name misspelled.
  await page.selectOption('#example', 'university.txt');
  await page.waitForFunction(() => document.getElementById('input').value.startsWith('project('));
  const university = await page.$eval('#input', (e) => e.value);
  await page.fill('#input', university.replace('EQ(esid, sid)', 'EQ(esid, sdi)'));
  await runPage();
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`screenshot: ${screenshot}`);
} catch (e) {
  fail('browser test', e.stack ?? String(e));
} finally {
  await browser.close();
  server.close();
}
console.log(failures === 0 ? 'browser test passed' : `${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
