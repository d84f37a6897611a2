// The page's own look at a set of landscape files, for the lines it adds under the viewer's when
// the viewer refuses them: which dropped file stands for which of the viewer's names, which name
// has no file, and what is wrong with each file, in the terms of the viewer's loader (an 8-bit,
// one-plane, run-length PCX of version 5 with its 256-colour palette at the end; the colour map
// as wide as the altitude map and at least as tall; less than 32768 pixels each way).
//
//   flyover_pcx.match(names)  -> {taken: {viewer name: dropped name}, unused: [dropped name]}
//   flyover_pcx.inspect(bytes) -> {width, height} or {problem: 'what is wrong'}
//   flyover_pcx.explain(files) -> [line]: files is {dropped name: Uint8Array}; no lines when the
//                                 page sees nothing wrong
//   flyover_pcx.memory_needed(files) -> {bytes, sizes} or null: what the viewer's memory must
//                                 hold of maps that are otherwise fine
'use strict';

var flyover_pcx = (function () {
  var viewer_names = ['SKY.PCX', 'ALTITUDE.PCX', 'COLOR.PCX'];
  var side_limit = 32768;
  var header_size = 128;
  var trailer_size = 769; // the marker 0Ch and 256 x 3 palette bytes

  // Other names a file may come with, for a name of the viewer's that no file has exactly.
  var hints = {
    'SKY.PCX': /sky/i,
    'ALTITUDE.PCX': /alt|height|elev/i,
    'COLOR.PCX': /colou?r|col\b|colo/i,
  };

  // What a file is when it is no PCX at all, by its first bytes.
  var signatures = [
    [[0x89, 0x50, 0x4E, 0x47], 'a PNG picture'],
    [[0xFF, 0xD8, 0xFF], 'a JPEG picture'],
    [[0x47, 0x49, 0x46, 0x38], 'a GIF picture'],
    [[0x42, 0x4D], 'a BMP picture'],
    [[0x49, 0x49, 0x2A, 0x00], 'a TIFF picture'],
    [[0x4D, 0x4D, 0x00, 0x2A], 'a TIFF picture'],
    [[0x50, 0x4B, 0x03, 0x04], 'a zip archive'],
  ];

  function starts_with(bytes, signature) {
    if (bytes.length < signature.length) return false;
    for (var n = 0; n < signature.length; ++n) if (bytes[n] !== signature[n]) return false;
    return true;
  }

  function word(bytes, at) { return bytes[at] | (bytes[at + 1] << 8); }

  function match(names) {
    var taken = {};
    var used = {};
    viewer_names.forEach(function (wanted) {
      names.forEach(function (name) {
        if (!taken[wanted] && !used[name] && name.toUpperCase() === wanted) {
          taken[wanted] = name;
          used[name] = true;
        }
      });
    });
    viewer_names.forEach(function (wanted) {
      if (taken[wanted]) return;
      var candidates = names.filter(function (name) { return !used[name] && hints[wanted].test(name); });
      if (candidates.length === 1) {
        taken[wanted] = candidates[0];
        used[candidates[0]] = true;
      }
    });
    return {taken: taken, unused: names.filter(function (name) { return !used[name]; })};
  }

  // Runs through the run-length data the way the viewer's loader does: true when it gives
  // width x height bytes before the palette.
  function complete(bytes, width, height) {
    var end = bytes.length - trailer_size;
    var at = header_size;
    for (var row = 0; row < height; ++row) {
      var produced = 0;
      while (produced < width) {
        if (at >= end) return false;
        var b = bytes[at++];
        if ((b & 0xC0) === 0xC0) {
          if (at >= end) return false;
          ++at;
          produced += Math.min(b & 0x3F, width - produced);
        } else {
          produced += 1;
        }
      }
    }
    return true;
  }

  function inspect(bytes) {
    if (bytes.length === 0) return {problem: 'the file is empty'};
    for (var s = 0; s < signatures.length; ++s) {
      if (starts_with(bytes, signatures[s][0])) {
        return {problem: 'it is ' + signatures[s][1] + ', not a PCX picture (a renamed file?)'};
      }
    }
    if (bytes[0] !== 10) return {problem: 'it is not a PCX picture'};
    if (bytes.length < header_size) {
      return {problem: 'it is cut short: ' + bytes.length + ' bytes, less than a PCX header'};
    }
    if (bytes[1] !== 5 || bytes[2] !== 1) {
      return {problem: 'it is a PCX of an older kind (version ' + bytes[1] + ', encoding ' + bytes[2] +
                       '); the viewer reads version 5 with run-length encoding'};
    }
    var planes = bytes[65];
    var bits = bytes[3];
    if (planes !== 1 || bits !== 8) {
      var kind = planes === 3 && bits === 8 ? '24-bit colour (3 planes of 8 bits)'
                                            : planes + ' plane' + (planes === 1 ? '' : 's') + ' of ' + bits + ' bit' + (bits === 1 ? '' : 's');
      return {problem: 'it is a ' + kind + ' PCX; the viewer reads 8-bit PCX with a 256-colour palette'};
    }
    var width = word(bytes, 66);
    var height = ((word(bytes, 10) - word(bytes, 6)) & 0xFFFF) + 1;
    if (width >= side_limit || height >= side_limit) {
      return {width: width, height: height,
              problem: 'it is ' + width + ' × ' + height + ': the viewer takes less than ' + side_limit + ' each way'};
    }
    if (bytes.length < header_size + trailer_size || bytes[bytes.length - trailer_size] !== 0x0C) {
      return {width: width, height: height,
              problem: 'it has no 256-colour palette at its end (cut short, or not 8-bit)'};
    }
    if (!complete(bytes, width, height)) {
      return {width: width, height: height,
              problem: 'it is cut short: its pixels end before all ' + height + ' rows of ' + width + ' are there'};
    }
    return {width: width, height: height};
  }

  function explain(files) {
    var names = Object.keys(files);
    var found = match(names);
    var lines = [];
    var seen = {};
    viewer_names.forEach(function (wanted) {
      var name = found.taken[wanted];
      if (name === undefined) {
        lines.push(wanted + ': missing (no file of that name among ' +
                   (names.length ? names.join(', ') : 'the files') + ')');
        return;
      }
      var what = inspect(files[name]);
      seen[wanted] = what;
      var taken = name === wanted ? wanted : wanted + ' is ' + name;
      if (what.problem) lines.push(taken + ': ' + what.problem);
      else if (name !== wanted) lines.push(taken + ' (' + what.width + ' × ' + what.height + ')');
    });
    var alt = seen['ALTITUDE.PCX'];
    var col = seen['COLOR.PCX'];
    if (alt && col && !alt.problem && !col.problem &&
        (col.width !== alt.width || col.height < alt.height)) {
      lines.push('The sizes do not match: COLOR.PCX is ' + col.width + ' × ' + col.height +
                 ' and ALTITUDE.PCX ' + alt.width + ' × ' + alt.height +
                 '; the colour map must be as wide as the altitude map and at least as tall');
    }
    found.unused.forEach(function (name) {
      lines.push(name + ': not used (the viewer reads SKY.PCX, ALTITUDE.PCX and COLOR.PCX)');
    });
    // Names that were only guessed are worth saying only when something is wrong.
    var wrong = lines.some(function (line) { return !/^\S+ is \S+ \(\d+ × \d+\)$/.test(line); });
    return wrong ? lines : [];
  }

  // The memory the viewer takes for the maps once read, a byte per pixel of each, when the files
  // are fine otherwise (their sizes said as "SKY.PCX 64 × 64"); null when a file is missing or
  // wrong. files is {viewer name: Uint8Array}.
  function memory_needed(files) {
    var bytes = 0;
    var sizes = [];
    for (var n = 0; n < viewer_names.length; ++n) {
      var bytes_of = files[viewer_names[n]];
      if (!bytes_of) return null;
      var what = inspect(bytes_of);
      if (what.problem) return null;
      bytes += what.width * what.height;
      sizes.push(viewer_names[n] + ' ' + what.width + ' × ' + what.height);
    }
    return {bytes: bytes, sizes: sizes};
  }

  return {match: match, inspect: inspect, explain: explain, memory_needed: memory_needed,
          names: viewer_names};
})();
