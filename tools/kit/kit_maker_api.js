// kit_maker_api.js -- the kit maker's JavaScript interface, built into kit-maker.js: intro-kit's own
// C++ checks, kit packing and release (kit_maker.cpp), run on files handed over as bytes.
//
//   const maker = await createKitMaker();      // kit-maker.js, the wasm inside; page, worker or node
//
//   maker.check(files, options) -> result
//     files: the kit folder's files, { "texts.txt": Uint8Array, "logo.png": ..., ... } (a Map too;
//     values Uint8Array, ArrayBuffer or string); each kit file missing is the show's own.
//     result: { ok, report, problems, fromKit, fromShow, ... }:
//       report    the lines `intro-kit check NAME` prints, in order
//       problems  [{ file, name, line, column, message, warning, fromShow, text }]: file as printed
//                 ("NAME/texts.txt"), name the file's own ("texts.txt"), line and column 1-based (0:
//                 the whole file), warning true for what is probably a mistake (the kit is made),
//                 fromShow true for a file of the show's own kit, text the printed line
//       fromKit, fromShow   the kit files taken from the files given and from the show's own kit
//       and when ok: title, showLines, creditLines, playback ("intro", "ft2", "pt2", "st3", "it"),
//       playbackNote, moduleFormat, moduleTitle, moduleTracker, moduleFt2Only, program (the page's
//       program that plays the kit: "intro.js", the show's, for an XM in the intro or ft2 mode,
//       "intro-trackers.js" for the others; the release's page gets it as its intro.js)
//   maker.pack(files, options) -> Uint8Array: the .kit file, the bytes of `intro-kit pack NAME`;
//     with options.quick the same kit deflated by zlib at its fastest (milliseconds, where the
//     smallest takes most of a second): for a preview, which plays it alike
//   maker.release(files, templates, date, options) -> Uint8Array: NAME.zip, the bytes of
//     `intro-kit release NAME --templates DIR --date DATE` (no video)
//     templates: the built programs as bytes, by the names maker.templateNames() gives ("intro.exe",
//     "intro-x64.exe", "intro", "web/index.html", "web/intro.js", "web/intro-trackers.js": intro-kit's
//     --templates folder; of the page's two programs only the one that plays the kit is needed)
//     date: "YYYY-MM-DD" or a Date (its UTC day) for the .nfo; omitted: today's
//   maker.showKit() -> { "texts.txt": Uint8Array, ... }: the show's own kit, which stands in for each
//     file a kit lacks
//   maker.templateNames() -> ["intro.exe", ...]: the files release() needs as templates
//   maker.kitNames() -> { texts: ["texts.txt"], title: ["title.txt"], logo: ["logo.png", "logo.jpg", ...],
//     music: ["music.xm", "music.mod", ...], playback: ["playback.txt"], colours: ["colours.txt"] }: the
//     names each kind of kit file may have (the first the usual one), the kinds in the tool's order
//   options (each optional): { name: the kit folder's name, which prefixes the files in the report
//     and names the release (then letters, digits, '.', '_' and '-'; default "intro"), playback: as
//     intro-kit's --playback (another name is a problem of the kit) }
//
// pack and release throw an Error when the kit is refused or the release fails: its message the
// report's lines (or the reason), with error.result the check's result as above.

var kitMakerKits = "/kits";

function kitMakerBytes(value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (typeof value === "string") return new TextEncoder().encode(value);
  throw new TypeError("kit-maker: a file's content is a Uint8Array, an ArrayBuffer or a string");
}

function kitMakerEntries(files) {
  if (!files) return [];
  return files instanceof Map ? Array.from(files.entries()) : Object.entries(files);
}

function kitMakerRemove(path) {
  var stat;
  try {
    stat = FS.stat(path);
  } catch (e) {
    return;
  }
  if (FS.isDir(stat.mode)) {
    FS.readdir(path).forEach(function (name) {
      if (name !== "." && name !== "..") kitMakerRemove(path + "/" + name);
    });
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// The files written under folder; names of at most depth folders deep ("web/intro.js" is 1 deep).
function kitMakerWrite(folder, files, depth) {
  kitMakerRemove(folder);
  FS.mkdir(folder);
  kitMakerEntries(files).forEach(function (entry) {
    var parts = String(entry[0]).split("/");
    if (parts.length > depth + 1 || parts.some(function (p) { return p === "" || p === "." || p === ".."; }))
      throw new Error("kit-maker: '" + entry[0] + "' is not a file name the folder can hold");
    var at = folder;
    for (var i = 0; i + 1 < parts.length; ++i) {
      at += "/" + parts[i];
      try {
        FS.mkdir(at);
      } catch (e) {
        // there already
      }
    }
    FS.writeFile(folder + "/" + parts.join("/"), kitMakerBytes(entry[1]));
  });
}

// Runs work with the kit's files in the folder NAME of /kits (the working folder, so that the report
// names them as `intro-kit check NAME` does), then removes them.
function kitMakerWithKit(files, options, work) {
  options = options || {};
  var name = options.name === undefined ? "intro" : String(options.name);
  if (name === "" || name.indexOf("/") >= 0 || name === "." || name === "..")
    throw new Error("kit-maker: '" + name + "' is not a folder name");
  try {
    FS.mkdir(kitMakerKits);
  } catch (e) {
    // there already
  }
  FS.chdir(kitMakerKits);
  kitMakerWrite(kitMakerKits + "/" + name, files, 0);
  try {
    return work(name, options.playback === undefined ? "" : String(options.playback));
  } finally {
    kitMakerRemove(kitMakerKits + "/" + name);
  }
}

function kitMakerBytesOf(result) {
  if (result.ok && result.bytes) return result.bytes;
  var error = new Error(result.message || result.report.join("\n"));
  error.result = result;
  throw error;
}

Module["check"] = function (files, options) {
  return kitMakerWithKit(files, options, function (name, playback) {
    return Module["checkFolder"](name, playback);
  });
};

Module["pack"] = function (files, options) {
  return kitMakerBytesOf(kitMakerWithKit(files, options, function (name, playback) {
    return Module["packFolder"](name, playback, !!(options && options.quick));
  }));
};

Module["showKit"] = function () {
  var files = {};
  FS.readdir("/show-kit").forEach(function (name) {
    if (name !== "." && name !== "..") files[name] = FS.readFile("/show-kit/" + name);
  });
  return files;
};

Module["release"] = function (files, templates, date, options) {
  if (date instanceof Date) date = date.toISOString().slice(0, 10);
  var folder = "/templates";
  kitMakerWrite(folder, templates, 1);
  try {
    return kitMakerBytesOf(kitMakerWithKit(files, options, function (name, playback) {
      return Module["releaseFolder"](name, folder, date === undefined || date === null ? "" : String(date), playback);
    }));
  } finally {
    kitMakerRemove(folder);
  }
};
