// web_page_test.mjs -- the intro's web page in headless Chromium, served from 127.0.0.1: the
// picture lit and crisply scaled after the fade-in, the sound device playing 44100 frames a second,
// the song clock following the sound exactly as natively, the two Escapes and the exit code, the
// prompt where sound waits for the user, the ScriptProcessor fallback, leaving the page, and no
// console errors; whole device pixels when the screen's scale changes; opened from the file system
// (started by a click, and a folder without its program said so in words); and on a phone (touch,
// 390 x 844 at 3 device pixels a pixel): a tap starts it, a tap skips, a second tap ends it, the end
// screen, and "play again" with its sound and clock from 0.
//   node web_page_test.mjs PAGE_DIR NATIVE_TRACE.csv [TITLE [SONG_MS FRAME.png]]
// NATIVE_TRACE.csv: intro-capture --trace of the first seconds of the native show (its song clock
// at each audio position). With SONG_MS, the first frame the page draws at that song time or later
// is written to FRAME.png (its song time in FRAME.png.song_ms), for comparing with the native
// show's. Prints a line per check; exits 1 when one fails.
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, serve, sleep } from './cdp.mjs';
import { decodePng } from './png.mjs';

const [pageDir, tracePath, expectedTitle, frameAt, framePath] = process.argv.slice(2);
if (!pageDir || !tracePath) {
  console.error('usage: node web_page_test.mjs PAGE_DIR NATIVE_TRACE.csv');
  process.exit(2);
}
const AUTOPLAY = ['--autoplay-policy=no-user-gesture-required'];
const RATE = 44100;
// The song clock moves in 20 ms blocks; the page's poll may be a block behind the position it reads.
const CLOCK_SLACK_MS = 45;

// The native song clock at each audio position: [audio_frames, song_ms] rows in order.
const native = readFileSync(tracePath, 'utf8').trim().split('\n').slice(1).filter((l) => /^\d/.test(l))
  .map((line) => line.split(',')).map((f) => [Number(f[5]), Number(f[4])]);
function nativeClock(frames) {
  let found = null;
  for (const [at, ms] of native) if (at <= frames) found = ms;
  return found;
}

let failures = 0;
function check(what, ok, detail) {
  console.log(`${ok ? 'PASS' : 'FAIL'} ${what}: ${detail}`);
  if (!ok) failures++;
}
const status = (page) => page.eval('Object.assign({ t: performance.now() }, introStatus())');
const errorsOf = (page) => page.console.filter((line) => /^(error|exception|assert)/.test(line));

// Where the canvas is in device pixels, and whether its edges fall on whole device pixels.
const CANVAS_BOX = `(() => { const c = document.querySelector('canvas'), r = c.getBoundingClientRect(), d = devicePixelRatio;
  return { ratio: d, left: r.left * d, top: r.top * d, width: r.width * d, height: r.height * d, pixels: c.width,
           scrollWidth: document.scrollingElement.scrollWidth, innerWidth }; })()`;
// Layout measures in 64ths of a CSS pixel: within one of those of a whole device pixel.
function onWholeDevicePixels(box, scale) {
  const near = (v, to) => Math.abs(v - to) <= box.ratio / 64 + 1e-6;
  return near(box.left, Math.round(box.left)) && near(box.top, Math.round(box.top)) && near(box.width, 400 * scale) &&
    near(box.height, 300 * scale);
}
// The screenshot (device pixels) holds the picture as even squares of scale x scale device pixels:
// the number of squares that are not of one colour.
function unevenSquares(shot, box, scale) {
  const left = Math.round(box.left), top = Math.round(box.top);
  let uneven = 0;
  for (let y = 0; y < 300; y++) {
    for (let x = 0; x < 400; x++) {
      const at = (dx, dy) => shot.rgba.readUInt32BE(((top + y * scale + dy) * shot.width + left + x * scale + dx) * 4);
      const corner = at(0, 0);
      let same = true;
      for (let dy = 0; dy < scale && same; dy++) for (let dx = 0; dx < scale && same; dx++) same = at(dx, dy) === corner;
      if (!same) uneven++;
    }
  }
  return uneven;
}

