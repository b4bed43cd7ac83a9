// maker_test.mjs -- the intro maker (maker.html) in headless Chromium, served from 127.0.0.1: a kit
// with bad lines dropped on the page shows every problem intro-kit check finds, beside its file with
// its line and column; the test kit's preview shows its texts (the first presentation line's region
// of a frame against intro-kit preview's frame at the same song clock, and unlike the show's own);
// a module dropped is heard (the time it takes is printed); the release downloaded from the page is
// the very zip intro-kit release makes of the same kit on the same date, and its web/index.html
// plays from file://; and the maker opened from the file system checks and previews.
// The rows are the tool's kinds of kit file with its names; keys typed in the page's fields never
// reach the preview; modules of the other formats (the MODULEs after the first) are previewed with
// no problem; the show's own page links to the maker beside it and a release's page does not, and
// neither looks for it.
//   node maker_test.mjs PAGE_DIR INTRO_KIT INTRO_CAPTURE TEST_KIT MODULE [MODULE...]
// Prints a line per check; exits 1 when one fails.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, serve, sleep } from './cdp.mjs';
import { decodePng } from './png.mjs';

const [pageDir, kitTool, capture, testKit, modulePath, ...otherModules] = process.argv.slice(2).map((a) => resolve(a));
if (!modulePath) {
  console.error('usage: node maker_test.mjs PAGE_DIR INTRO_KIT INTRO_CAPTURE TEST_KIT MODULE [MODULE...]');
  process.exit(2);
}
const AUTOPLAY = ['--autoplay-policy=no-user-gesture-required'];
const DATE = '2026-12-31';
const work = mkdtempSync(join(tmpdir(), 'intro-maker-'));

let failures = 0;
function check(what, ok, detail) {
  console.log(`${ok ? 'PASS' : 'FAIL'} ${what}: ${detail}`);
  if (!ok) failures++;
}
const errorsOf = (page) => page.console.filter((line) => /^(error|exception|assert)/.test(line));

async function openMaker(browser, url) {
  const page = await browser.newPage();
  await page.send('Log.enable');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1300, height: 900, deviceScaleFactor: 1, mobile: false });
  await page.send('Page.navigate', { url });
  const ready = await page.waitFor('window.makerStatus && makerStatus().ready', 15000);
  if (!ready) throw new Error(`the maker did not get ready: "${await page.eval('document.body.innerText').catch(() => '?')}"`);
  return page;
}

