// The browser machine's glue to its page, run inside the module before the program starts
// (web_machine.cpp says how a frame reaches the canvas).
//
// The page makes one machine per run, a fresh PC each time:
//
//   const machine = await create_flyover_machine({
//     canvas,                       // the 320 x 200 <canvas> that is the screen
//     keyboard,                     // optional: the element whose keys are the PC's (the canvas)
//     start_rounds: [{frame, idle, bytes}], // optional: a flight to start from (web_machine.cpp)
//     files: {'SKY.PCX': bytes, ...}, // the program's folder, written before it starts
//     arguments: ['--fps', 'max'],  // optional: run flat out
//     print(line) {}, printErr(line) {}, // the program's standard output and error
//     on_video_mode(mode) {},       // 0x13 when the program takes the screen, 3 when it leaves
//     on_key_bytes(frame, bytes, idle) {}, // keyboard bytes delivered at a frame (idle: in a
//                                   // wait of the sky view after it), for a record
//     on_start_reached(frame) {},   // the start rounds are all delivered
//     on_frame(frame) {},           // a frame went to the canvas (then machine.frames_shown,
//                                   // and machine.hd_frames_drawn, hd_frames_dropped: the HD
//                                   // pictures drawn and the frames dropped for lack of time)
//     onExit(status) {},            // the program has ended
//     onAbort(what) {},             // the module has stopped where it could not go on
//   });
//   machine.attach_touch_pad(element); // buttons with data-code="ArrowUp" etc. act as keys
//   machine.send_key(code, press);     // a press or release of the key KeyboardEvent.code names
//                                      // (Esc on the way to a start also ends the start)
//   machine.power_off();               // stops the program wherever it is, for good
//   machine.set_hd(width, height, smooth, fog); // the HD picture at that size (0, 0: classic);
//                                      // also "--hd WxH" in arguments (web_machine.cpp)
//
// The canvas (or the keyboard element) takes the keyboard while it has the focus. Its key events go to the machine by
// KeyboardEvent.code; the keys of the PC's keyboard are kept from the browser (arrow keys do
// not scroll the page), except Tab, which moves the focus on as usual, and F11, which the
// page keeps for fullscreen. Losing the focus, leaving the window or hiding the tab releases
// every key that is down.

Module['frames_shown'] = 0;
Module['hd_frames_drawn'] = 0;
Module['hd_frames_dropped'] = 0;

