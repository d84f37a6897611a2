// Makes one landscape with flyover-mapgen, the same program as on the command line, compiled to
// WebAssembly: it writes the three files into its own file system, and they go back to the page.
//   in:  {preset, seed, size} (strings, passed on as the program's options)
//   out: {progress: {text, done, total}} as the generator goes on, then
//        {status, files: {name: Uint8Array}, messages: [line]}
// The page ends the worker when it no longer wants the landscape.
'use strict';
importScripts('flyover-mapgen.js');

// A device that takes bytes and adds each line of them to `list`.
function lines_into(list) {
  var bytes = [];
  return function (byte) {
    if (byte === null || byte === 10) {
      if (bytes.length > 0) list.push(new TextDecoder().decode(new Uint8Array(bytes)));
      bytes = [];
    } else {
      bytes.push(byte);
    }
  };
}

// Standard error as a terminal, so that the generator draws its progress line: what it
// rewrites in place ("\r...\033[K") goes to the page as progress, whole lines as messages.
function terminal_for(module, messages) {
  var FS = module.FS;
  var line = [];
  function flush_progress() {
    var text = new TextDecoder().decode(new Uint8Array(line)).replace(/\x1b\[K/g, '');
    line = [];
    var step = /step (\d+) of (\d+), (.*?)( \.\.\.)?$/.exec(text);
    if (step) {
      postMessage({progress: {text: 'step ' + step[1] + ' of ' + step[2] + ', ' + step[3] + '…',
                              done: Number(step[1]) - 1, total: Number(step[2])}});
    }
  }
  var device = FS.makedev(64, 0);
  FS.registerDevice(device, {
    open: function (stream) { stream.tty = {ops: {}}; stream.seekable = false; },
    close: function () {},
    read: function () { return 0; },
    write: function (stream, buffer, offset, length) {
      for (var n = 0; n < length; ++n) {
        var b = buffer[offset + n];
        if (b === 13) {
          flush_progress();
        } else if (b === 10) {
          var text = new TextDecoder().decode(new Uint8Array(line)).replace(/\x1b\[K/g, '');
          line = [];
          if (text.length > 0) messages.push(text);
        } else {
          line.push(b);
        }
      }
      // A progress line is flushed whole: show it at once.
      if (line.length > 0 && /\x1b\[K$/.test(new TextDecoder().decode(new Uint8Array(line)))) flush_progress();
      return length;
    },
  });
  FS.mkdev('/dev/progress', device);
  FS.close(FS.getStream(2));
  FS.open('/dev/progress', 'w'); // takes descriptor 2, the lowest free one
}

onmessage = function (event) {
  var job = event.data;
  var messages = [];
  create_flyover_mapgen({
    // Standard output as a plain device, as into a pipe, each line a message; standard error a
    // terminal of the page's.
    preRun: [function (module) {
      module.FS.init(null, lines_into(messages), lines_into(messages));
      terminal_for(module, messages);
    }],
  }).then(function (mapgen) {
    var status = -1;
    try {
      status = mapgen.callMain(['--preset', job.preset, '--seed', job.seed, '--size', job.size,
                                '--out', '/maps']);
    } catch (error) {
      // The module stopped on its own (it aborts where it cannot go on): what it printed, and why.
      messages.push('flyover-mapgen stopped: ' + (error && error.message ? error.message : error));
    }
    var files = {};
    var buffers = [];
    if (status === 0) {
      ['SKY.PCX', 'ALTITUDE.PCX', 'COLOR.PCX'].forEach(function (name) {
        files[name] = mapgen.FS.readFile('/maps/' + name);
        buffers.push(files[name].buffer);
      });
    }
    postMessage({status: status, files: files, messages: messages}, buffers);
  }, function (error) {
    postMessage({status: -1, files: {}, messages: [String(error)]});
  });
};