// Keeps the first frame the program puts on the canvas at song time `ms` or later, as the PNG the
// canvas holds right after it (before the next frame replaces it), with the song time it was drawn at.
const frameCatcher = (ms) => `(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    if (window.caughtFrame || typeof window.introStatus !== 'function') return;
    const songMs = window.introStatus().song_ms;
    if (songMs >= ${ms}) window.caughtFrame = { song_ms: songMs, png: this.canvas.toDataURL('image/png') };
  };
})()`;

async function openPage(browser, url, catchFrameAt = null) {
  const page = await browser.newPage();
  await page.send('Log.enable');
  if (catchFrameAt !== null) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: frameCatcher(catchFrameAt) });
  await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
  await page.send('Page.navigate', { url });
  return page;
}

// The whole show with sound allowed: start, sound rate and clock, the lit picture, both Escapes.
async function showCase(server) {
  const browser = await launch({ flags: AUTOPLAY });
  try {
    const page = await openPage(browser, `${server.url}/index.html`, frameAt ? Number(frameAt) : null);
    const started = await page.waitFor('introStatus().audio_frames > 0', 15000);
    check('the show starts and its sound plays', !!started, started ? 'frames are being played' : 'no frame played in 15 s');
    if (!started) return;
    if (expectedTitle) {
      const title = await page.eval('document.title');
      check('the page is titled by its kit', title === expectedTitle, `"${title}"`);
    }
    check('the cursor is hidden over the show', await page.eval('getComputedStyle(document.documentElement).cursor') === 'none',
      await page.eval('getComputedStyle(document.documentElement).cursor'));

    // Sound rate and song clock over four seconds.
    const samples = [];
    for (let i = 0; i <= 16; i++) {
      samples.push(await status(page));
      await sleep(250);
    }
    const first = samples[0];
    const last = samples[samples.length - 1];
    const rate = (last.audio_frames - first.audio_frames) / ((last.t - first.t) / 1000);
    check('audio_frames advance at 44100 per second (+-2%)', Math.abs(rate - RATE) <= RATE * 0.02, `${rate.toFixed(0)} frames/s`);
    let worst = 0;
    let missing = 0;
    for (const s of samples) {
      const expected = nativeClock(s.audio_frames);
      if (expected === null) missing++;
      else worst = Math.max(worst, Math.abs(s.song_ms - expected));
    }
    check('the song clock follows the sound as natively', missing === 0 && worst <= CLOCK_SLACK_MS,
      `largest difference from the native clock at the same audio position ${worst} ms over ${samples.length} samples` +
      (missing ? `, ${missing} beyond the native trace` : ''));

    // The fade-in ends (state 1) about 11 s into the sound; then the picture is lit.
    const lit = await page.waitFor('introStatus().state >= 1', 20000);
    check('the fade-in ends: state 1', !!lit, `state ${(await status(page)).state}`);
    await sleep(300);
    const canvas = await page.eval(`(() => { const c = document.querySelector('canvas'), r = c.getBoundingClientRect();
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return { width: c.width, height: c.height, box: [r.left, r.top, r.width, r.height], pixels: Array.from(d) }; })()`);
    const shot = decodePng(await page.screenshot());
    const [left, top, width, height] = canvas.box;
    check('the canvas is 400 x 300, scaled 2 x into the 800 x 600 page with its 4:3 shape',
      canvas.width === 400 && canvas.height === 300 && width === 800 && height === 600 && left === 0 && top === 0,
      `canvas ${canvas.width} x ${canvas.height} shown at ${width} x ${height} from (${left}, ${top})`);
    let brightness = 0;
    const seen = new Set();
    for (let i = 0; i < canvas.pixels.length; i += 4) {
      const [r, g, b] = canvas.pixels.slice(i, i + 3);
      brightness += (r + g + b) / 3;
      seen.add((r << 16) | (g << 8) | b);
    }
    brightness /= 120000;
    check('the picture is lit after the fade-in', brightness > 40 && seen.size > 1000,
      `mean brightness ${brightness.toFixed(1)} of 255, ${seen.size} colours`);
    // On screen every picture pixel must be an even 2 x 2 square of one colour: no smoothing.
    let blurred = 0;
    let shotBrightness = 0;
    for (let y = 0; y < 600; y += 2) {
      for (let x = 0; x < 800; x += 2) {
        const at = (dx, dy) => shot.rgba.readUInt32BE(((y + dy) * shot.width + x + dx) * 4);
        const corner = at(0, 0);
        if (at(1, 0) !== corner || at(0, 1) !== corner || at(1, 1) !== corner) blurred++;
        shotBrightness += ((corner >>> 24) + ((corner >>> 16) & 255) + ((corner >>> 8) & 255)) / 3;
      }
    }
    shotBrightness /= 120000;
    check('on screen each picture pixel is a sharp 2 x 2 square, and the screen is lit', shot.width === 800 &&
      blurred === 0 && shotBrightness > 40, `${blurred} of 120000 squares not of one colour, mean brightness ${shotBrightness.toFixed(1)}`);

    if (expectedTitle) {
      const title = await page.eval('document.title');
      check('the page is titled by its kit', title === expectedTitle, `"${title}"`);
    }

    if (frameAt) {
      const caught = await page.waitFor('window.caughtFrame', Number(frameAt) + 10000);
      check(`a frame drawn at song time ${frameAt} ms or just after is kept`, !!caught,
        caught ? `drawn at ${caught.song_ms} ms, written to ${framePath}` : 'no such frame');
      if (caught) {
        writeFileSync(framePath, Buffer.from(caught.png.replace(/^data:image\/png;base64,/, ''), 'base64'));
        writeFileSync(`${framePath}.song_ms`, `${caught.song_ms}\n`);
      }
    }

    // The screen's scale changes without a resize (a window moved to a 150% monitor): 700 x 525 at
    // 1, then at 1.5 device pixels a pixel; the picture goes from 1 x to 2 x in device pixels.
    await page.send('Emulation.setDeviceMetricsOverride', { width: 700, height: 525, deviceScaleFactor: 1, mobile: false });
    await sleep(300);
    const at1 = await page.eval(CANVAS_BOX);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 700, height: 525, deviceScaleFactor: 1.5, mobile: false });
    await sleep(300);
    const at15 = await page.eval(CANVAS_BOX);
    const shot15 = decodePng(await page.screenshot());
    const uneven = unevenSquares(shot15, at15, 2);
    check('a change of scale from 1 to 1.5 keeps whole device pixels (1 x, then 2 x, even squares on screen)',
      onWholeDevicePixels(at1, 1) && onWholeDevicePixels(at15, 2) && shot15.width === 1050 && uneven === 0,
      `at 1: ${at1.width} x ${at1.height} from (${at1.left}, ${at1.top}); at 1.5: ${at15.width} x ${at15.height} from ` +
      `(${at15.left}, ${at15.top}), screenshot ${shot15.width} wide, ${uneven} of 120000 squares not of one colour`);
    // Where even one device pixel a pixel does not fit: 1 x, the page scrolls, nothing is resampled.
    await page.send('Emulation.setDeviceMetricsOverride', { width: 300, height: 200, deviceScaleFactor: 1, mobile: false });
    await sleep(300);
    const small = await page.eval(CANVAS_BOX);
    check('in a page smaller than the picture it stays at one device pixel a pixel and scrolls',
      onWholeDevicePixels(small, 1) && small.left === 0 && small.scrollWidth === 400,
      `${small.width} x ${small.height} from (${small.left}, ${small.top}), page ${small.scrollWidth} wide`);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });

    // The first Escape starts the fade-out; the show goes on.
    await page.key('Escape', 'Escape', 27);
    const fading = await page.waitFor('introStatus().state === 2', 2000);
    const before = await status(page);
    await sleep(500);
    const after = await status(page);
    check('the first Escape starts the fade-out and the show goes on', !!fading && after.exited === null &&
      after.audio_frames > before.audio_frames, `state ${after.state}, exited ${after.exited}`);
    // A held Escape: its auto-repeat is the second press and ends the show.
    await page.key('Escape', 'Escape', 27, { repeat: true });
    const ended = await page.waitFor('introStatus().exited !== null', 2000);
    const end = await status(page);
    check('the second Escape ends the show with exit code 0', !!ended && end.exited === 0, `exited ${end.exited}`);
    const errors = errorsOf(page);
    check('no errors on the console', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');
  } finally {
    await browser.close();
  }
}

