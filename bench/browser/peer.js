// The peer: loads a page in Debian's Chromium through puppeteer-core and
// writes a full-page screenshot, as one process.
//   node peer.js URL OUT.png|OUT.jpg [--jpeg QUALITY] [--shell]
// --jpeg: a JPEG screenshot at that quality instead of PNG.
// --shell: Debian's headless shell (package chromium-headless-shell) in
// puppeteer's 'shell' mode instead of the browser in its default headless
// mode.
const fs = require('fs');
const puppeteer = require('puppeteer-core');

const runnable = (p) => {
  try {
    fs.accessSync(p, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
};

(async () => {
  const argv = process.argv.slice(2);
  const [url, out] = argv;
  const jpegAt = argv.indexOf('--jpeg');
  const quality = jpegAt >= 0 ? parseInt(argv[jpegAt + 1], 10) : undefined;
  const shell = argv.includes('--shell');
  if (!url || !out || (jpegAt >= 0 && !(quality >= 0 && quality <= 100))) {
    console.error('Usage: node peer.js URL OUT [--jpeg QUALITY] [--shell]');
    process.exit(64);
  }
  // Debian's Chromium itself where the package puts it (its /usr/bin
  // launcher script is slower to start), or its headless shell.
  const executablePath = (shell ? ['/usr/lib/chromium/chromium-headless-shell']
                                : ['/usr/lib/chromium/chromium', '/usr/bin/chromium']).find(runnable);
  if (!executablePath) {
    console.error(shell ? 'Install chromium-headless-shell' : 'Install chromium');
    process.exit(2);
  }
  const args = ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--hide-scrollbars', '--disable-gpu', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath,
    headless: shell ? 'shell' : true,
    args,
    defaultViewport: { width: 1280, height: 1024 },
  });
  try {
    const page = await browser.newPage();
    await page.goto(url, { waitUntil: 'load', timeout: 60000 });
    await page.screenshot(quality === undefined ? { path: out, fullPage: true }
                                                : { path: out, fullPage: true, type: 'jpeg', quality });
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e && e.message ? e.message : e);
  process.exit(2);
});
