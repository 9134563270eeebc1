// How soon the page is ready after a cold load: each time a fresh browser profile (no cache, no
// kept text) opens the site, and the page notes when its editor takes typing with the text in
// place (document.body.dataset.readyMillis, from the start of the navigation) and when relalg
// and relalg-check are compiled, ready to run. Prints each load and the median.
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

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ready = [];
const runnable = [];
try {
  // One load first that counts for nothing: it starts the browser's page process.
  for (let i = -1; i < loads; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    // Ready to run: the programs fetched and compiled (a run of an empty text needs both).
    const programs = await page.evaluate(async () => {
      const [entry] = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/relalg.wasm'));
      return entry ? Math.round(entry.responseEnd) : 0;
    });
    const millis = await page.evaluate(() => Number(document.body.dataset.readyMillis));
    if (i >= 0) {
      ready.push(millis);
      runnable.push(programs);
      console.log(`load ${i + 1}: ready in ${millis} ms (relalg.wasm fetched at ${programs} ms)`);
    }
    await context.close();
  }
  console.log(`median of ${loads}: ready in ${median(ready)} ms; relalg.wasm fetched at ${median(runnable)} ms`);
} finally {
  await browser.close();
  server.close();
}
