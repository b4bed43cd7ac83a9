// web_pack.mjs -- the page's files made small for their download, at build time:
//   node web_pack.mjs program INTRO_JS INTRO_WASM
//     minifies the linked program's JavaScript (terser), then puts the wasm in place of
//     web_wasm.js's marker, deflated (zopfli, raw deflate) and in base64, and removes INTRO_WASM:
//     the program is one file, which a page opened from the file system can load.
//   node web_pack.mjs page INDEX_HTML OUTPUT
//     the page with its script minified and its style sheet's spaces dropped (the markup as it is).
// Needs Debian's node-terser (NODE_PATH=/usr/share/nodejs) and zopfli.
import { execFileSync } from 'node:child_process';
import { readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const MARKER = '@INTRO_WASM_DEFLATED@';
const [what, input, output] = process.argv.slice(2);
function fail(text) {
  console.error(`web_pack: ${text}`);
  process.exit(1);
}
if (!['program', 'page'].includes(what) || !input || !output) fail('usage: node web_pack.mjs program INTRO_JS INTRO_WASM | page INDEX_HTML OUTPUT');
let terser;
try {
  terser = createRequire(import.meta.url)('terser');
} catch (e) {
  fail(`terser is missing (Debian: node-terser, with NODE_PATH=/usr/share/nodejs): ${e.message}`);
}
// Names are shortened within each script; what the page and the program call each other by (Module
// fields, window.createIntro, introStatus, the exported functions) are properties and stay.
// watchFrames keeps its name: bench/web/page_frames.mjs leaves that callback out of its times.
const minify = async (code) => (await terser.minify(code, {
  ecma: 2017, compress: { passes: 2 }, mangle: { reserved: ['watchFrames'] }, keep_fnames: /^watchFrames$/,
})).code;

if (what === 'program') {
  const js = await minify(readFileSync(input, 'utf8'));
  const wasm = readFileSync(output);
  if (js.split(MARKER).length !== 2) fail(`${input} does not hold the wasm's marker once`);
  const deflated = execFileSync(process.env.ZOPFLI || 'zopfli', ['--deflate', '-c', output], { maxBuffer: 1 << 30 });
  writeFileSync(input, js.replace(MARKER, () => deflated.toString('base64')));
  unlinkSync(output);
  console.log(`web_pack: ${input}: ${js.length} bytes of JavaScript, the wasm's ${wasm.length} bytes deflated to ${deflated.length}`);
} else {
  let html = readFileSync(input, 'utf8');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  for (const [whole, code] of scripts) {
    const small = await minify(code);
    html = html.replace(whole, () => `<script>${small}</script>`);
  }
  html = html.replace(/<style>([\s\S]*?)<\/style>/g, (whole, css) =>
    `<style>${css.replace(/\s*\n\s*/g, '').replace(/\s*([{};:,])\s*/g, '$1')}</style>`);
  writeFileSync(output, html);
}
