// web_page_test.mjs -- the intro's web page in headless Chromium, served from 127.0.0.1: the
// picture lit and crisply scaled after the fade-in, the sound device playing 44100 frames a second,
// the song clock following the sound exactly as natively, the two Escapes and the exit code, the
// prompt where sound waits for the user, the ScriptProcessor fallback, leaving the page, and no
// console errors.
//   node web_page_test.mjs PAGE_DIR NATIVE_TRACE.csv
// NATIVE_TRACE.csv: intro-capture --trace of the first seconds of the native show (its song clock
// at each audio position). Prints a line per check; exits 1 when one fails.
import { readFileSync } from 'node:fs';
import { launch, serve, sleep } from './cdp.mjs';
import { decodePng } from './png.mjs';

const [pageDir, tracePath] = process.argv.slice(2);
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

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.send('Log.enable');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 1, mobile: false });
  await page.send('Page.navigate', { url });
  return page;
}

// The whole show with sound allowed: start, sound rate and clock, the lit picture, both Escapes.
async function showCase(server) {
  const browser = await launch({ flags: AUTOPLAY });
  try {
    const page = await openPage(browser, `${server.url}/index.html`);
    const started = await page.waitFor('introStatus().audio_frames > 0', 15000);
    check('the show starts and its sound plays', !!started, started ? 'frames are being played' : 'no frame played in 15 s');
    if (!started) return;
    if (process.env.EXPECT_TITLE) {
      const title = await page.eval('document.title');
      check('the page is titled by its kit', title === process.env.EXPECT_TITLE, `"${title}"`);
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

const server = await serve(pageDir);
try {
  for (const run of [showCase, promptCase, processorCase]) {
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
