// kit_maker_test.mjs TOOL MAKER TEMPLATES WORK [CORPUS]: the kit maker (kit-maker.js, the kit tool's
// C++ built for wasm) against the native intro-kit TOOL on a table of kits: the check's report line
// for line (problems with file, line and column, warnings, the files from the show's own kit, the
// playback mode), the refusal of a bad kit, the page program that plays the kit, the .kit bytes of
// `pack` and the zip bytes of `release` with the same templates and date.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [tool, makerPath, templatesDir, work, corpus] = process.argv.slice(2).map((a) => a && path.resolve(a));
const here = path.dirname(new URL(import.meta.url).pathname);
const testKit = path.join(here, "testkit");
const DATE = "2026-12-24";

const createKitMaker = createRequire(import.meta.url)(path.resolve(makerPath));
const maker = await createKitMaker();

const failures = [];
let checks = 0;
function check(condition, message) {
  checks += 1;
  if (!condition) failures.push(message);
}

function readFolder(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

function replaceLine(file, number, text) {
  const lines = fs.readFileSync(file, "utf8").split("\n");
  lines[number - 1] = text;
  fs.writeFileSync(file, lines.join("\n"));
}

// Each kit: a copy of the test kit changed; playback as --playback; compared: the check alone, its
// .kit too ("pack"), or its release zip as well ("release"). Each packing takes a second (zopfli on
// the logo), so the kits that differ only in what the check says are checked alone.
// Line 3 of texts.txt is the first presentation line, line 10 the first credit line.
const corpusFile = (name) => (corpus ? path.join(corpus, name) : "");
const KITS = [
  { name: "testkit", compared: "release", change() {} },
  {
    name: "badkit",  // errors of three files and warnings at once, as the check tests' table has them
    compared: "check",
    change(dir) {
      replaceLine(path.join(dir, "texts.txt"), 4, "greets to 8bit! ~");
      replaceLine(path.join(dir, "texts.txt"), 8, "UPPER case is shown as lower   ");
      replaceLine(path.join(dir, "texts.txt"), 11, "music: oboe4 ^ team zarvo");
      fs.writeFileSync(path.join(dir, "title.txt"), "Kit\tTest\n");
      fs.writeFileSync(path.join(dir, "colours.txt"), "presentation #ffd04g\n");
      fs.writeFileSync(path.join(dir, "Music.XM"), "not the module");
    },
  },
  {
    name: "jpeg-logo",  // a colour JPEG for the logo (stb_image's JPEG decoder), and ft2 asked for
    playback: "ft2",
    compared: "pack",
    change(dir) {
      fs.rmSync(path.join(dir, "logo.png"));
      fs.copyFileSync(path.join(here, "kit_maker", "logo.jpg"), path.join(dir, "logo.jpg"));
    },
  },
  {
    name: "own-xm",  // a module of its own with ft2-only commands; texts and title the show's own
    compared: "check",
    needs: corpusFile("ft2/DelayCombination.xm"),
    change(dir) {
      fs.rmSync(path.join(dir, "texts.txt"));
      fs.rmSync(path.join(dir, "title.txt"));
      fs.copyFileSync(corpusFile("ft2/DelayCombination.xm"), path.join(dir, "music.xm"));
    },
  },
  {
    name: "own-s3m",  // an S3M, which plays in the st3 mode
    compared: "check",
    program: "intro-trackers.js",
    needs: corpusFile("st3/LoopReset.s3m"),
    change(dir) {
      fs.copyFileSync(corpusFile("st3/LoopReset.s3m"), path.join(dir, "music.s3m"));
    },
  },
  {
    name: "own-mod",  // a MOD: its release's page plays it with the page's program of every format
    compared: "release",
    program: "intro-trackers.js",
    needs: corpusFile("mod/bugsquish_corpses.mod"),
    change(dir) {
      fs.copyFileSync(corpusFile("mod/bugsquish_corpses.mod"), path.join(dir, "music.mod"));
    },
  },
  {
    name: "own-it",  // an IT, which plays in the it mode
    compared: "check",
    program: "intro-trackers.js",
    needs: corpusFile("it/pingus_gd-matth.it"),
    change(dir) {
      fs.copyFileSync(corpusFile("it/pingus_gd-matth.it"), path.join(dir, "music.it"));
    },
  },
  {
    name: "zlib-bomb-logo",  // a hostile logo whose image data inflates to a gigabyte: refused, bounded
    compared: "check",
    needs: corpusFile("hostile3/kit-zlib-bomb-1g.png"),
    change(dir) {
      fs.copyFileSync(corpusFile("hostile3/kit-zlib-bomb-1g.png"), path.join(dir, "logo.png"));
    },
  },
  {
    name: "big-module",  // past 256 KiB of content: packed by zlib at its best instead of zopfli
    compared: "release",
    needs: corpusFile("real/flobopuyo_game1.xm"),
    change(dir) {
      fs.copyFileSync(corpusFile("real/flobopuyo_game1.xm"), path.join(dir, "music.xm"));
    },
  },
];

const templates = {};
for (const name of maker.templateNames()) templates[name] = fs.readFileSync(path.join(templatesDir, name));

function native(args) {
  const run = spawnSync(tool, args, { cwd: work, encoding: "utf8" });
  return { code: run.status, lines: run.stderr.split("\n").filter((line) => line !== "") };
}

for (const kit of KITS) {
  if (kit.needs !== undefined && !(kit.needs && fs.existsSync(kit.needs))) {
    console.log(`kit_maker_test: ${kit.name}: left out (no corpus file ${kit.needs || "(no corpus)"})`);
    continue;
  }
  const dir = path.join(work, kit.name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.cpSync(testKit, dir, { recursive: true });
  kit.change(dir);
  const files = readFolder(dir);
  const options = { name: kit.name, playback: kit.playback };
  const playback = kit.playback ? ["--playback", kit.playback] : [];

  const said = native(["check", kit.name, ...playback]);
  const result = maker.check(files, options);
  check(JSON.stringify(result.report) === JSON.stringify(said.lines),
        `${kit.name}: check's report differs:\n  native: ${said.lines.join("\n          ")}\n  wasm:   ` +
        result.report.join("\n          "));
  check(result.ok === (said.code === 0), `${kit.name}: check says ok ${result.ok}, intro-kit exited ${said.code}`);
  check(result.problems.every((p, i) => p.text === said.lines[i]) && result.problems.length <= said.lines.length,
        `${kit.name}: the problems' texts are not the report's first lines`);
  const fromShow = said.lines.join("\n").match(/from the show's own kit: (.*)/);
  check(!fromShow || fromShow[1] === (result.fromShow.join(", ") || "none"),
        `${kit.name}: fromShow ${result.fromShow} is not what intro-kit says (${fromShow && fromShow[1]})`);

  if (!result.ok) {
    check(result.problems.some((p) => !p.warning && p.line > 0 && p.column > 0 && p.file.startsWith(`${kit.name}/`)),
          `${kit.name}: no error of the kit's files with its line and column`);
    let refused = null;
    try {
      maker.pack(files, options);
    } catch (error) {
      refused = error;
    }
    check(refused && refused.result && refused.message === said.lines.join("\n"),
          `${kit.name}: pack of a refused kit did not throw the report (${refused && refused.message})`);
    console.log(`kit_maker_test: ${kit.name}: refused alike (${result.problems.map((p) => p.text).join("; ")})`);
    continue;
  }
  // The page's program that plays the kit: the show's own intro.js for an XM.
  const program = kit.program || "intro.js";
  check(result.program === program, `${kit.name}: the check names the page program ${result.program}, not ${program}`);
  if (kit.compared === "check") {
    console.log(`kit_maker_test: ${kit.name}: the same report (${result.playback} mode${result.playbackNote})`);
    continue;
  }

  const kitFile = path.join(work, `${kit.name}.kit`);
  const packed = native(["pack", kit.name, ...playback, "-o", kitFile]);
  const wasmKit = maker.pack(files, options);
  check(packed.code === 0 && Buffer.compare(fs.readFileSync(kitFile), wasmKit) === 0,
        `${kit.name}: the .kit bytes differ (native ${packed.code === 0 ? fs.statSync(kitFile).size : "failed"}, ` +
        `wasm ${wasmKit.length} bytes)`);

  // The quick packing (for previews): another compression of the same kit, which the tool reads.
  const quickKit = maker.pack(files, { ...options, quick: true });
  fs.writeFileSync(path.join(work, "quick.kit"), quickKit);
  const attached = native(["attach", path.join(work, "quick.kit"), path.resolve(templatesDir, "intro"), "-o",
                           path.join(work, "quick-intro")]);
  check(attached.code === 0 && Buffer.compare(quickKit, wasmKit) !== 0,
        `${kit.name}: the quick .kit is refused by intro-kit attach or is the smallest's: ${attached.lines}`);

  if (kit.compared === "pack") {
    console.log(`kit_maker_test: ${kit.name}: the same report and .kit (${wasmKit.length} bytes)`);
    continue;
  }
  const dist = path.join(work, `dist-${kit.name}`);
  const released = native(["release", kit.name, ...playback, "-o", dist, "--templates", templatesDir, "--date", DATE]);
  const started = Date.now();
  // The date once as a Date (late on the day, UTC), once as YYYY-MM-DD.
  const date = kit.name === "testkit" ? new Date(Date.UTC(2026, 11, 24, 23, 30)) : DATE;
  const wasmZip = maker.release(files, templates, date, options);
  const seconds = (Date.now() - started) / 1000;
  const nativeZip = path.join(dist, `${kit.name}.zip`);
  check(released.code === 0 && Buffer.compare(fs.readFileSync(nativeZip), wasmZip) === 0,
        `${kit.name}: the release zip differs (native ${released.code === 0 ? fs.statSync(nativeZip).size : "failed"}, ` +
        `wasm ${wasmZip.length} bytes)`);
  console.log(`kit_maker_test: ${kit.name}: the same report, .kit (${wasmKit.length} bytes) and zip ` +
              `(${wasmZip.length} bytes, ${seconds.toFixed(2)} s in wasm)`);
}

// The show's own kit, as the maker has it, is the project's kit/.
const showKit = maker.showKit();
const ownKit = path.join(here, "..", "..", "kit");
check(JSON.stringify(Object.keys(showKit).sort()) === JSON.stringify(fs.readdirSync(ownKit).sort()) &&
      Object.entries(showKit).every(([name, bytes]) => Buffer.compare(bytes, fs.readFileSync(path.join(ownKit, name))) === 0),
      `showKit() is not the project's kit/: ${Object.keys(showKit)}`);

// kitNames() is what the check reads: each name of a kind, alone in a kit, is taken as that kind's
// file (the kit's own, not the show's), and each kind's first name is the show's own kit's file.
const kinds = maker.kitNames();
check(JSON.stringify(Object.keys(kinds)) === JSON.stringify(["texts", "title", "logo", "music", "playback", "colours"]),
      `kitNames() has the kinds ${Object.keys(kinds)}`);
for (const [kind, names] of Object.entries(kinds)) {
  check(names.length > 0 && (kind === "playback" || names[0] in showKit), `kitNames().${kind}: ${names}`);
  for (const name of names) {
    const taken = maker.check({ [name]: "?" }, { name: "names" }).fromKit;
    check(taken.includes(name), `kitNames().${kind}: ${name} is not read by the check (it takes ${taken})`);
  }
}
check(kinds.music.includes("music.it") && kinds.music.includes("music.s3m"), `kitNames().music: ${kinds.music}`);

// A bad date is refused.
let badDate = null;
try {
  maker.release(readFolder(testKit), templates, "24.12.2026", { name: "testkit" });
} catch (error) {
  badDate = error;
}
check(badDate && /YYYY-MM-DD/.test(badDate.message), `a bad date was not refused (${badDate && badDate.message})`);

// A template missing is named, before any packing.
const fewer = { ...templates };
delete fewer["intro-x64.exe"];
let missing = null;
try {
  maker.release(readFolder(testKit), fewer, DATE, { name: "testkit" });
} catch (error) {
  missing = error;
}
check(missing && /intro-x64\.exe is not there/.test(missing.message),
      `a release without its 64-bit template did not fail with its name (${missing && missing.message})`);

for (const failure of failures) console.log(`FAIL: ${failure}`);
console.log(`kit_maker_test: ${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