// Files dropped on the page (on its header, away from the rows that each take one file), as a
// user drags them from a file manager.
async function drop(page, files) {
  const data = { items: [], files, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await page.send('Input.dispatchDragEvent', { type, x: 60, y: 12, data });
}
// Waits for the page to have checked the files dropped at or after the time given.
const checkedAfter = (page, t) => page.waitFor(`makerStatus().checked_at > ${t} && makerStatus()`, 10000);

// The problems intro-kit check prints for a folder: { file, line, column, text }.
function nativeProblems(dir) {
  const run = spawnSync(kitTool, ['check', dir], { encoding: 'utf8' });
  return run.stderr.split('\n').filter((l) => l && !l.startsWith('intro-kit:')).map((l) => {
    const m = /^(.*?)(?::(\d+):(\d+))?: (.*)$/.exec(l);
    return { file: basename(m[1]), line: Number(m[2] || 0), column: Number(m[3] || 0), text: m[4] };
  });
}

// A kit with mistakes in several files: intro-kit check's problems, each in the page beside its file.
async function problemsCase(browser, server) {
  const bad = join(work, 'bad');
  cpSync(testKit, bad, { recursive: true });
  const texts = readFileSync(join(testKit, 'texts.txt'), 'utf8').split('\n');
  const third = texts.findIndex((l) => l && !l.startsWith('#')) + 2;
  texts[third] = 'who? \u00abus\u00bb  ';  // a character outside the font, and trailing spaces
  writeFileSync(join(bad, 'texts.txt'), texts.join('\n'));
  writeFileSync(join(bad, 'title.txt'), 'a title\twith a tab\n');
  writeFileSync(join(bad, 'Music.XM'), readFileSync(modulePath));
  const expected = nativeProblems(bad);
  const page = await openMaker(browser, `${server.url}/maker.html`);
  const t = await page.eval('performance.now()');
  await drop(page, readdirSync(bad).map((n) => join(bad, n)));
  await checkedAfter(page, t);
  // What the page shows: each problem's file (its row), line, column and words.
  const shown = await page.eval(`Array.from(document.querySelectorAll('#files li')).map((li) => ({
    names: li.closest('.file').dataset.names.split(' '), line: Number(li.dataset.line),
    column: Number(li.dataset.column), text: li.textContent }))`);
  const missing = expected.filter((p) => !shown.some((s) => s.names.includes(p.file) && s.line === p.line && s.column === p.column && s.text.endsWith(p.text.replace(/^warning: /, '')) &&
    s.text.includes('warning: ') === p.text.startsWith('warning: ') &&
    (!p.line || s.text.startsWith(`line ${p.line}, column ${p.column}: `))));
  const where = expected.map((p) => `${p.file}:${p.line}:${p.column}`).join(' ');
  check('every problem intro-kit check finds is shown beside its file with its line and column',
    expected.length >= 4 && missing.length === 0 && shown.length === expected.length,
    `${expected.length} from intro-kit check (${where}), ${shown.length} in the page` +
    (missing.length ? `; missing: ${JSON.stringify(missing)}; shown: ${JSON.stringify(shown)}` : ''));
  const badLine = shown.find((s) => s.names.includes('texts.txt') && s.line === third + 1 && !/warning/.test(s.text));
  check('the bad line of texts.txt is given with its line and column in the page', !!badLine && badLine.column === 6,
    JSON.stringify(badLine));
  // The rows: one per kind the tool names, holding its names, the help of a kind of several names
  // naming each.
  const rows = await page.eval(`createKitMaker().then((m) => ({ names: m.kitNames(), rows: Array.from(
    document.querySelectorAll('[data-kind]')).map((b) => ({ kind: b.dataset.kind, names: b.dataset.names.split(' '),
    what: b.querySelector('.what').textContent })) }))`);
  const kinds = Object.entries(rows.names);
  check('the page has a row per kind of kit file the tool reads, with its names and the help naming them',
    kinds.length >= 6 && rows.rows.length === kinds.length && kinds.every(([kind, names], i) => rows.rows[i].kind === kind &&
      rows.rows[i].names.join() === names.join() && (names.length < 2 || names.every((n) => rows.rows[i].what.includes(n)))),
    `tool: ${JSON.stringify(rows.names)}; page: ${JSON.stringify(rows.rows)}`);
  const refused = await page.eval(`({ kit: makerStatus().kit, release: document.getElementById('download').disabled })`);
  check('a kit with problems is neither previewed nor released', !refused.kit && refused.release, JSON.stringify(refused));
  const errors = errorsOf(page);
  check('no errors on the console (problems)', errors.length === 0, errors.slice(0, 3).join(' | ') || 'none');
  await page.send('Page.close').catch(() => {});
}

// The frame the preview draws once its song clock has passed ms: its pixels (RGBA, 400 x 300) and
// the clock it was drawn at, read as the program puts it on the canvas.
const GRAB = (ms) => `new Promise((done) => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
    put.call(this, image, x, y);
    const s = makerStatus().preview;
    if (s.song_ms < ${ms} || s.state !== 1) return;
    CanvasRenderingContext2D.prototype.putImageData = put;
    done({ ms: s.song_ms, png: this.canvas.toDataURL('image/png') });
  };
})`;
// Pixels in the first presentation line's region (right half, top rows) lit with the kit's
// presentation colour #ffd040 (red well above blue, unlike the greys and the lenses').
function textMask(image) {
  const mask = new Uint8Array(400 * 300);
  for (let y = 4; y < 34; y++) for (let x = 150; x < 400; x++) {
    const o = (y * image.width + x) * 4;
    mask[y * 400 + x] = image.rgba[o] - image.rgba[o + 2] > 30 ? 1 : 0;
  }
  return mask;
}
// Pixels of a's mask with no pixel of b's within one pixel (the lines' wobble), both ways.
function mismatch(a, b) {
  let count = 0;
  const near = (m, x, y) => {
    for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) if (m[(y + dy) * 400 + x + dx]) return true;
    return false;
  };
  for (let y = 1; y < 299; y++) for (let x = 1; x < 399; x++) {
    if (a[y * 400 + x] && !near(b, x, y)) count++;
    if (b[y * 400 + x] && !near(a, x, y)) count++;
  }
  return count;
}
const lit = (m) => m.reduce((s, v) => s + v, 0);
// The native show's frame at the song clock ms: the frame whose trace says it read that clock.
function nativeFrame(args, ms, name) {
  const dir = join(work, name);
  execFileSync(capture, [...args, '-q', '--fps', '60', '--seconds', '16', '--trace', join(work, `${name}.csv`)]);
  const rows = readFileSync(join(work, `${name}.csv`), 'utf8').split('\n').slice(1).filter((l) => /^\d/.test(l))
    .map((l) => l.split(',')).map((f) => ({ time: Number(f[1]), ms: Number(f[4]) }));
  const row = rows.find((r) => r.ms >= ms);
  // Half a frame after the frame's start: within it whatever the rounding.
  const at = (row.time + 1 / 120).toFixed(6);
  execFileSync(capture, [...args, '-q', '--fps', '60', '--seconds', '16', '--scale', '1', '--png', dir, '--at', at]);
  return { image: decodePng(readFileSync(join(dir, readdirSync(dir)[0]))), ms: row.ms };
}

