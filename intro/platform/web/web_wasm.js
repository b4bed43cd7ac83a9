// web_wasm.js -- the program's wasm, carried in intro.js itself (so that a page opened from the
// file system, where nothing can be fetched, runs too) deflated and in base64: the build puts it in
// place of the marker below (web_pack.py). The browser's own DecompressionStream inflates it.
Module['instantiateWasm'] = function(imports, done) {
  var text = atob('@INTRO_WASM_DEFLATED@'), bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  (typeof DecompressionStream == 'function' ? Promise.resolve() : Promise.reject('it cannot inflate'))
    .then(function() {
      return new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'))).arrayBuffer();
    })
    .then(function(wasm) { return WebAssembly.instantiate(wasm, imports); })
    .then(function(made) { done(made.instance, made.module); },
          function(e) { abort('this browser could not unpack the program: ' + e); });
  return {};
};
