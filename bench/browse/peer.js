// The peer of the browse benchmark: puppeteer-core connected to the Chromium
// that `scrollsnap browse` runs, taking full-page screenshots of the page
// already open in it, one per line read on stdin (the output file's path);
// it answers each with the milliseconds from the request to the file written.
//   node peer.js WS_ENDPOINT URL_PART
const puppeteer = require('puppeteer-core');
const readline = require('readline');

(async () => {
  const [endpoint, urlPart] = process.argv.slice(2);
  if (!endpoint || !urlPart) {
    console.error('Usage: node peer.js WS_ENDPOINT URL_PART');
    process.exit(64);
  }
  const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, defaultViewport: null });
  const pages = await browser.pages();
  const page = pages.find((p) => p.url().includes(urlPart));
  if (!page) {
    console.error('no page with ' + urlPart);
    process.exit(2);
  }
  console.log('ready');
  const lines = readline.createInterface({ input: process.stdin });
  for await (const out of lines) {
    if (!out) break;
    const start = process.hrtime.bigint();
    await page.screenshot({ path: out, fullPage: true });
    console.log(String(Number((process.hrtime.bigint() - start) / 1000000n)));
  }
  await browser.disconnect();
  process.exit(0);
})().catch((e) => {
  console.error(e && e.message ? e.message : e);
  process.exit(2);
});
