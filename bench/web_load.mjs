// How soon the page is ready after a cold load, two ways: a new context (no cache, no kept text)
// in a browser that is already running, and a browser process started afresh for each load, as a
// student opening the page first thing (its own processes, caches and compiled code all cold).
// The page notes when its editor takes typing with the text in place
// (document.body.dataset.readyMillis, from the start of the navigation) and when relalg.wasm has
// arrived; for a fresh browser the time from asking for the page, its process started, to that
// moment is printed too. Prints each load and the medians.
//
// usage: node bench/web_load.mjs [SITE_DIR] [LOADS]   (default build-web/site, 5 loads)
// Needs tests/web's packages (cd tests/web && npm ci) and Debian's chromium (CHROMIUM names
// another).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);
const { chromium } = createRequire(path.join(here, '../tests/web/package.json'))('playwright-core');
const siteDir = path.resolve(process.argv[2] ?? path.join(here, '../build-web/site'));
const loads = Number(process.argv[3] ?? 5);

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

const kArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const launch = () => chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: kArgs });
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// One load in a new context of `browser`: when the editor took typing, when relalg.wasm had
// arrived (both from the start of the navigation), and the wall time from goto to ready.
async function loadOnce(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const asked = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { polling: 10 });
  const wall = Date.now() - asked;
  const programs = await page.evaluate(() => {
    const [entry] = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/relalg.wasm'));
    return entry ? Math.round(entry.responseEnd) : 0;
  });
  const ready = await page.evaluate(() => Number(document.body.dataset.readyMillis));
  await context.close();
  return { ready, programs, wall };
}

function summary(what, list) {
  console.log(`${what}, median of ${list.length}: ready in ${median(list.map((l) => l.ready))} ms; ` +
    `relalg.wasm fetched at ${median(list.map((l) => l.programs))} ms; ${median(list.map((l) => l.wall))} ms from asking`);
}

try {
  const warm = await launch();
  const inWarm = [];
  try {
    // One load first that counts for nothing: it starts the browser's page process.
    for (let i = -1; i < loads; i++) {
      const one = await loadOnce(warm);
      if (i < 0) continue;
      inWarm.push(one);
      console.log(`new context ${i + 1}: ready in ${one.ready} ms (relalg.wasm fetched at ${one.programs} ms)`);
    }
  } finally {
    await warm.close();
  }
  const fresh = [];
  for (let i = 0; i < loads; i++) {
    const started = Date.now();
    const browser = await launch();
    try {
      const one = await loadOnce(browser);
      fresh.push(one);
      console.log(`fresh browser ${i + 1}: ready in ${one.ready} ms (relalg.wasm fetched at ${one.programs} ms; ` +
        `${one.wall} ms from asking, ${Date.now() - started} ms with the browser's start)`);
    } finally {
      await browser.close();
    }
  }
  summary('a new context in a warm browser', inWarm);
  summary('a fresh browser process', fresh);
} finally {
  server.close();
}