// The test kit dropped: its preview plays with sound and shows its own first line.
async function previewCase(browser, server) {
  const page = await openMaker(browser, `${server.url}/maker.html`);
  const t = await page.eval('performance.now()');
  await drop(page, readdirSync(testKit).map((n) => join(testKit, n)));
  const checked = await checkedAfter(page, t);
  check('the test kit has no problem in the page', checked && checked.kit && checked.problems.every((p) => p.warning),
    JSON.stringify(checked && checked.problems));
  const heard = await page.waitFor('makerStatus().sound_at > 0 && makerStatus()', 10000);
  check('its preview starts with sound', !!heard, heard ? `heard ${(heard.sound_at - heard.changed_at).toFixed(0)} ms after the drop` : 'no sound');
  const grabbed = await Promise.race([page.eval(GRAB(14500)), sleep(25000).then(() => null)]);
  if (!grabbed) {
    check('the preview reaches the first presentation line', false, JSON.stringify(await page.eval('makerStatus().preview')));
    return;
  }
  const web = decodePng(Buffer.from(grabbed.png.split(',')[1], 'base64'));
  const kitPath = join(work, 'test.kit');
  execFileSync(kitTool, ['pack', testKit, '-o', kitPath], { stdio: 'ignore' });
  const native = nativeFrame(['--kit', kitPath], grabbed.ms, 'kit-frame');
  const own = nativeFrame([], grabbed.ms, 'own-frame');
  const [webMask, nativeMask, ownMask] = [web, native.image, own.image].map(textMask);
  const differs = mismatch(webMask, nativeMask), fromOwn = mismatch(webMask, ownMask);
  check('the preview shows the kit\'s first line as intro-kit preview does at the same song clock (and not the show\'s own)',
    lit(nativeMask) > 300 && differs <= lit(nativeMask) / 20 && fromOwn > lit(nativeMask) / 2,
    `at ${grabbed.ms} ms (native ${native.ms} ms): ${lit(webMask)} text pixels in the page, ${lit(nativeMask)} natively, ` +
    `${differs} apart by more than a pixel; ${fromOwn} apart from the show's own kit's frame`);

  // Escape typed in the release's name and date is theirs; on the page, it skips as in the show.
  const escape = async () => {
    for (const type of ['keyDown', 'keyUp'])
      await page.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27 });
    await sleep(300);
    return page.eval('makerStatus().preview.state');
  };
  const inFields = [];
  for (const field of ['name', 'date']) {
    await page.eval(`document.getElementById('${field}').focus()`);
    inFields.push(await escape());
  }
  await page.eval('document.activeElement.blur()');
  const onPage = await escape();
  check('Escape typed in the name and date fields leaves the preview playing; on the page it skips',
    inFields.every((state) => state === 1) && onPage === 2, `states after Escape: name ${inFields[0]}, date ${inFields[1]}, page ${onPage}`);

  // A module chosen on its row: the preview starts anew and is heard; modules of the other formats
  // the same, with no problem.
  await page.send('DOM.enable');
  const { root } = await page.send('DOM.getDocument');
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '[data-kind="music"] input[type=file]' });
  for (const module of [modulePath, ...otherModules]) {
    const before = await page.eval('performance.now()');
    await page.send('DOM.setFileInputFiles', { nodeId, files: [module] });
    const again = await page.waitFor(`makerStatus().changed_at > ${before} && makerStatus().sound_at > 0 && makerStatus()`, 10000);
    const from = await page.eval(`document.querySelector('[data-kind="music"] .from').textContent`);
    const as = `music${module.slice(module.lastIndexOf('.')).toLowerCase()}`;
    // An XM plays in the show's own program; the other formats in the page's program of every format.
    const program = as === 'music.xm' ? 'intro.js' : 'intro-trackers.js';
    check(`a module chosen (${basename(module)}) restarts the preview with it in ${program}, heard, with no problem`,
      !!again && again.preview.plays >= 2 && again.problems.length === 0 && from.includes(` as ${as},`) &&
        again.program === program,
      again ? `heard ${(again.sound_at - again.changed_at).toFixed(0)} ms after it was chosen in ${again.program}; ` +
        `"${from}"; problems: ${JSON.stringify(again.problems)}` : 'no sound');
  }
  const errors = errorsOf(page);
  check('no errors on the console (preview)', errors.length === 0, errors.slice(0, 3).join(' | ') || 'none');
  await page.send('Page.close').catch(() => {});
}

