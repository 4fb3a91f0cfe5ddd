// The peer: puppeteer-cluster with two pages at once in one Chromium (the
// engine given), each target loaded and taken as a full-page PNG.
// Usage: node peer.js ENGINE LIST OUT_FOLDER   (prints the seconds taken)
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { Cluster } = require('puppeteer-cluster');

(async () => {
  const [engine, list, out] = process.argv.slice(2);
  const targets = fs.readFileSync(list, 'utf8').split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  const started = Date.now();
  const cluster = await Cluster.launch({
    puppeteer,
    concurrency: Cluster.CONCURRENCY_PAGE,
    maxConcurrency: 2,
    puppeteerOptions: {
      executablePath: engine,
      headless: true,
      args: ['--hide-scrollbars', '--no-sandbox'],
      defaultViewport: { width: 1280, height: 800 },
    },
  });
  let failed = 0;
  cluster.on('taskerror', (err, data) => { failed++; console.error(`peer: ${data.url}: ${err.message}`); });
  await cluster.task(async ({ page, data }) => {
    await page.goto(data.url, { waitUntil: 'load' });
    await page.screenshot({ path: path.join(out, `${data.i}.png`), fullPage: true });
  });
  targets.forEach((url, i) => cluster.queue({ url, i }));
  await cluster.idle();
  await cluster.close();
  console.log(((Date.now() - started) / 1000).toFixed(3), failed);
})().catch((e) => { console.error(e); process.exit(2); });
