// The page around the browser machine: picks a landscape (made here by flyover-mapgen in a
// worker, or the user's own three PCX files), starts a fresh machine for every flight, shows
// what the program prints when it ends, and steers it by keys, touch pad, drag and gamepad, all
// sent as the PC's keys through the machine's one key table.
//
// The address names the landscape, kept up to date as it flies (?preset=alpine&seed=1&size=1024),
// and may add: &pace=max (the program flat out), &hd=1 (the HD picture, where the machine has it)
// and &flight=... (made by "Link to this view": the keys of a flight, which the machine replays
// unseen before the first frame, so that the new flight starts where that one was).
//
// For tests and users' own scripts, window.flyover holds the state of the page:
//   frames_shown  the number of the frame last put on the canvas (0 before the first)
//   hd_frames_drawn, hd_frames_dropped: the HD pictures this flight's machine drew, and the frames
//                 it dropped instead, having no time to draw them (at the last frame shown)
//   running       true while a flight is on
//   key_log       [{frame, bytes, idle}]: the keyboard bytes delivered at each frame of this flight
//   input         the input that steered last: 'keyboard', 'mouse', 'touch', 'gamepad' or ''
//   picture       the 320 x 200 canvas the machine draws into
//   workers       how many generators are at work
//   generate(preset, seed, size, on_progress) -> Promise of {status, files, messages}
//   link()        -> Promise of the address of "Link to this view"
'use strict';