(function () {
  var page_keys = {'Tab': true, 'F11': true};
  var context = null;
  var image = null;
  var channel = null;
  var waiting = null;
  var started = false; // the module is ready for calls (from just before main on)
  var ended = false;
  var listeners = []; // [target, type, handler]: removed when the program ends

  function listen(target, type, handler) {
    target.addEventListener(type, handler);
    listeners.push([target, type, handler]);
  }

  // The machine's exports are called directly: the program may be asleep at any of these
  // moments, and ccall would take a call made then for one that went to sleep itself.
  function key(code, press, repeat) {
    if (!started || ended || typeof code !== 'string') return 0;
    var room = Module['_web_key_code_room']();
    var size = Module['_web_key_code_size']();
    if (code.length >= size) return 0;
    for (var n = 0; n < code.length; ++n) HEAPU8[room + n] = code.charCodeAt(n) & 0x7F;
    HEAPU8[room + code.length] = 0;
    // Esc on the way to a start ends the start there; the Esc itself then ends the flight.
    if (code === 'Escape' && press) Module['_web_end_start']();
    return Module['_web_key'](press ? 1 : 0, repeat ? 1 : 0);
  }

  function release_keys() {
    if (started && !ended) Module['_web_release_keys']();
  }

  function on_key(event, press) {
    if (page_keys[event.code] || event.code === undefined) return;
    if (key(event.code, press, event.repeat) !== 0) event.preventDefault();
  }

  function detach() {
    ended = true;
    for (var n = 0; n < listeners.length; ++n) {
      listeners[n][0].removeEventListener(listeners[n][1], listeners[n][2]);
    }
    listeners = [];
  }

  // A picture of width x height RGBA pixels: the classic 320 x 200 screen, or the HD picture at
  // the size the page set (web_machine.cpp). The canvas's backing store takes the picture's size.
  // `drawn` and `dropped` count the HD pictures drawn and the frames dropped instead (too late
  // to be shown) since the machine started.
  Module['machine_show_picture'] = function (rgba, width, height, frame, drawn, dropped) {
    if (ended) return;
    var canvas = Module['canvas'];
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      context = null;
    }
    if (context === null) {
      context = canvas.getContext('2d', {alpha: false});
      image = null;
    }
    if (image === null || image.width !== width || image.height !== height) {
      image = context.createImageData(width, height);
    }
    image.data.set(HEAPU8.subarray(rgba, rgba + 4 * width * height));
    context.putImageData(image, 0, 0);
    Module['frames_shown'] = frame;
    Module['hd_frames_drawn'] = drawn;
    Module['hd_frames_dropped'] = dropped;
    if (Module['on_frame']) Module['on_frame'](frame);
  };

  Module['machine_video_mode'] = function (mode) {
    if (Module['on_video_mode']) Module['on_video_mode'](mode);
  };

  Module['machine_key_bytes'] = function (frame, bytes, idle) {
    if (Module['on_key_bytes']) Module['on_key_bytes'](frame, bytes, idle);
  };

  Module['machine_start_reached'] = function (frame) {
    if (Module['on_start_reached']) Module['on_start_reached'](frame);
  };

  Module['send_key'] = function (code, press) { return key(code, press, false); };

  // The HD picture at width x height device pixels, smooth and fog on (true) or off; 0, 0 goes
  // back to the classic picture. Returns 0, or 1 for a size out of 16x16..7680x4320.
  Module['set_hd'] = function (width, height, smooth, fog) {
    if (!started || ended) return 1;
    return Module['_web_set_hd'](width | 0, height | 0, smooth === false ? 0 : 1,
                                 fog === false ? 0 : 1);
  };

  // The rounds of the flight to start from, handed over once the machine's memory is set up and
  // before its program starts.
  function give_start_rounds() {
    var rounds = Module['start_rounds'] || [];
    for (var n = 0; n < rounds.length; ++n) {
      var bytes = rounds[n].bytes;
      // The room holds a round of the key queue: 1024 bytes (key_queue_capacity).
      if (bytes.length > 1024 ||
          (HEAPU8.set(bytes, Module['_web_start_room']()),
           Module['_web_start_round'](rounds[n].frame, rounds[n].idle ? 1 : 0, bytes.length)) !== 0) {
        throw new Error('round ' + n + ' of the start is refused');
      }
    }
  }

  // The browser's next animation frame, or (soon, non-zero) as soon as it has run its waiting
  // events.
  // A hidden page has no animation frames: the program rests until the page is shown again.
  // A machine that is off never wakes up again: its program stays where it is until the page
  // lets go of the module.
  Module['machine_wait'] = function (soon, wake_up) {
    if (ended) return;
    if (!soon || document.hidden) {
      requestAnimationFrame(function () { if (!ended) wake_up(); });
      return;
    }
    if (channel === null) {
      channel = new MessageChannel();
      channel.port1.onmessage = function () {
        var w = waiting;
        waiting = null;
        if (!ended) w();
      };
    }
    waiting = wake_up;
    channel.port2.postMessage(0);
  };

  Module['attach_touch_pad'] = function (root) {
    var buttons = root.querySelectorAll('[data-code]');
    for (var n = 0; n < buttons.length; ++n) {
      (function (button) {
        var down_code = null;
        function press(event) {
          event.preventDefault();
          if (down_code !== null) return;
          down_code = button.getAttribute('data-code');
          if (button.setPointerCapture && event.pointerId !== undefined) {
            try { button.setPointerCapture(event.pointerId); } catch (e) {}
          }
          key(down_code, true, false);
        }
        function release(event) {
          if (down_code === null) return;
          event.preventDefault();
          key(down_code, false, false);
          down_code = null;
        }
        listen(button, 'pointerdown', press);
        listen(button, 'pointerup', release);
        listen(button, 'pointercancel', release);
        listen(button, 'lostpointercapture', release);
        listen(button, 'contextmenu', function (event) { event.preventDefault(); });
      })(buttons[n]);
    }
  };

  function attach_keyboard() {
    started = true;
    var canvas = Module['keyboard'] || Module['canvas'];
    listen(canvas, 'keydown', function (event) { on_key(event, true); });
    listen(canvas, 'keyup', function (event) { on_key(event, false); });
    listen(canvas, 'blur', release_keys);
    listen(window, 'blur', release_keys);
    listen(document, 'visibilitychange', function () {
      if (document.hidden) release_keys();
    });
  }

  function write_files() {
    var folder = '/landscape';
    FS.mkdir(folder);
    var files = Module['files'] || {};
    for (var name in files) FS.writeFile(folder + '/' + name, files[name]);
    FS.chdir(folder);
  }

  // The program's main returns to the browser at its first wait, and ends later, when a wake-up
  // has wound it back for the last time: only then is the run over, with main's status.
  function await_the_end() {
    if (!Asyncify.currData) return; // main has already returned, and exit has run
    Asyncify.whenDone().then(function (status) {
      try {
        exit(status);
      } catch (e) {
        // exit ends by throwing the program's exit status, as the end of a C program would.
        if (!(e instanceof ExitStatus)) throw e;
      }
    });
  }

  Module['preRun'] = [].concat(Module['preRun'] || [], [write_files, attach_keyboard]);
  Module['postRun'] = [].concat(Module['postRun'] || [], [await_the_end]);
  var page_initialized = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    give_start_rounds();
    if (page_initialized) page_initialized();
  };
  Module['power_off'] = detach;
  // The module stops by itself only where it cannot go on (Aborted()): the page hears of it like
  // an end, with no status.
  var page_on_abort = Module['onAbort'];
  Module['onAbort'] = function (what) {
    detach();
    if (page_on_abort) page_on_abort(what);
  };
  var page_on_exit = Module['onExit'];
  Module['onExit'] = function (status) {
    detach();
    if (page_on_exit) page_on_exit(status);
  };
})();