// Sound blocked until the user acts: the prompt over black, then a key starts sound and clock.
async function promptCase(server) {
  const browser = await launch();
  try {
    const page = await openPage(browser, `${server.url}/index.html`);
    await page.waitFor('document.readyState === "complete"', 5000);
    await sleep(1000);
    const waiting = await page.eval(`(() => { const p = document.getElementById('prompt');
      return { shown: getComputedStyle(p).display !== 'none', text: p.textContent, status: introStatus() }; })()`);
    check('where sound waits for the user, the page asks for a click or a key and the show waits',
      waiting.shown && waiting.text === 'click or press a key' && waiting.status.audio_frames === 0 && waiting.status.song_ms === 0,
      `prompt ${waiting.shown ? 'shown' : 'hidden'} "${waiting.text}", ${JSON.stringify(waiting.status)}`);
    await page.key('a', 'KeyA', 65);
    const started = await page.waitFor('introStatus().audio_frames > 0', 5000);
    const s = await status(page);
    const hidden = await page.eval(`getComputedStyle(document.getElementById('prompt')).display === 'none'`);
    check('a key starts the show: the prompt goes, sound and song clock start together', !!started && hidden &&
      s.state === 0 && Math.abs(s.song_ms - nativeClock(s.audio_frames)) <= CLOCK_SLACK_MS,
      `${JSON.stringify({ state: s.state, song_ms: s.song_ms, audio_frames: s.audio_frames })}, prompt ${hidden ? 'gone' : 'still shown'}`);
    const errors = errorsOf(page);
    check('no errors on the console (prompt)', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');
  } finally {
    await browser.close();
  }
}

// The ScriptProcessor fallback (forced): the same sound rate; then the page is left.
async function processorCase(server) {
  const browser = await launch({ flags: AUTOPLAY });
  try {
    const page = await openPage(browser, `${server.url}/index.html?audio=spn`);
    const started = await page.waitFor('introStatus().audio_frames > 0', 15000);
    await sleep(500);
    const a = await status(page);
    await sleep(2500);
    const b = await status(page);
    const rate = (b.audio_frames - a.audio_frames) / ((b.t - a.t) / 1000);
    check('through a ScriptProcessor too, audio_frames advance at 44100 per second (+-2%)',
      !!started && Math.abs(rate - RATE) <= RATE * 0.02 && Math.abs(b.song_ms - nativeClock(b.audio_frames)) <= CLOCK_SLACK_MS * 2,
      `${rate.toFixed(0)} frames/s, song clock ${b.song_ms} ms at ${b.audio_frames} frames`);
    // Leaving the page destroys the window: the show ends at once, without the fade-out.
    await page.eval(`window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))`);
    const left = await status(page);
    check('leaving the page ends the show at once, as the window\'s destruction does', left.exited === 0 && left.state === 0,
      `exited ${left.exited}, state ${left.state}`);
    const errors = errorsOf(page);
    check('no errors on the console (ScriptProcessor)', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');
  } finally {
    await browser.close();
  }
}

// Opened from the file system: the program comes with the page, nothing is fetched; a click starts
// it. A folder without its program says so in the page.
async function fileCase() {
  const browser = await launch();
  const bare = mkdtempSync(join(tmpdir(), 'intro-bare-page-'));
  try {
    const page = await openPage(browser, pathToFileURL(resolve(pageDir, 'index.html')).href);
    const waiting = await page.waitFor(`getComputedStyle(document.getElementById('prompt')).display !== 'none'`, 10000);
    check('from file:// the page loads and asks for a click', !!waiting,
      waiting ? 'prompt shown' : `no prompt; message "${await page.eval("document.getElementById('message').textContent")}"`);
    await page.click(400, 300);
    const started = await page.waitFor('introStatus().audio_frames > 0', 5000);
    const s = await status(page);
    check('from file:// a click starts the show with its sound', !!started && s.exited === null,
      JSON.stringify({ state: s.state, song_ms: s.song_ms, audio_frames: s.audio_frames }));
    const errors = errorsOf(page);
    check('no errors on the console (file://)', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');

    // A browser without WebAudio: the show runs silently, and the page says so.
    const mute = await browser.newPage();
    await mute.send('Page.addScriptToEvaluateOnNewDocument', { source: 'delete window.AudioContext; delete window.webkitAudioContext;' });
    await mute.send('Page.navigate', { url: pathToFileURL(resolve(pageDir, 'index.html')).href });
    const told = await mute.waitFor(`(() => { const n = document.getElementById('notice');
      return getComputedStyle(n).display !== 'none' && n.textContent; })()`, 5000);
    const runs = await mute.waitFor('introStatus().song_ms > 500 && introStatus().exited === null', 5000);
    check('without WebAudio the show runs silently and the page says so', !!told && /no sound/.test(told) && !!runs,
      `"${told}", ${JSON.stringify(await mute.eval('introStatus()'))}`);

    copyFileSync(join(pageDir, 'index.html'), join(bare, 'index.html'));
    const lost = await openPage(browser, pathToFileURL(join(bare, 'index.html')).href);
    const said = await lost.waitFor(`(() => { const m = document.getElementById('message');
      return getComputedStyle(m).display !== 'none' && m.textContent; })()`, 5000);
    check('a page whose program is missing says so in words', !!said && /intro\.js/.test(said), `"${said}"`);
  } finally {
    await browser.close();
    rmSync(bare, { recursive: true, force: true });
  }
}

// A phone: 390 x 844 CSS pixels at 3 device pixels each, touch only, sound waiting for the user.
async function phoneCase(server) {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    await page.send('Log.enable');
    await page.send('Emulation.setDeviceMetricsOverride', { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
    await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
    await page.send('Page.navigate', { url: `${server.url}/index.html` });
    const prompt = await page.waitFor(`(() => { const p = document.getElementById('prompt');
      return getComputedStyle(p).display !== 'none' && p.textContent; })()`, 10000);
    check('on a phone the prompt says "tap"', prompt === 'tap', `"${prompt}"`);
    await page.tap(195, 300);
    const started = await page.waitFor('introStatus().audio_frames > 0', 5000);
    check('a tap starts the show with its sound', !!started, JSON.stringify(await status(page)));
    if (!started) return;
    const box = await page.eval(CANVAS_BOX);
    check('on the phone the picture is 2 x in device pixels (800 x 600 of 1170 x 2532), on whole device pixels',
      onWholeDevicePixels(box, 2), `${box.width} x ${box.height} from (${box.left}, ${box.top})`);
    await sleep(1000);
    await page.tap(195, 300);
    const fading = await page.waitFor('introStatus().state === 2', 2000);
    const a = await status(page);
    await sleep(400);
    const b = await status(page);
    check('a tap during the show fades out to the credits, as Escape does', !!fading && b.exited === null &&
      b.audio_frames > a.audio_frames, `state ${b.state}, exited ${b.exited}`);
    await page.tap(195, 300);
    const ended = await page.waitFor('introStatus().exited !== null', 2000);
    const endScreen = await page.waitFor(`(() => { const e = document.getElementById('end'), b = document.getElementById('again');
      if (getComputedStyle(e).display === 'none') return null;
      const r = b.getBoundingClientRect(); return { text: b.textContent, x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`, 2000);
    check('a second tap ends the show; the end screen offers "play again"', !!ended &&
      (await status(page)).exited === 0 && endScreen && endScreen.text === 'play again', JSON.stringify(endScreen));
    if (!endScreen) return;
    const framesBefore = b.audio_frames;  // what the first showing had played during its fade-out
    await page.eval('window.notReloaded = true');
    await page.tap(endScreen.x, endScreen.y);
    const again = await page.waitFor('introStatus().plays === 2 && introStatus().audio_frames > 0 && introStatus()', 5000);
    await sleep(1000);
    const later = await status(page);
    const hidden = await page.eval(`getComputedStyle(document.getElementById('end')).display === 'none' && window.notReloaded`);
    check('"play again" starts the show anew: sound and song clock from 0, the end screen gone, the page not reloaded',
      !!again && again.exited === null && again.state === 0 && again.audio_frames < framesBefore && again.song_ms < 500 &&
      later.audio_frames > again.audio_frames && Math.abs(later.song_ms - nativeClock(later.audio_frames)) <= CLOCK_SLACK_MS &&
      hidden, `first ${JSON.stringify(again)}, a second later ${JSON.stringify(later)}, end screen ${hidden ? 'gone' : 'shown'}`);
    const errors = errorsOf(page);
    check('no errors on the console (phone)', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');
  } finally {
    await browser.close();
  }
}

const server = await serve(pageDir);
try {
  for (const run of [showCase, promptCase, processorCase, fileCase, phoneCase]) {
    try {
      await run(server);
    } catch (error) {
      check(run.name, false, String(error));
    }
  }
} finally {
  await server.close();
}
console.log(failures ? `web_page_test: ${failures} checks failed` : 'web_page_test: all checks passed');
process.exit(failures ? 1 : 0);
