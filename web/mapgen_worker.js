// Makes one landscape with flyover-mapgen, the same program as on the command line, compiled to
// WebAssembly: it writes the three files into its own file system, and they go back to the page.
//   in:  {preset, seed, size} (strings, passed on as the program's options)
//   out: {status, files: {name: Uint8Array}, messages: [line]}
'use strict';
importScripts('flyover-mapgen.js');

onmessage = function (event) {
  var job = event.data;
  var messages = [];
  create_flyover_mapgen({
    print: function (line) { messages.push(line); },
    printErr: function (line) { messages.push(line); },
  }).then(function (mapgen) {
    var status = mapgen.callMain(['--preset', job.preset, '--seed', job.seed, '--size', job.size,
                                  '--out', '/maps']);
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
