// page_frames.mjs -- the time the show's page spends in each animation frame's callback (one frame of
// the show: the sound device served, the effects drawn, the picture put on the canvas), in headless
// Chromium with sound allowed; prints the median, the 90th percentile, the largest and the mean over
// SECONDS of the presentation (after its fade-in), the page opened from the file system.
//   node bench/web/page_frames.mjs PAGE_DIR [SECONDS]
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';
import { launch, sleep } from '../../tests/web/cdp.mjs';

const [pageDir, seconds = '10'] = process.argv.slice(2);
if (!pageDir) {
  console.error('usage: node bench/web/page_frames.mjs PAGE_DIR [SECONDS]');
  process.exit(2);
}
// Every animation-frame callback of the page timed, from before the program loads.
const WRAP = `(() => { const raf = window.requestAnimationFrame.bind(window); window.frameTimes = [];
  window.requestAnimationFrame = (f) => f.name === 'watchFrames' ? raf(f) : raf((t) => { const s = performance.now();
    try { f(t); } finally { window.frameTimes.push(performance.now() - s); } }); })();`;
const browser = await launch({ flags: ['--autoplay-policy=no-user-gesture-required'] });
try {
  const page = await browser.newPage();
  await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: WRAP });
  await page.send('Page.navigate', { url: pathToFileURL(resolve(pageDir, 'index.html')).href });
  if (!(await page.waitFor('introStatus().state >= 1', 30000))) throw new Error('the show did not reach its presentation');
  await page.eval('window.frameTimes = []');
  await sleep(Number(seconds) * 1000);
  // (The page's own watcher of the screen's scale is left out.) Chromium gives the page's clock in
  // steps of 0.1 ms.
  const times = (await page.eval('window.frameTimes')).sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  // The mean tells apart what the steps round alike (the clock's steps are jittered, not truncated).
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  console.log(`${times.length} callbacks in ${seconds} s: median ${at(0.5).toFixed(3)} ms, 90% ${at(0.9).toFixed(3)} ms, ` +
    `largest ${times[times.length - 1].toFixed(3)} ms, mean ${mean.toFixed(3)} ms`);
} finally {
  await browser.close();
}