// The release from the page against intro-kit release of the same kit on the same date; then its
// web page from file://.
async function releaseCase(browser, server) {
  const templates = join(work, 'templates');
  mkdirSync(join(templates, 'web'), { recursive: true });
  for (const name of ['intro', 'intro.exe', 'intro-x64.exe']) {
    if (!existsSync(join(pageDir, 'templates', name))) {
      console.log(`SKIP the release: ${pageDir}/templates/${name} is not there (build the Windows programs, then the page)`);
      return;
    }
    copyFileSync(join(pageDir, 'templates', name), join(templates, name));
  }
  for (const name of ['index.html', 'intro.js', 'intro-trackers.js']) copyFileSync(join(pageDir, name), join(templates, 'web', name));
  const kit = join(work, 'testkit');
  cpSync(testKit, kit, { recursive: true });
  execFileSync(kitTool, ['release', kit, '-o', join(work, 'dist'), '--templates', templates, '--date', DATE], { stdio: 'ignore' });
  const expected = readFileSync(join(work, 'dist', 'testkit.zip'));

  const page = await openMaker(browser, `${server.url}/maker.html`);
  const downloads = join(work, 'downloads');
  mkdirSync(downloads);
  await page.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads }).catch(() =>
    browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads }));
  const t = await page.eval('performance.now()');
  await drop(page, readdirSync(testKit).map((n) => join(testKit, n)));
  await checkedAfter(page, t);
  await page.eval(`(() => { document.getElementById('name').value = 'testkit'; document.getElementById('date').value = '${DATE}';
    document.getElementById('download').click(); })()`);
  const file = join(downloads, 'testkit.zip');
  let zip = null;
  for (let i = 0; i < 150 && !zip; i++) {
    await sleep(100);
    if (existsSync(file)) zip = readFileSync(file);
    if (zip && zip.length < expected.length) zip = null;  // still being written
  }
  check('the release downloaded from the page is byte for byte intro-kit release\'s zip of the same kit and date',
    !!zip && zip.equals(expected), zip ? `${zip.length} bytes, intro-kit's ${expected.length}` :
      `nothing downloaded; the page says "${await page.eval("document.getElementById('said').textContent")}"`);
  const errors = errorsOf(page);
  check('no errors on the console (release)', errors.length === 0, errors.slice(0, 3).join(' | ') || 'none');
  await page.send('Page.close').catch(() => {});
  if (!zip) return;

  const unpacked = join(work, 'unpacked');
  execFileSync('python3', ['-m', 'zipfile', '-e', file, unpacked]);
  const title = readFileSync(join(testKit, 'title.txt'), 'utf8').split('\n')[0];
  const show = await browser.newPage();
  await show.send('Log.enable');
  await show.send('Page.navigate', { url: pathToFileURL(join(unpacked, 'testkit', 'web', 'index.html')).href });
  const played = await show.waitFor('window.introStatus && introStatus().audio_frames > 0', 10000);
  const shownTitle = await show.eval('document.title');
  check('the downloaded release\'s web/index.html plays from file://, titled by the kit', !!played && shownTitle === title,
    `${played ? 'sound plays' : 'no sound'}, title "${shownTitle}"`);
  const showErrors = errorsOf(show);
  check('no errors on the console (released page from file://)', showErrors.length === 0, showErrors.slice(0, 3).join(' | ') || 'none');
}

