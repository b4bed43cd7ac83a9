// big_module_page.mjs -- a web page whose kit carries a 12 MB module, in headless Chromium: the show
// starts and its sound plays on (the page's memory grows to hold the module), no console errors;
// then a page whose kit is damaged: the refusal is shown in the page and the program ends with -1;
// with MOD_PAGE_DIR, a MOD kit's released page plays with sound, and REFUSING_DIR, the same kit
// beside the show's own program (which plays XM alone), is refused in words.
//   node big_module_page.mjs PAGE_DIR DAMAGED_PAGE_DIR [MOD_PAGE_DIR REFUSING_DIR]
import { launch, serve, sleep } from '../web/cdp.mjs';

const [pageDir, damagedDir, modDir, refusingDir] = process.argv.slice(2);
// The pages' servers, closed once the browser is (a page still open may hold its connection).
const server = await serve(pageDir);
const servers = [server];
const browser = await launch({ flags: ['--autoplay-policy=no-user-gesture-required'] });
let failures = 0;
function check(what, ok, detail) {
  console.log(`${ok ? 'PASS' : 'FAIL'} ${what}: ${detail}`);
  if (!ok) failures++;
}
try {
  const page = await browser.newPage();
  await page.send('Log.enable');
  await page.send('Page.navigate', { url: `${server.url}/index.html` });
  const started = await page.waitFor('introStatus().audio_frames > 0', 30000);
  check('the show with a 12 MB module starts and its sound plays', !!started, started ? 'frames played' : 'none in 30 s');
  const first = await page.eval('Object.assign({ t: performance.now() }, introStatus())');
  await sleep(3000);
  const last = await page.eval('Object.assign({ t: performance.now() }, introStatus())');
  const rate = (last.audio_frames - first.audio_frames) / ((last.t - first.t) / 1000);
  check('its sound goes on at 44100 frames a second (+-5%)', Math.abs(rate - 44100) <= 2205 && last.exited === null,
    `${rate.toFixed(0)} frames/s, exited ${last.exited}`);
  const errors = page.console.filter((line) => /^(error|exception|assert)/.test(line));
  check('no errors on the console', errors.length === 0, errors.length ? errors.slice(0, 3).join(' | ') : 'none');
} catch (error) {
  check('the page', false, String(error));
}
// A page whose program refuses its kit: it says so in the page, and the program ends with -1.
async function refused(what, dir, said) {
  const served = await serve(dir);
  servers.push(served);
  try {
    const page = await browser.newPage();
    await page.send('Page.navigate', { url: `${served.url}/index.html` });
    const ended = await page.waitFor('introStatus().exited !== null', 15000);
    const status = await page.eval('introStatus()');
    const text = await page.eval('document.body.innerText');
    check(`${what} is refused in the page and the program ends with -1`, !!ended && status.exited === -1 && said.test(text),
      `exited ${status.exited}, page says "${text.replace(/\s+/g, ' ').trim()}"`);
  } catch (error) {
    check(what, false, String(error));
  }
}
await refused('a damaged kit', damagedDir, /intro\.kit: kit refused: damaged/);
if (modDir) {
  const served = await serve(modDir);
  servers.push(served);
  try {
    const page = await browser.newPage();
    await page.send('Log.enable');
    await page.send('Page.navigate', { url: `${served.url}/index.html` });
    const started = await page.waitFor('introStatus().audio_frames > 0 && introStatus().song_ms > 1000', 20000);
    const errors = page.console.filter((line) => /^(error|exception|assert)/.test(line));
    check('a MOD kit\'s released page plays it with sound, no errors on the console', !!started && errors.length === 0,
      `${started ? 'sound plays' : 'no sound in 20 s'}; ${errors.length ? errors.slice(0, 3).join(' | ') : 'no errors'}`);
  } catch (error) {
    check('the MOD kit\'s page', false, String(error));
  }
  await refused('a MOD kit beside the show\'s own program', refusingDir, /cannot be played \(this program reads XM modules\)/);
}
await browser.close();
for (const served of servers) await served.close();
process.exit(failures ? 1 : 0);
