// The page around the browser machine: picks a landscape (made here by flyover-mapgen in a
// worker, or the user's own three PCX files), starts a fresh machine for every flight, and shows
// what the program prints when it ends.
//
// The address may name the landscape and the pace: ?preset=alpine&seed=1&size=1024 is made
// before the first frame, ?pace=max runs the program flat out.
//
// For tests and users' own scripts, window.flyover holds the state of the page:
//   frames_shown  the number of the frame last put on the canvas (0 before the first)
//   running       true while a flight is on
//   key_log       [{frame, bytes}]: the keyboard bytes delivered at each frame of this flight
//   generate(preset, seed, size) -> Promise of {status, files: {name: Uint8Array}, messages}
'use strict';

(function () {
  var map_files = ['SKY.PCX', 'ALTITUDE.PCX', 'COLOR.PCX'];
  var graphics_mode = 0x13;

  var el = function (id) { return document.getElementById(id); };
  var canvas = el('screen');
  var report = el('report');
  var status_line = el('status');
  var ended_box = el('ended');
  var touch_pad = el('touch-pad');

  var params = new URLSearchParams(location.search);
  var flat_out = params.get('pace') === 'max';

  var state = {
    frames_shown: 0,
    running: false,
    key_log: [],
    generate: generate,
  };
  window.flyover = state;

  var current_files = null; // the landscape of the last flight, to fly again
  var current_name = '';
  var speed = 3;            // the program's speed, as far as the digits delivered tell
  var flight = 0;           // counts flights, so that a late answer of an old one is ignored

  function say(text) { status_line.textContent = text; }

  // --- The generator, in a worker of its own for each landscape ---

  function generate(preset, seed, size) {
    return new Promise(function (resolve) {
      var worker = new Worker('mapgen_worker.js');
      worker.onmessage = function (event) {
        worker.terminate();
        resolve(event.data);
      };
      worker.onerror = function (event) {
        worker.terminate();
        resolve({status: -1, files: {}, messages: [String(event.message || 'the generator failed')]});
      };
      worker.postMessage({preset: String(preset), seed: String(seed), size: String(size)});
    });
  }

  var made = {}; // landscapes made on this page, by their options

  function fly_preset(preset, seed, size) {
    var key = preset + ' ' + seed + ' ' + size;
    var name = preset + ', seed ' + seed + ', ' + size + ' × ' + size;
    if (made[key]) {
      start(made[key], name);
      return;
    }
    var asked = ++flight;
    stop_machine();
    say('Making ' + name + '…');
    generate(preset, seed, size).then(function (result) {
      if (asked !== flight) return;
      if (result.status !== 0) {
        say(result.messages.join(' ') || 'The generator failed.');
        return;
      }
      made[key] = result.files;
      start(result.files, name);
    });
  }

  // --- The user's own files ---

  function fly_own_files(list) {
    var files = Array.prototype.slice.call(list);
    if (files.length === 0) return;
    var asked = ++flight;
    stop_machine();
    say('Reading ' + files.map(function (f) { return f.name; }).join(', ') + '…');
    Promise.all(files.map(function (file) {
      return file.arrayBuffer().then(function (buffer) {
        return [file.name.toUpperCase(), new Uint8Array(buffer)];
      });
    })).then(function (pairs) {
      if (asked !== flight) return;
      var chosen = {};
      pairs.forEach(function (pair) { chosen[pair[0]] = pair[1]; });
      start(chosen, 'your files (' + Object.keys(chosen).join(', ') + ')');
    }, function (error) {
      say('Cannot read the files: ' + error);
    });
  }

  // --- One flight: a fresh machine ---

  var machine = null; // the module of the current flight (the options object it was given)

  // A new flight switches the old machine off wherever its program is.
  function stop_machine() {
    if (machine !== null) machine.power_off();
    machine = null;
    state.running = false;
  }

  function start(files, name) {
    var asked = ++flight;
    stop_machine();
    current_files = files;
    current_name = name;
    state.key_log = [];
    state.frames_shown = 0;
    speed = 3;
    update_speed_buttons();
    report.textContent = '';
    ended_box.hidden = true;
    canvas.classList.remove('off');
    say('Starting…');
    var printed = [];
    var options = {
      canvas: canvas,
      files: copy_files(files),
      arguments: flat_out ? ['--fps', 'max'] : [],
      print: function (line) { printed.push(line); },
      printErr: function (line) { printed.push(line); },
      on_video_mode: function (mode) {
        if (asked !== flight) return;
        if (mode === graphics_mode) {
          state.running = true;
          say('Flying over ' + name + '. Click the picture to steer' +
              (flat_out ? ' (flat out).' : '.'));
          canvas.focus();
        }
      },
      on_frame: function (frame) {
        if (asked === flight) state.frames_shown = frame;
      },
      on_key_bytes: function (frame, bytes) {
        if (asked !== flight) return;
        state.key_log.push({frame: frame, bytes: Array.prototype.slice.call(bytes)});
        follow_speed(bytes);
      },
      onExit: function (status) {
        if (asked !== flight) return;
        show_end(printed, status === 0 ? 'The flight is over.'
                                       : 'The landscape cannot be flown (exit status ' + status + ').');
      },
      onAbort: function (what) {
        if (asked === flight) show_end(printed, 'The program stopped: ' + (what || 'it could not go on') + '.');
      },
    };
    // The module is the options object itself, filled in by the machine's glue at once.
    create_flyover_machine(options);
    machine = options;
    machine.attach_touch_pad(touch_pad);
  }

  // The flight is over: what the program printed, and the button to fly again.
  function show_end(printed, line) {
    state.running = false;
    report.textContent = printed.join('\n');
    ended_box.hidden = false;
    canvas.classList.add('off');
    say(line);
    el('again').focus();
  }

  // Each machine gets its own copy: its file system keeps what it is given.
  function copy_files(files) {
    var copy = {};
    for (var name in files) copy[name] = files[name].slice();
    return copy;
  }

  // --- Touch pad: speed − / + send the digit one below or above the current speed ---

  function follow_speed(bytes) {
    for (var n = 0; n < bytes.length; ++n) {
      // Make codes 02h..0Ah are the digits 1..9 (0Bh is 0, which sets nothing).
      if (bytes[n] >= 0x02 && bytes[n] <= 0x0A && (n === 0 || bytes[n - 1] !== 0xE0)) {
        speed = bytes[n] - 1;
      }
    }
    update_speed_buttons();
  }

  function update_speed_buttons() {
    el('slower').setAttribute('data-code', 'Digit' + Math.max(1, speed - 1));
    el('faster').setAttribute('data-code', 'Digit' + Math.min(9, speed + 1));
  }

  function show_touch_pad(on) {
    touch_pad.hidden = !on;
    el('touch').setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  // --- Fullscreen ---

  function toggle_fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (el('stage').requestFullscreen) {
      el('stage').requestFullscreen().then(function () { canvas.focus(); }, function () {});
    }
  }

  // --- Wiring ---

  el('picker').addEventListener('submit', function (event) {
    event.preventDefault();
    var seed = el('seed').value.trim();
    if (!/^[0-9]+$/.test(seed)) {
      say('The seed is a whole number, 0 or more.');
      return;
    }
    fly_preset(el('preset').value, seed, el('size').value);
  });
  el('files').addEventListener('change', function () {
    fly_own_files(el('files').files);
    el('files').value = '';
  });
  el('again').addEventListener('click', function () {
    if (current_files !== null) start(current_files, current_name);
  });
  el('fullscreen').addEventListener('click', toggle_fullscreen);
  el('touch').addEventListener('click', function () { show_touch_pad(touch_pad.hidden); });
  document.addEventListener('keydown', function (event) {
    if (event.code === 'F11') {
      event.preventDefault();
      toggle_fullscreen();
    }
  });
  canvas.addEventListener('pointerdown', function () { canvas.focus(); });

  var drop_hint = el('drop-hint');
  var drag_depth = 0;
  document.addEventListener('dragenter', function (event) {
    event.preventDefault();
    ++drag_depth;
    drop_hint.hidden = false;
  });
  document.addEventListener('dragleave', function () {
    if (--drag_depth <= 0) {
      drag_depth = 0;
      drop_hint.hidden = true;
    }
  });
  document.addEventListener('dragover', function (event) { event.preventDefault(); });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    drag_depth = 0;
    drop_hint.hidden = true;
    if (event.dataTransfer && event.dataTransfer.files) fly_own_files(event.dataTransfer.files);
  });

  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) show_touch_pad(true);

  // The landscape of the address, or the default one.
  var preset = params.get('preset') || 'alpine';
  var seed = params.get('seed') || '1';
  var size = params.get('size') || '1024';
  el('preset').value = preset;
  el('seed').value = seed;
  if (!Array.prototype.some.call(el('size').options, function (o) { return o.value === size; })) {
    var option = document.createElement('option');
    option.value = size;
    option.textContent = size;
    el('size').appendChild(option);
  }
  el('size').value = size;
  fly_preset(preset, seed, size);
})();