(function () {
  var graphics_mode = 0x13;
  var presets = ['alpine', 'islands', 'canyon'];
  var size_min = 16;
  var size_max = 8192;
  var size_default = '1024';
  // The seeds the generator takes: -2^63 to 2^64 - 1 (-K stands for 2^64 - K).
  var seed_lowest = -9223372036854775808n;
  var seed_highest = 18446744073709551615n;

  var el = function (id) { return document.getElementById(id); };
  var canvas = el('screen');     // what the page shows, at the screen's own pixels
  var picture = document.createElement('canvas'); // the machine's 320 x 200 screen
  picture.width = 320;
  picture.height = 200;
  var report = el('report');
  var explain_box = el('explain');
  var status_line = el('status');
  var ended_box = el('ended');
  var touch_pad = el('touch-pad');

  var params = new URLSearchParams(location.search);
  var flat_out = params.get('pace') === 'max';

  var state = {
    frames_shown: 0,
    hd_frames_drawn: 0,
    hd_frames_dropped: 0,
    running: false,
    key_log: [],
    input: '',
    picture: picture,
    workers: 0,
    generate: generate,
    link: make_link,
  };
  window.flyover = state;

  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  var last_flown = null;   // {files, name, address}: the last landscape whose flight took the screen
  var current = null;      // the same for the flight on now (or that ended)
  var speed = 3;           // the program's speed, as far as the digits delivered tell
  var flight = 0;          // counts flights, so that a late answer of an old one is ignored
  var flight_name = '';
  var reaching = false;    // the machine is replaying a link's flight: nothing shown yet
  var hd_on = params.get('hd') === '1'; // the HD picture is asked for (the HD switch, ?hd=1)
  var hd_size = [0, 0];    // the size the machine was last given for it

  function say(text) { status_line.textContent = text; }

  var from_file = location.protocol === 'file:';
  function say_from_file() {
    say('This page was opened as a file, and a browser runs neither the viewer nor the ' +
        'generator from a file. Serve it: run ./web.sh in the flyover folder and open the ' +
        'address it prints (http://127.0.0.1:8000/ or the next free port).');
  }

  // --- Values of the picker and the address, checked here in the page's own words ---

  function check_seed(text) {
    if (!/^-?[0-9]+$/.test(text)) {
      return 'The seed is a whole number (negative ones too), not “' + text + '”.';
    }
    var seed = BigInt(text);
    if (seed < seed_lowest || seed > seed_highest) {
      return 'The seed ' + text + ' is out of range: it is a whole number from ' + seed_lowest +
             ' to ' + seed_highest + '.';
    }
    return '';
  }

  function check_size(text) {
    if (!/^[0-9]+$/.test(text) || Number(text) < size_min || Number(text) > size_max) {
      return 'The size is a whole number from ' + size_min + ' to ' + size_max + ', not “' + text + '”.';
    }
    return '';
  }

  function check_preset(text) {
    return presets.indexOf(text) >= 0 ? '' : 'The landscape is alpine, islands or canyon, not “' + text + '”.';
  }

  function show_picker_error(text) {
    var box = el('picker-error');
    box.textContent = text;
    box.hidden = text === '';
    el('seed').setAttribute('aria-invalid', /seed/i.test(text) ? 'true' : 'false');
  }

  function ensure_size_option(size) {
    if (!Array.prototype.some.call(el('size').options, function (o) { return o.value === size; })) {
      var option = document.createElement('option');
      option.value = size;
      option.textContent = size;
      el('size').appendChild(option);
    }
  }

  // The address: the landscape that flies, replaced (not pushed) on every change.
  function address_for(preset, seed, size, extra) {
    var query = new URLSearchParams();
    if (preset !== null) {
      query.set('preset', preset);
      query.set('seed', seed);
      query.set('size', size);
    }
    if (flat_out) query.set('pace', 'max');
    if (hd_on) query.set('hd', '1');
    for (var key in extra || {}) query.set(key, extra[key]);
    var text = query.toString();
    return location.pathname + (text ? '?' + text : '');
  }

  function keep_address() {
    if (location.protocol === 'file:') return;
    var where = current && current.address ? current.address : [null];
    history.replaceState(null, '', address_for.apply(null, where));
  }

  // --- The generator, in a worker of its own for each landscape ---

  var job = null; // {worker, resolve}: the landscape being made for the picker

  function generate(preset, seed, size, on_progress) {
    return new Promise(function (resolve) {
      var worker = new Worker('mapgen_worker.js');
      ++state.workers;
      var done = false;
      function finish(result) {
        if (done) return;
        done = true;
        worker.terminate();
        --state.workers;
        resolve(result);
      }
      worker.onmessage = function (event) {
        if (event.data.progress !== undefined) {
          if (on_progress) on_progress(event.data.progress);
          return;
        }
        finish(event.data);
      };
      worker.onerror = function (event) {
        finish({status: -1, files: {}, messages: [String(event.message || 'the generator failed')]});
      };
      // Ends the worker at once: its result is wanted no more.
      worker.cancel = function () { finish({status: -1, files: {}, messages: [], cancelled: true}); };
      worker.postMessage({preset: String(preset), seed: String(seed), size: String(size)});
      if (on_progress) on_progress.worker = worker;
    });
  }

  function cancel_job() {
    if (job === null) return;
    var worker = job.worker;
    job = null;
    worker.cancel();
    show_making(null);
  }

  var made = {}; // landscapes made on this page, by their options

  function show_making(text, fraction) {
    el('making').hidden = text === null;
    canvas.classList.toggle('busy', text !== null);
    if (text === null) return;
    el('making-what').textContent = text;
    var bar = el('making-progress');
    if (fraction === undefined) bar.removeAttribute('value');
    else bar.value = fraction;
  }

  function landscape_name(preset, seed, size) {
    return preset + ', seed ' + seed + ', ' + size + ' × ' + size;
  }

  function fly_preset(preset, seed, size, start_rounds) {
    if (from_file) return say_from_file();
    var key = preset + ' ' + seed + ' ' + size;
    var name = landscape_name(preset, seed, size);
    // The same landscape asked for again while it is being made: the work goes on.
    if (job !== null && job.key === key && !start_rounds) return;
    cancel_job();
    if (made[key]) {
      start(made[key], name, [preset, seed, size], start_rounds);
      return;
    }
    // The flight on now goes on, dimmed, until the new landscape is there.
    var progress = function (p) {
      if (job === null || job.worker !== progress.worker) return;
      show_making('Making ' + name + ': ' + p.text, p.total ? p.done / p.total : undefined);
    };
    var promise = generate(preset, seed, size, progress);
    job = {worker: progress.worker, key: key};
    show_making('Making ' + name + '…');
    say('Making ' + name + '…');
    promise.then(function (result) {
      if (result.cancelled) return;
      if (job === null || job.worker !== progress.worker) return;
      job = null;
      show_making(null);
      if (result.status !== 0) {
        say((result.messages.join(' ') || 'The generator failed.') +
            (state.running ? ' The landscape before goes on flying.' : ''));
        return;
      }
      made[key] = result.files;
      start(result.files, name, [preset, seed, size], start_rounds);
    });
  }

  // --- The user's own files ---

  var reading = 0; // the choices of files so far

  function fly_own_files(list) {
    if (from_file) return say_from_file();
    var files = Array.prototype.slice.call(list);
    if (files.length === 0) return;
    cancel_job();
    // The flight on now goes on while the files are read (and refused, where the page finds a
    // full-precision file it cannot take); a newer choice or flight makes this one stale.
    var asked = flight;
    var read = ++reading;
    var stale = function () { return asked !== flight || read !== reading; };
    say('Reading ' + files.map(function (f) { return f.name; }).join(', ') + '…');
    Promise.all(files.map(function (file) {
      return file.arrayBuffer().then(function (buffer) { return [file.name, new Uint8Array(buffer)]; });
    })).then(function (pairs) {
      if (stale()) return;
      var dropped = {};
      pairs.forEach(function (pair) { dropped[pair[0]] = pair[1]; });
      // The full-precision PNG files first; the rest are the PCX files' to explain.
      var precise = flyover_png.match(Object.keys(dropped));
      var rest = {};
      var taken_png = {};
      for (var wanted in precise.taken) taken_png[precise.taken[wanted]] = true;
      for (var name in dropped) if (!taken_png[name]) rest[name] = dropped[name];
      var found = flyover_pcx.match(Object.keys(rest));
      var chosen = {};
      for (var viewer_name in found.taken) chosen[viewer_name] = rest[found.taken[viewer_name]];
      var shown = Object.keys(dropped).join(', ');
      decode_precise(precise.taken, dropped, chosen['ALTITUDE.PCX']).then(function (decoded) {
        if (stale()) return;
        if (decoded.problems.length > 0) {
          // The page names what is wrong with them, and the flight on now goes on.
          var text = decoded.problems.join(' ') +
                     ' (' + docs_precise + ')' +
                     (state.running ? ' The landscape before goes on flying.' : '');
          show_picker_error(text);
          say(text);
          return;
        }
        show_picker_error('');
        for (var png in decoded.files) chosen[png] = decoded.files[png];
        start(chosen, 'your files (' + shown + ')', null, null, flyover_pcx.explain(rest),
              decoded.pixels);
      }).catch(function (error) {
        if (!stale()) say('Cannot read the files: ' + error);
      });
    }, function (error) {
      say('Cannot read the files: ' + error);
    });
  }

  // The full-precision files among the dropped ones ({viewer name: dropped name}), decoded for
  // the viewer, which has no PNG decoder in the browser: their pixels go beside them as
  // "<name>.pixels" (web/png_decode.js). The heights and the ground must have the altitude
  // map's size, as the viewer holds them to. SKY.PNG's pixels go to the HD picture's true-colour
  // sky; a sky above 8192 x 1600 (flyover-mapgen's 16384 x 3200 would take 200 MB) is handed
  // box-filtered down to at most that, and the file itself is kept whole with the landscape.
  // Gives {files, pixels, problems: [line]}.
  var docs_precise = 'the full-precision files are described in docs/landscapes.md';
  function decode_precise(taken, dropped, altitude) {
    var map = altitude ? flyover_pcx.inspect(altitude) : {problem: 'none'};
    var names = Object.keys(taken);
    return Promise.all(names.map(function (wanted) {
      return flyover_png.decode(dropped[taken[wanted]], wanted);
    })).then(function (pictures) {
      var result = {files: {}, pixels: {}, problems: []};
      pictures.forEach(function (picture, n) {
        var wanted = names[n];
        var label = taken[wanted] === wanted ? wanted : wanted + ' is ' + taken[wanted];
        if (picture.problem) {
          result.problems.push(label + ': ' + picture.problem + '.');
          return;
        }
        if (wanted !== 'SKY.PNG' && !map.problem &&
            (picture.width !== map.width || picture.height !== map.height)) {
          result.problems.push(label + ': it is ' + picture.width + ' × ' + picture.height +
                               ', and the maps (ALTITUDE.PCX) are ' + map.width + ' × ' + map.height +
                               '; it must have their size.');
          return;
        }
        result.files[wanted] = dropped[taken[wanted]];
        result.pixels[wanted + '.pixels'] = flyover_png.pixels_file(picture);
      });
      return result;
    });
  }

  // --- One flight: a fresh machine ---

  var machine = null; // the module of the current flight (the options object it was given)

  // A new flight switches the old machine off wherever its program is.
  function stop_machine() {
    if (machine !== null) machine.power_off();
    machine = null;
    state.running = false;
    release_drag();
    release_pads();
  }

  function steering_hint() {
    if (state.input === 'gamepad') return 'The gamepad steers.';
    if (state.input === 'touch' || (state.input === '' && coarse)) {
      return 'Drag on the picture or use the touch pad to steer.';
    }
    if (state.input === 'mouse') return 'Drag on the picture to turn and fly, or use the keys.';
    if (state.input === 'keyboard') return 'The keys steer.';
    return 'Click the picture and steer with the keys, or drag on it.';
  }

  // Once a second: whether the machine drops frames it has no time to draw in HD, and how many
  // pictures a second it shows then (the flight itself keeps its pace).
  // A display shows at most one picture an animation frame: at 60 Hz, 10 of the flight's 70
  // frames a second are never shown whatever they cost, and the machine draws no HD picture for
  // them. That is no slowness; fewer pictures than any common display shows (60 a second) is.
  var pace = {since: 0, shown: 0, dropped: 0, note: ''};
  var fewest_pictures = 50;

  function follow_pace() {
    var now = performance.now();
    ++pace.shown;
    if (now - pace.since < 1000) return;
    var dropped = state.hd_frames_dropped - pace.dropped;
    var pictures = Math.round(pace.shown * 1000 / (now - pace.since));
    var note = dropped > 0 && hd_on && pictures < fewest_pictures
        ? 'too slow to draw every frame: ' + pictures +
          ' pictures a second, the others dropped; the flight keeps its pace'
        : '';
    pace = {since: now, shown: 0, dropped: state.hd_frames_dropped, note: note};
    if (note !== status_pace && state.running && !reaching) say_flying();
  }
  var status_pace = ''; // the note the status line shows now

  function say_flying() {
    status_pace = hd_on ? pace.note : '';
    var how = [flat_out ? 'flat out' : '', hd_on && hd_supported() ? 'HD, ' + hd_size[0] + ' × ' + hd_size[1] : '',
               status_pace].filter(Boolean).join(', ');
    say('Flying over ' + flight_name + (how ? ' (' + how + ')' : '') + '. ' + steering_hint());
  }

  function set_input(kind) {
    if (state.input === kind) return;
    state.input = kind;
    if (state.running && !reaching) say_flying();
  }

  // files: the landscape's own files (the PCX files and any full-precision PNG files), as saved;
  // pixels: the PNG files' decoded pixels for the viewer ("<name>.pixels"), never saved.
  function start(files, name, address, start_rounds, explanation, pixels) {
    var asked = ++flight;
    stop_machine();
    var this_flight = {files: files, name: name, address: address, pixels: pixels || {}};
    current = this_flight;
    flight_name = name;
    state.key_log = [];
    state.frames_shown = 0;
    state.hd_frames_drawn = 0;
    state.hd_frames_dropped = 0;
    pace = {since: performance.now(), shown: 0, dropped: 0, note: ''};
    speed = 3;
    update_speed_buttons();
    report.textContent = '';
    explain_box.hidden = true;
    explain_box.textContent = '';
    ended_box.hidden = true;
    el('link-box').hidden = true;
    canvas.classList.remove('off');
    reaching = !!(start_rounds && start_rounds.length);
    shape_frame(); // the HD size below is the canvas's in the frame's shape
    say(reaching ? 'Going to the place in the link… (Esc stops)' : 'Starting…');
    var printed = [];
    var options = {
      canvas: picture,
      keyboard: canvas,
      files: Object.assign(copy_files(files), copy_files(this_flight.pixels)),
      arguments: (flat_out ? ['--fps', 'max'] : []).concat(hd_arguments()),
      start_rounds: start_rounds || [],
      print: function (line) { printed.push(line); },
      printErr: function (line) { printed.push(line); },
      on_video_mode: function (mode) {
        if (asked !== flight) return;
        if (mode === graphics_mode) {
          state.running = true;
          last_flown = this_flight;
          keep_address();
          if (!reaching) say_flying();
          if (!coarse) canvas.focus({preventScroll: true});
        }
      },
      on_start_reached: function () {
        if (asked !== flight) return;
        reaching = false;
        say_flying();
      },
      on_frame: function (frame) {
        if (asked !== flight) return;
        state.frames_shown = frame;
        state.hd_frames_drawn = options.hd_frames_drawn;
        state.hd_frames_dropped = options.hd_frames_dropped;
        draw();
        follow_pace();
      },
      on_key_bytes: function (frame, bytes, idle) {
        if (asked !== flight) return;
        state.key_log.push({frame: frame, bytes: Array.prototype.slice.call(bytes), idle: !!idle});
        follow_speed(bytes);
      },
      onExit: function (status) {
        if (asked !== flight) return;
        show_end(printed, status, explanation);
      },
      onAbort: function (what) {
        if (asked !== flight) return;
        state.running = false;
        var why = String(what || 'it could not go on');
        show_end(printed, null, explanation, /OOM|memory/i.test(why)
                     ? 'The program stopped: the page ran out of memory (' + why + ').'
                     : 'The program stopped: ' + why + '.');
      },
    };
    // The module is the options object itself, filled in by the machine's glue at once.
    create_flyover_machine(options);
    machine = options;
    machine.attach_touch_pad(touch_pad);
    show_hd_switch();
  }

  // The flight is over: what the program printed, the page's own explanation when the landscape
  // was refused, and the button to fly again.
  function show_end(printed, status, explanation, line) {
    state.running = false;
    reaching = false;
    release_drag();
    release_pads();
    report.textContent = printed.join('\n');
    var again = el('again');
    if (status === 0) {
      say('The flight is over.');
      again.textContent = 'Fly again';
      again.hidden = false;
    } else {
      var lines = explanation || [];
      if (status !== null && current && current.address === null) {
        if (lines.length === 0) {
          // The full-precision files were checked before the flight: the PCX files are explained.
          var pcx = {};
          for (var name in current.files) {
            if (flyover_png.precise_names.indexOf(name) < 0) pcx[name] = current.files[name];
          }
          lines = flyover_pcx.explain(pcx);
        }
        if (lines.length === 0) lines = memory_lines(current.files);
        lines = lines.concat(['How to make three files the viewer reads (8-bit PCX, one palette): ' +
                              '“Your own maps” in docs/landscapes.md, with ImageMagick, or ' +
                              'flyover-import from a height map or elevation data.']);
      }
      explain_box.replaceChildren();
      lines.forEach(function (text) {
        var p = document.createElement('p');
        p.textContent = text;
        explain_box.appendChild(p);
      });
      explain_box.hidden = lines.length === 0;
      say(line || 'The landscape cannot be flown (exit status ' + status + ').');
      if (last_flown !== null) {
        again.textContent = last_flown === current ? 'Fly again' : 'Fly ' + last_flown.name + ' again';
        again.hidden = false;
      } else {
        again.hidden = true;
        say((line || 'The landscape cannot be flown (exit status ' + status + ').') +
            ' No landscape has flown on this page yet: pick one above and press Fly.');
      }
    }
    ended_box.hidden = false;
    canvas.classList.add('off');
    if (!again.hidden) again.focus({preventScroll: true});
  }

  // Files the page sees nothing wrong with, refused all the same: large maps are a matter of
  // memory, which a browser gives a page only so much of (the viewer's memory grows to 2048 MB at
  // most; a phone may give less).
  var memory_most_mb = 2048;
  function memory_lines(files) {
    var need = flyover_pcx.memory_needed(files);
    if (need === null || need.bytes < (64 << 20)) return [];
    var mb = Math.ceil(need.bytes / (1 << 20));
    return ['Not enough memory: the files look right, but the maps need about ' + mb + ' MB once ' +
            'read (' + need.sizes.join(', ') + '), and the browser gives this page ' +
            (mb > memory_most_mb ? 'at most ' + memory_most_mb + ' MB' : 'less than that') +
            '. Use smaller maps here, or fly these with the native viewer.'];
  }

  // Each machine gets its own copy: its file system keeps what it is given.
  function copy_files(files) {
    var copy = {};
    for (var name in files) copy[name] = files[name].slice();
    return copy;
  }

  // --- The picture: sharp scaling, as the native viewer's default ---
  // The 320 x 200 screen is first repeated a whole number of times, to the smallest multiple at
  // least as large as the canvas, then smoothed down to the canvas, so that every row has one
  // height. The canvas keeps the screen's own pixels (its CSS size times devicePixelRatio).

  var middle = document.createElement('canvas');

  function fit_canvas() {
    var box = canvas.getBoundingClientRect();
    var ratio = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(box.width * ratio));
    var h = Math.max(1, Math.round(box.height * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      draw();
    }
    follow_hd_size();
  }

  function draw() {
    var w = canvas.width;
    var h = canvas.height;
    var out = canvas.getContext('2d', {alpha: false});
    var kx = Math.ceil(w / picture.width);
    var ky = Math.ceil(h / picture.height);
    if (w === kx * picture.width && h === ky * picture.height) {
      out.imageSmoothingEnabled = false;
      out.drawImage(picture, 0, 0, w, h);
      return;
    }
    if (middle.width !== kx * picture.width || middle.height !== ky * picture.height) {
      middle.width = kx * picture.width;
      middle.height = ky * picture.height;
    }
    var m = middle.getContext('2d', {alpha: false});
    m.imageSmoothingEnabled = false;
    m.drawImage(picture, 0, 0, middle.width, middle.height);
    out.imageSmoothingEnabled = true;
    out.imageSmoothingQuality = 'high';
    out.drawImage(middle, 0, 0, w, h);
  }

  if (window.ResizeObserver) new ResizeObserver(fit_canvas).observe(canvas);
  window.addEventListener('resize', fit_canvas);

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
    el('stage').classList.toggle('with-pad', on);
    el('touch').setAttribute('aria-pressed', on ? 'true' : 'false');
    fit_canvas();
  }

  touch_pad.addEventListener('pointerdown', function (event) {
    set_input(event.pointerType === 'touch' ? 'touch' : 'mouse');
  });

  // --- Keys held by several controls at once: pressed by the first, released by the last ---

  var holders = {}; // KeyboardEvent.code -> number of controls holding it

  function hold(code) {
    holders[code] = (holders[code] || 0) + 1;
    if (holders[code] === 1 && machine !== null) machine.send_key(code, true);
  }

  function let_go(code) {
    if (!holders[code]) return;
    if (--holders[code] === 0 && machine !== null) machine.send_key(code, false);
  }

  // --- Drag on the picture: sideways turns, up flies forward, down flies back ---

  var drag = null;          // {id, x, y, held: {direction: code}}
  var drag_press = 12;      // CSS pixels from where the drag began
  var drag_release = 6;

  function drag_axis(name, travel, minus_code, plus_code) {
    var held = drag.held[name];
    var wanted = held;
    if (held === undefined) {
      if (travel <= -drag_press) wanted = minus_code;
      else if (travel >= drag_press) wanted = plus_code;
    } else if ((held === minus_code && travel > -drag_release) || (held === plus_code && travel < drag_release)) {
      wanted = undefined;
      if (travel <= -drag_press) wanted = minus_code;
      else if (travel >= drag_press) wanted = plus_code;
    }
    if (wanted === held) return;
    if (held !== undefined) let_go(held);
    if (wanted !== undefined) hold(wanted);
    drag.held[name] = wanted;
  }

  function release_drag() {
    if (drag === null) return;
    for (var name in drag.held) if (drag.held[name] !== undefined) let_go(drag.held[name]);
    drag = null;
  }

  canvas.addEventListener('pointerdown', function (event) {
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (!coarse || event.pointerType === 'mouse') canvas.focus({preventScroll: true});
    if (drag !== null || !state.running) return;
    drag = {id: event.pointerId, x: event.clientX, y: event.clientY, held: {}};
    try { canvas.setPointerCapture(event.pointerId); } catch (e) {}
    event.preventDefault();
  });
  canvas.addEventListener('pointermove', function (event) {
    if (drag === null || event.pointerId !== drag.id) return;
    var dx = event.clientX - drag.x;
    var dy = event.clientY - drag.y;
    if (Math.abs(dx) >= drag_press || Math.abs(dy) >= drag_press) {
      set_input(event.pointerType === 'touch' ? 'touch' : 'mouse');
    }
    drag_axis('turn', dx, 'ArrowLeft', 'ArrowRight');
    drag_axis('fly', dy, 'ArrowUp', 'ArrowDown');
  });
  ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) {
    canvas.addEventListener(type, function (event) {
      if (drag !== null && event.pointerId === drag.id) release_drag();
    });
  });
  canvas.addEventListener('keydown', function (event) {
    if (event.code !== 'Tab' && event.code !== 'F11') set_input('keyboard');
  });

  // --- Gamepads (the Gamepad API's standard layout), as the native viewer's table ---
  //   left stick, d-pad: arrows (the stick acts past half its travel and lets go inside a
  //   quarter); shoulders: A / S; triggers: keypad − / +; A / B: one speed faster / slower;
  //   Y: the grave accent; Back: Esc.

  var pad_state = {}; // gamepad index -> {control: code held}
  var pad_buttons = [
    [12, 'ArrowUp'], [13, 'ArrowDown'], [14, 'ArrowLeft'], [15, 'ArrowRight'],
    [4, 'KeyA'], [5, 'KeyS'], [3, 'Backquote'], [8, 'Escape'],
  ];

  function pad_control(held, control, want, code) {
    if (want && held[control] === undefined) {
      held[control] = code;
      hold(code);
    } else if (!want && held[control] !== undefined) {
      let_go(held[control]);
      delete held[control];
    }
  }

  function pad_axis(held, control, travel, code) {
    var on = held[control] !== undefined;
    pad_control(held, control, on ? travel >= 0.25 : travel >= 0.5, code);
  }

  function pressed(button) {
    return !!button && (button.pressed || button.value >= 0.5);
  }

  function poll_pads() {
    requestAnimationFrame(poll_pads);
    if (!navigator.getGamepads) return;
    var pads = navigator.getGamepads() || [];
    var present = {};
    for (var n = 0; n < pads.length; ++n) {
      var pad = pads[n];
      if (!pad || !pad.connected) continue;
      present[pad.index] = true;
      var held = pad_state[pad.index] || (pad_state[pad.index] = {});
      if (!state.running) continue;
      // On the way to a link's view only Back (Esc) acts: it stops the replay.
      if (reaching) {
        pad_control(held, 'button 8', pressed((pad.buttons || [])[8]), 'Escape');
        continue;
      }
      var before = Object.keys(held).length;
      var axes = pad.axes || [];
      var b = pad.buttons || [];
      pad_axis(held, 'stick left', -(axes[0] || 0), 'ArrowLeft');
      pad_axis(held, 'stick right', axes[0] || 0, 'ArrowRight');
      pad_axis(held, 'stick up', -(axes[1] || 0), 'ArrowUp');
      pad_axis(held, 'stick down', axes[1] || 0, 'ArrowDown');
      var lt = b[6] ? b[6].value : 0;
      var rt = b[7] ? b[7].value : 0;
      pad_axis(held, 'trigger left', lt, 'NumpadSubtract');
      pad_axis(held, 'trigger right', rt, 'NumpadAdd');
      pad_buttons.forEach(function (pair) {
        pad_control(held, 'button ' + pair[0], pressed(b[pair[0]]), pair[1]);
      });
      // A / B: the digit one up / down from the last speed set, chosen when pressed.
      pad_control(held, 'faster', pressed(b[0]), held.faster || 'Digit' + Math.min(9, speed + 1));
      pad_control(held, 'slower', pressed(b[1]), held.slower || 'Digit' + Math.max(1, speed - 1));
      if (Object.keys(held).length > before) set_input('gamepad');
    }
    // A pad that went away lets its keys go.
    for (var index in pad_state) {
      if (!present[index]) {
        release_pad(pad_state[index]);
        delete pad_state[index];
      }
    }
  }

  function release_pad(held) {
    for (var control in held) let_go(held[control]);
  }

  function release_pads() {
    for (var index in pad_state) {
      release_pad(pad_state[index]);
      pad_state[index] = {};
    }
    holders = {};
  }

  requestAnimationFrame(poll_pads);
  window.addEventListener('gamepadconnected', function (event) {
    if (state.running) say('Gamepad “' + event.gamepad.id + '” connected: it steers as in the Keys help.');
  });

  // --- Fullscreen ---

  function toggle_fullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (el('stage').requestFullscreen) {
      el('stage').requestFullscreen().then(function () { canvas.focus(); }, function () {});
    }
  }

  // --- Link to this view: the keys of this flight, packed into the address ---
  // Each round: a varint of (frames since the round before) * 2 + idle, a varint of its length,
  // its bytes; the keys held at the end are released at the next frame. Deflated where the
  // browser can ('z'), else plain ('r'), in base64url.

  function varint(out, value) {
    while (value >= 0x80) {
      out.push((value & 0x7F) | 0x80);
      value = Math.floor(value / 128);
    }
    out.push(value);
  }

  // The keys still down after the rounds, as their break bytes.
  function breaks_of_held(rounds) {
    var down = {};
    rounds.forEach(function (round) {
      var prefix = false;
      var skip = 0;
      round.bytes.forEach(function (b) {
        if (skip > 0) { --skip; return; }
        if (b === 0xE1) { skip = 2; return; } // Pause: no release follows
        if (b === 0xE0) { prefix = true; return; }
        var key = (prefix ? 'e' : '') + (b & 0x7F);
        if (b & 0x80) delete down[key];
        else down[key] = [prefix ? 0xE0 : -1, (b & 0x7F) | 0x80];
        prefix = false;
      });
    });
    var bytes = [];
    for (var key in down) {
      if (down[key][0] >= 0) bytes.push(down[key][0]);
      bytes.push(down[key][1]);
    }
    return bytes;
  }

  function to_base64url(bytes) {
    var text = '';
    for (var n = 0; n < bytes.length; n += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(n, n + 8192));
    }
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function from_base64url(text) {
    var plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(plain, function (c) { return c.charCodeAt(0); });
  }

  // What a link's flight may hold: half an hour of flight (about ten seconds of replay), in at
  // most this many rounds and bytes once inflated. A link beyond them cannot be read.
  var flight_frames_max = 70 * 60 * 30;
  var flight_rounds_max = 100000;
  var flight_bytes_max = 1 << 20;

  // -> Promise of the bytes deflated (`on`) or inflated; inflating stops, and the promise fails,
  // beyond flight_bytes_max.
  function squeeze(bytes, format_name, on) {
    var stream = new Blob([bytes]).stream().pipeThrough(
        on ? new CompressionStream(format_name) : new DecompressionStream(format_name));
    if (on) return new Response(stream).arrayBuffer().then(function (b) { return new Uint8Array(b); });
    var reader = stream.getReader();
    var parts = [];
    var total = 0;
    function more() {
      return reader.read().then(function (chunk) {
        if (chunk.done) {
          var out = new Uint8Array(total);
          var at = 0;
          parts.forEach(function (part) { out.set(part, at); at += part.length; });
          return out;
        }
        total += chunk.value.length;
        if (total > flight_bytes_max) {
          reader.cancel();
          throw new Error('too long');
        }
        parts.push(chunk.value);
        return more();
      });
    }
    return more();
  }

  // Esc's make code (01h, not after E0h) ends the program: a link made after Esc leaves it out.
  function without_esc(round) {
    var bytes = round.bytes.filter(function (b, n, all) { return !(b === 0x01 && (n === 0 || all[n - 1] !== 0xE0)); });
    return {frame: round.frame, idle: round.idle, bytes: bytes};
  }

  function pack_flight(rounds, frame) {
    var all = rounds.map(without_esc).filter(function (round) { return round.bytes.length > 0; });
    var held = breaks_of_held(all);
    var last = all.length ? all[all.length - 1].frame : 0;
    all.push({frame: Math.max(frame, last) + 1, idle: false, bytes: held});
    var out = [];
    var before = 0;
    all.forEach(function (round) {
      varint(out, (round.frame - before) * 2 + (round.idle ? 1 : 0));
      varint(out, round.bytes.length);
      round.bytes.forEach(function (b) { out.push(b); });
      before = round.frame;
    });
    var bytes = new Uint8Array(out);
    if (bytes.length > flight_bytes_max) {
      return Promise.reject(new Error('This flight has more keys than a link holds. Fly again ' +
                                      'from the start to make one.'));
    }
    if (typeof CompressionStream === 'undefined') return Promise.resolve('r' + to_base64url(bytes));
    return squeeze(bytes, 'deflate-raw', true).then(function (z) { return 'z' + to_base64url(z); });
  }

  // -> Promise of [{frame, idle, bytes}], or of null when the text is not such a flight.
  function unpack_flight(text) {
    var kind = text.charAt(0);
    var bytes;
    try {
      bytes = from_base64url(text.slice(1));
    } catch (e) {
      return Promise.resolve(null);
    }
    var ready = kind === 'z' && typeof DecompressionStream !== 'undefined'
                    ? squeeze(bytes, 'deflate-raw', false)
                    : kind === 'r' ? Promise.resolve(bytes) : Promise.reject(new Error('unknown'));
    return ready.then(function (data) {
      if (data.length > flight_bytes_max) throw new Error('too long');
      var at = 0;
      function read() {
        var value = 0;
        var scale = 1;
        for (;;) {
          if (at >= data.length) throw new Error('short');
          var b = data[at++];
          value += (b & 0x7F) * scale;
          if (!(b & 0x80)) return value;
          scale *= 128;
          if (scale > 2 ** 35) throw new Error('long');
        }
      }
      var rounds = [];
      var frame = 0;
      while (at < data.length) {
        var head = read();
        var count = read();
        frame += Math.floor(head / 2);
        if (count > 1024 || at + count > data.length || frame < 1 || frame > flight_frames_max ||
            rounds.length >= flight_rounds_max) throw new Error('bad');
        rounds.push({frame: frame, idle: (head & 1) === 1, bytes: Array.prototype.slice.call(data, at, at + count)});
        at += count;
      }
      for (var n = 1; n < rounds.length; ++n) {
        var a = rounds[n - 1];
        var b2 = rounds[n];
        if (b2.frame === a.frame && a.idle && !b2.idle) throw new Error('order');
      }
      return rounds;
    }).catch(function () { return null; });
  }

  function make_link() {
    if (!current || current.address === null) {
      return Promise.reject(new Error('A link can name only the landscapes the page makes; ' +
                                      'your own files stay on this computer.'));
    }
    if (state.frames_shown >= flight_frames_max || state.key_log.length >= flight_rounds_max) {
      return Promise.reject(new Error('A link holds half an hour of flight at most; this one has ' +
                                      'flown longer. Fly again from the start to make one.'));
    }
    return pack_flight(state.key_log, state.frames_shown).then(function (packed) {
      var where = current.address;
      return location.origin + address_for(where[0], where[1], where[2], {flight: packed});
    });
  }

  // --- Saving: the picture as PNG, the landscape's files (the three PCX files and any
  // full-precision PNG files) as one zip ---

  function download(blob, name) {
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
  }

  function file_stem() {
    if (!current) return 'flyover';
    if (current.address === null) return 'flyover-own';
    return 'flyover-' + current.address.join('-');
  }

  var crc_table = null;
  function crc32(bytes) {
    if (crc_table === null) {
      crc_table = new Uint32Array(256);
      for (var n = 0; n < 256; ++n) {
        var c = n;
        for (var k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crc_table[n] = c >>> 0;
      }
    }
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  // A zip of stored (uncompressed) files: {name: Uint8Array} -> Blob.
  function zip(files) {
    var parts = [];
    var directory = [];
    var offset = 0;
    var count = 0;
    for (var name in files) {
      var data = files[name];
      var crc = crc32(data);
      var local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034B50, true);
      local.setUint16(4, 10, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, data.length, true);
      local.setUint32(22, data.length, true);
      local.setUint16(26, name.length, true);
      var name_bytes = new TextEncoder().encode(name);
      var entry = new DataView(new ArrayBuffer(46));
      entry.setUint32(0, 0x02014B50, true);
      entry.setUint16(4, 20, true);
      entry.setUint16(6, 10, true);
      entry.setUint32(16, crc, true);
      entry.setUint32(20, data.length, true);
      entry.setUint32(24, data.length, true);
      entry.setUint16(28, name_bytes.length, true);
      entry.setUint32(42, offset, true);
      parts.push(local, name_bytes, data);
      directory.push(entry, name_bytes);
      offset += 30 + name_bytes.length + data.length;
      ++count;
    }
    var size = directory.reduce(function (sum, part) { return sum + part.byteLength; }, 0);
    var end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, count, true);
    end.setUint16(10, count, true);
    end.setUint32(12, size, true);
    end.setUint32(16, offset, true);
    return new Blob(parts.concat(directory, [end]), {type: 'application/zip'});
  }

  // --- Wiring ---

  el('picker').addEventListener('submit', function (event) {
    event.preventDefault();
    var seed = el('seed').value.trim();
    var problem = check_seed(seed);
    show_picker_error(problem ? problem + (state.running ? ' The landscape before goes on flying.' : '') : '');
    if (problem) {
      el('seed').focus();
      return;
    }
    fly_preset(el('preset').value, seed, el('size').value);
  });
  el('seed').addEventListener('input', function () {
    if (!el('picker-error').hidden && check_seed(el('seed').value.trim()) === '') show_picker_error('');
  });
  el('open').addEventListener('click', function () { el('files').click(); });
  el('files').addEventListener('change', function () {
    fly_own_files(el('files').files);
    el('files').value = '';
  });
  el('cancel').addEventListener('click', function () {
    cancel_job();
    say(state.running ? 'Cancelled. ' + flight_name + ' goes on flying.' : 'Cancelled.');
    if (state.running) canvas.focus({preventScroll: true});
  });
  el('again').addEventListener('click', function () {
    if (last_flown !== null) {
      start(last_flown.files, last_flown.name, last_flown.address, null, null, last_flown.pixels);
    }
  });
  el('fullscreen').addEventListener('click', toggle_fullscreen);
  el('touch').addEventListener('click', function () { show_touch_pad(touch_pad.hidden); });
  el('link').addEventListener('click', function () {
    make_link().then(function (address) {
      el('link-text').value = address;
      el('link-box').hidden = false;
      el('link-text').select();
      var copied = navigator.clipboard && navigator.clipboard.writeText
                       ? navigator.clipboard.writeText(address) : Promise.reject();
      copied.then(function () { say('The link to this view is copied: it starts a flight here.'); },
                  function () { say('The link to this view is below: it starts a flight here.'); });
    }, function (error) { say(error.message); });
  });
  el('save-picture').addEventListener('click', function () {
    picture.toBlob(function (blob) {
      download(blob, file_stem() + '-frame-' + state.frames_shown + '.png');
    }, 'image/png');
  });
  el('save-maps').addEventListener('click', function () {
    if (!current) return;
    download(zip(current.files), file_stem() + '.zip');
    say('The landscape’s ' + Object.keys(current.files).join(', ') + ' are in ' + file_stem() + '.zip.');
  });
  document.addEventListener('keydown', function (event) {
    if (event.code === 'F11') {
      event.preventDefault();
      toggle_fullscreen();
    }
    // The focus ring shows only once the keyboard moves the focus.
    if (event.key === 'Tab') document.body.classList.add('tabbing');
  });
  document.addEventListener('pointerdown', function () { document.body.classList.remove('tabbing'); });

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

  // --- HD: the picture at the screen's own pixels, where the machine has it ---
  // The machine takes "--hd WxH" before its program starts and set_hd(width, height) at any
  // moment (0 x 0: the classic picture); a machine without them has no HD switch.

  var hd_max = [7680, 4320];
  var hd_min = 16;

  function hd_wanted_size() {
    return [Math.max(hd_min, Math.min(hd_max[0], canvas.width)),
            Math.max(hd_min, Math.min(hd_max[1], canvas.height))];
  }

  function hd_arguments() {
    if (!hd_on) {
      hd_size = [0, 0];
      return [];
    }
    hd_size = hd_wanted_size();
    return ['--hd', hd_size[0] + 'x' + hd_size[1]];
  }

  function hd_supported() {
    return machine !== null && typeof machine.set_hd === 'function';
  }

  function show_hd_switch() {
    el('hd').hidden = !hd_supported();
    el('hd').setAttribute('aria-pressed', hd_on ? 'true' : 'false');
    shape_frame();
  }

  // The HD picture fills the stage in the stage's own shape; the classic one keeps its 4:3.
  function shape_frame() {
    var frame = el('frame');
    if (frame.classList.contains('hd') === hd_on) return;
    frame.classList.toggle('hd', hd_on);
    fit_canvas();
  }

  // The canvas changed size: the HD picture follows it.
  function follow_hd_size() {
    if (!hd_on || !hd_supported() || !state.running) return;
    var wanted = hd_wanted_size();
    if (wanted[0] === hd_size[0] && wanted[1] === hd_size[1]) return;
    if (machine.set_hd(wanted[0], wanted[1]) !== 0) return;
    hd_size = wanted;
    if (!reaching) say_flying();
  }

  function set_hd(on) {
    hd_on = on;
    show_hd_switch();
    keep_address();
    if (!hd_supported() || !state.running) return;
    var wanted = on ? hd_wanted_size() : [0, 0];
    if (machine.set_hd(wanted[0], wanted[1]) === 0) hd_size = wanted;
    say_flying();
  }

  el('hd').addEventListener('click', function () { set_hd(!hd_on); });
  el('hd').hidden = true;

  if (coarse) show_touch_pad(true);
  fit_canvas();

  // Opened as a file: a browser runs no WebAssembly and no worker from file://.
  if (from_file) {
    say_from_file();
    explain_box.textContent = status_line.textContent;
    explain_box.hidden = false;
    el('again').hidden = true;
    ended_box.hidden = false;
    canvas.classList.add('off');
    return;
  }

  // The landscape of the address, or the default one; what is wrong in it said in the page.
  var preset = params.get('preset') || 'alpine';
  var seed = params.get('seed') || '1';
  var size = params.get('size') || size_default;
  var problems = [check_preset(preset), check_seed(seed), check_size(size)].filter(Boolean);
  if (check_preset(preset)) preset = 'alpine';
  if (check_seed(seed)) seed = '1';
  if (check_size(size)) size = size_default;
  if (problems.length) show_picker_error('In the address: ' + problems.join(' ') + ' Flying ' +
                                         landscape_name(preset, seed, size) + ' instead.');
  el('preset').value = preset;
  el('seed').value = seed;
  ensure_size_option(size);
  el('size').value = size;
  var linked = params.get('flight');
  if (linked && problems.length === 0) {
    unpack_flight(linked).then(function (rounds) {
      if (rounds === null) {
        show_picker_error('The link’s flight cannot be read (cut short, or longer than a link holds): ' +
                          'flying from the start.');
      }
      fly_preset(preset, seed, size, rounds);
    });
  } else {
    fly_preset(preset, seed, size);
  }
})();