// The show's own page (build-web/) links to the maker beside it; a release of the show's own kit,
// whose page is the show's own otherwise, does not; neither page looks for the maker (no 404 on the
// console).
async function linkCase(browser, server) {
  const templates = join(work, 'templates');
  if (!existsSync(join(templates, 'intro.exe'))) {
    console.log('SKIP the maker\'s link in a release: no templates (see the release)');
    return;
  }
  const own = join(work, 'ownkit');
  mkdirSync(own);
  execFileSync(kitTool, ['release', own, '-o', join(work, 'dist-own'), '--templates', templates, '--date', DATE], { stdio: 'ignore' });
  const released = await serve(join(work, 'dist-own', 'ownkit', 'web'));
  // A browser that waits for a click before sound, so that the pages show their prompt, and the link.
  const waiting = await launch();
  try {
    for (const [what, url, linked] of [['the show\'s own page', `${server.url}/index.html`, true],
      ['a release\'s page', `${released.url}/index.html`, false]]) {
      const page = await waiting.newPage();
      await page.send('Log.enable');
      await page.send('Page.navigate', { url });
      const prompt = await page.waitFor(`getComputedStyle(document.getElementById('prompt')).display === 'flex'`, 10000);
      await sleep(300);
      const link = await page.eval(`getComputedStyle(document.getElementById('make')).display`);
      const errors = errorsOf(page);
      check(`${what} ${linked ? 'links' : 'does not link'} to the maker, with no error on the console`,
        !!prompt && (link === 'block') === linked && errors.length === 0,
        `${prompt ? 'the prompt shown' : 'no prompt'}, the link's display ${link}; errors: ${errors.slice(0, 3).join(' | ') || 'none'}`);
      await page.send('Page.close').catch(() => {});
    }
  } finally {
    await waiting.close();
    await released.close();
  }
}

// The maker opened from the file system: the tool and the show load, the kit is checked and previewed.
async function fileCase(browser) {
  const page = await openMaker(browser, pathToFileURL(join(pageDir, 'maker.html')).href);
  const t = await page.eval('performance.now()');
  await drop(page, readdirSync(testKit).map((n) => join(testKit, n)));
  const checked = await checkedAfter(page, t);
  const heard = await page.waitFor('makerStatus().sound_at > 0 && makerStatus()', 10000);
  check('from file:// the maker checks the kit and previews it with sound', !!checked && checked.kit && !!heard,
    heard ? `heard ${(heard.sound_at - heard.changed_at).toFixed(0)} ms after the drop` : `no sound: ${JSON.stringify(checked)}`);
  const errors = errorsOf(page);
  check('no errors on the console (maker from file://)', errors.length === 0, errors.slice(0, 3).join(' | ') || 'none');
}

const server = await serve(pageDir);
const browser = await launch({ flags: AUTOPLAY });
try {
  for (const run of [problemsCase, previewCase, releaseCase, linkCase, fileCase]) {
    const started = Date.now();
    try {
      await (run === fileCase ? run(browser) : run(browser, server));
    } catch (error) {
      check(run.name, false, String(error));
    }
    console.log(`(${run.name}: ${((Date.now() - started) / 1000).toFixed(1)} s)`);
  }
} finally {
  await browser.close();
  await server.close();
  rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `maker_test: ${failures} checks failed` : 'maker_test: all checks passed');
process.exit(failures ? 1 : 0);
