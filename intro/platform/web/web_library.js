// web_library.js -- the page's side of the web backend (linked with --js-library): the canvas, the
// cursor, the message box, the page's leave and timer hooks, and the sound device on WebAudio.
mergeInto(LibraryManager.library, {
  $WEB: {
    canvas: null, context: null, image: null, imagePointer: 0,
    audio: null, node: null, processor: null,
    ring: 0, ringFrames: 0, sent: 0, played: 0, playing: false, generation: 0,
    // Frames handed to the worklet ahead of what it has played: covers main-thread stalls of half a
    // second. The ring holds two seconds and is refilled right behind the played frames, so the
    // frames sent are always mixed already.
    lead: 22050,
    timer: 0,
    pageLeft: null,
    // The frame loop's run: a new one (or a stop) ends the one before.
    frames: 0,
    keys: null,
    // The worklet: plays the chunks of 16-bit stereo frames posted to it in order (silence when
    // none is there) and posts back [generation, frames played]; a number posted to it starts a new
    // generation: the chunks still queued are dropped and the count starts from 0. Its source is
    // this function's (which runs in the worklet's own scope, not here).
    worklet: function() {
      class IntroWaveOut extends AudioWorkletProcessor {
        constructor() {
          super();
          this.queue = [];
          this.head = null;
          this.offset = 0;
          this.played = 0;
          this.generation = 0;
          this.port.onmessage = (e) => {
            if (typeof e.data === 'number') {
              this.generation = e.data;
              this.queue = [];
              this.head = null;
              this.played = 0;
            } else {
              this.queue.push(e.data);
            }
          };
        }
        process(inputs, outputs) {
          const left = outputs[0][0], right = outputs[0][1];
          let done = 0;
          while (done < left.length) {
            if (!this.head) {
              this.head = this.queue.shift();
              this.offset = 0;
              if (!this.head) break;
            }
            const h = this.head;
            while (done < left.length && this.offset < h.length) {
              left[done] = h[this.offset] / 32768;
              right[done] = h[this.offset + 1] / 32768;
              this.offset += 2;
              done++;
            }
            if (this.offset >= h.length) this.head = null;
          }
          left.fill(0, done);
          right.fill(0, done);
          if (done > 0) {
            this.played += done;
            this.port.postMessage([this.generation, this.played]);
          }
          return true;
        }
      }
      registerProcessor('intro-wave-out', IntroWaveOut);
    },
  },

  web_canvas_open__deps: ['$WEB'],
  web_canvas_open: function(width, height) {
    var canvas = Module['canvas'] || document.querySelector('canvas');
    if (!canvas) {
      canvas = document.createElement('canvas');
      document.body.appendChild(canvas);
    }
    canvas.width = width;
    canvas.height = height;
    canvas.style.imageRendering = 'pixelated';
    WEB.canvas = canvas;
    WEB.context = canvas.getContext('2d', {alpha: false});
    WEB.image = null;
    // The page scales it to the screen.
    if (Module['onCanvasOpen']) Module['onCanvasOpen'](canvas);
  },

  web_canvas_put__deps: ['$WEB'],
  web_canvas_put: function(rgba, width, height) {
    if (!WEB.image || WEB.imagePointer !== rgba || WEB.image.data.buffer !== HEAPU8.buffer) {
      WEB.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
      WEB.imagePointer = rgba;
    }
    WEB.context.putImageData(WEB.image, 0, 0);
  },

  // One call of frame every animation frame, from the next on, until web_frames_stop. A frame that
  // throws (the program aborted) asks for no more.
  web_frames_start__deps: ['$WEB'],
  web_frames_start: function(frame) {
    var run = ++WEB.frames;
    var step = function() {
      if (WEB.frames !== run) return;
      {{{ makeDynCall('v', 'frame') }}}();
      if (WEB.frames === run) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  },

  web_frames_stop__deps: ['$WEB'],
  web_frames_stop: function() {
    WEB.frames++;
  },

  // The page's key presses of Escape (1) and F4 (2), caught before the page's own handlers; the
  // browser's default for a key is prevented where key_down returns non-zero.
  web_keys_hook__deps: ['$WEB', 'web_keys_unhook'],
  web_keys_hook: function(key_down) {
    _web_keys_unhook();
    WEB.keys = function(e) {
      var key = e.key === 'Escape' ? 1 : e.key === 'F4' ? 2 : 0;
      if (key && {{{ makeDynCall('iiii', 'key_down') }}}(key, e.repeat, e.altKey)) e.preventDefault();
    };
    document.addEventListener('keydown', WEB.keys, true);
  },

  web_keys_unhook__deps: ['$WEB'],
  web_keys_unhook: function() {
    if (WEB.keys) document.removeEventListener('keydown', WEB.keys, true);
    WEB.keys = null;
  },

  web_set_title: function(title) {
    document.title = UTF8ToString(title);
  },

  web_cursor_hide: function(hidden) {
    document.documentElement.style.cursor = hidden ? 'none' : '';
  },

  web_message_box: function(caption, text) {
    var box = document.createElement('div');
    box.setAttribute('role', 'alertdialog');
    box.style.cssText = 'position:fixed;left:50%;top:40%;transform:translate(-50%,-50%);background:#ddd;color:#000;' +
      'font:14px sans-serif;padding:12px 16px;border:1px solid #888;min-width:240px;white-space:pre-line;z-index:10;cursor:auto';
    var title = document.createElement('div');
    title.style.cssText = 'font-weight:bold;margin-bottom:8px';
    title.textContent = UTF8ToString(caption);
    var body = document.createElement('div');
    body.textContent = UTF8ToString(text);
    var ok = document.createElement('button');
    ok.textContent = 'OK';
    ok.style.cssText = 'display:block;margin:12px auto 0;min-width:64px';
    ok.onclick = function() { box.remove(); };
    box.append(title, body, ok);
    document.body.appendChild(box);
    ok.focus();
  },

  // The show is over: its hook on the page goes (so that nothing holds this instance any more) and
  // the page hears of it.
  web_show_ended__deps: ['$WEB'],
  web_show_ended: function(code) {
    if (WEB.pageLeft) window.removeEventListener('pagehide', WEB.pageLeft);
    WEB.pageLeft = null;
    if (Module['onShowEnded']) Module['onShowEnded'](code);
  },

  web_on_page_left__deps: ['$WEB'],
  web_on_page_left: function(pageLeft) {
    WEB.pageLeft = function() {
      window.removeEventListener('pagehide', WEB.pageLeft);
      WEB.pageLeft = null;
      {{{ makeDynCall('v', 'pageLeft') }}}();
    };
    window.addEventListener('pagehide', WEB.pageLeft);
  },

  web_timer_start__deps: ['$WEB'],
  web_timer_start: function(tick, ms) {
    if (WEB.timer) clearInterval(WEB.timer);
    WEB.timer = tick ? setInterval(function() { {{{ makeDynCall('v', 'tick') }}}(); }, ms) : 0;
  },

  // The page may hand over an AudioContext already running at the rate (Module.audioContext, made
  // in a user gesture where the browser asks for one); otherwise one is made here.
  web_audio_open__deps: ['$WEB'],
  web_audio_open: function(rate) {
    var audio = Module['audioContext'];
    try {
      if (!audio || audio.sampleRate !== rate) audio = new AudioContext({sampleRate: rate, latencyHint: 'interactive'});
    } catch (e) {
      return 0;
    }
    WEB.audio = audio;
    WEB.played = 0;
    // ?audio=spn in the page's address asks for the ScriptProcessor where a worklet would play.
    var forced = new URLSearchParams(location.search).get('audio');
    var useProcessor = function() {
      // ScriptProcessor: reads the ring itself on the page's thread, 1024 frames at a time.
      var processor = audio.createScriptProcessor(1024, 0, 2);
      processor.onaudioprocess = function(e) {
        var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        if (!WEB.playing) { left.fill(0); right.fill(0); return; }
        var base = WEB.ring >> 1;
        for (var i = 0; i < left.length; i++) {
          var at = base + 2 * ((WEB.played + i) % WEB.ringFrames);
          left[i] = HEAP16[at] / 32768;
          right[i] = HEAP16[at + 1] / 32768;
        }
        WEB.played = (WEB.played + left.length) >>> 0;
      };
      processor.connect(audio.destination);
      WEB.processor = processor;
    };
    if (forced === 'spn' || !audio.audioWorklet) {
      useProcessor();
      return 1;
    }
    // A data: address, which a page opened from the file system may load too (a blob: one it may not).
    var url = 'data:text/javascript,' + encodeURIComponent('(' + WEB.worklet + ')()');
    audio.audioWorklet.addModule(url).then(function() {
      if (WEB.audio !== audio) return;
      var node = new AudioWorkletNode(audio, 'intro-wave-out', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = function(e) {
        if (e.data[0] === WEB.generation && WEB.playing) WEB.played = e.data[1] >>> 0;
      };
      node.port.postMessage(WEB.generation);
      node.connect(audio.destination);
      WEB.node = node;
      WEB.sent = WEB.played;
    }, function(e) {
      console.warn('intro: no AudioWorklet (' + e + '), playing through a ScriptProcessor');
      if (WEB.audio === audio) useProcessor();
    });
    return 1;
  },

  web_audio_play__deps: ['$WEB', 'web_audio_stop'],
  web_audio_play: function(ring, frames) {
    _web_audio_stop();
    WEB.ring = ring;
    WEB.ringFrames = frames;
    WEB.playing = true;
  },

  // The worklet drops what it still holds and counts from 0 again.
  web_audio_stop__deps: ['$WEB'],
  web_audio_stop: function() {
    WEB.playing = false;
    WEB.played = 0;
    WEB.sent = 0;
    WEB.generation++;
    if (WEB.node) WEB.node.port.postMessage(WEB.generation);
  },

  web_audio_close__deps: ['$WEB', 'web_audio_stop'],
  web_audio_close: function() {
    _web_audio_stop();
    if (WEB.node) { WEB.node.disconnect(); WEB.node = null; }
    if (WEB.processor) { WEB.processor.disconnect(); WEB.processor = null; }
    if (WEB.audio) WEB.audio.suspend();
    WEB.audio = null;
  },

  web_audio_played__deps: ['$WEB'],
  web_audio_played: function() {
    return WEB.played;
  },

  // Posts the ring's frames from the last one sent up to the played count plus the lead, in chunks
  // of 2048 frames or more (a message costs the page more than the frames in it).
  web_audio_pump__deps: ['$WEB'],
  web_audio_pump: function() {
    if (!WEB.node || !WEB.playing) return;
    var target = WEB.played + WEB.lead;
    if (target - WEB.sent < 2048 && WEB.sent > WEB.played + WEB.lead / 2) return;
    while (WEB.sent < target) {
      var offset = WEB.sent % WEB.ringFrames;
      var count = Math.min(2048, WEB.ringFrames - offset, target - WEB.sent);
      var start = (WEB.ring >> 1) + 2 * offset;
      var chunk = HEAP16.slice(start, start + 2 * count);
      WEB.node.port.postMessage(chunk, [chunk.buffer]);
      WEB.sent += count;
    }
  },
});
