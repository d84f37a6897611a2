// Makes one landscape with flyover-mapgen, the same program as on the command line, compiled to
// WebAssembly: it writes the three files into its own file system, and they go back to the page.
//   in:  {preset, seed, size} (strings, passed on as the program's options)
//   out: {status, files: {name: Uint8Array}, messages: [line]}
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

onmessage = function (event) {
  var job = event.data;
  var messages = [];
  create_flyover_mapgen({
    // Standard output and error as plain devices, as into a pipe (the generator draws its
    // progress line only on a terminal), each line a message.
    preRun: [function (module) { module.FS.init(null, lines_into(messages), lines_into(messages)); }],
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
