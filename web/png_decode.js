// The page's PNG reader, for a landscape's full-precision files ("HEIGHTS.PNG", "GROUND.PNG",
// "SKY.PNG"; docs/landscapes.md): the browser build of the viewer has no PNG decoder, so the page
// decodes these files itself (the chunks read here, the image data inflated by the browser's
// DecompressionStream) and hands the viewer their pixels in a file beside each one,
// "<name>.pixels", which assets/precise_png_handed.cpp reads back. As the native reader does:
// HEIGHTS.PNG must be 16-bit grey; the others may be any PNG, read as 8-bit red, green and blue
// (palettes looked up, grey spread to the three, 16-bit samples cut to their high byte, alpha
// dropped).
//
//   flyover_png.precise_names        -> ['HEIGHTS.PNG', 'GROUND.PNG', 'SKY.PNG']
//   flyover_png.match(names)         -> {taken: {name: dropped name}, unused: [dropped name]}
//   flyover_png.decode(bytes, name, check_only)
//                                   -> Promise of {width, height, grey: Uint16Array} (HEIGHTS.PNG)
//                                      or {width, height, rgb: Uint32Array}, with metres (the
//                                      "Metres per value" text, 0 if none), or {problem: 'what'};
//                                      check_only: the file is read through, its pixels not kept
//   flyover_png.pixels_file(picture) -> Uint8Array: the "<name>.pixels" file of a decoded picture
'use strict';

var flyover_png = (function () {
  var precise_names = ['HEIGHTS.PNG', 'GROUND.PNG', 'SKY.PNG'];
  var signature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
  // The viewer's limits (assets/precise_maps.h): maps up to 16384 a side, the sky up to
  // 65536 x 16384 and 2^28 pixels.
  var map_side = 16384;
  var sky_limits = [65536, 16384, 268435456];

  // Other names a file may come with, for a name that no file has exactly.
  var hints = {
    'HEIGHTS.PNG': /height|alt|elev|dem/i,
    'GROUND.PNG': /ground|colou?r|ortho|terrain/i,
    'SKY.PNG': /sky/i,
  };

  function match(names) {
    var pngs = names.filter(function (name) { return /\.png$/i.test(name); });
    var taken = {};
    var used = {};
    precise_names.forEach(function (wanted) {
      pngs.forEach(function (name) {
        if (!taken[wanted] && !used[name] && name.toUpperCase() === wanted) {
          taken[wanted] = name;
          used[name] = true;
        }
      });
    });
    precise_names.forEach(function (wanted) {
      if (taken[wanted]) return;
      var candidates = pngs.filter(function (name) { return !used[name] && hints[wanted].test(name); });
      if (candidates.length === 1) {
        taken[wanted] = candidates[0];
        used[candidates[0]] = true;
      }
    });
    return {taken: taken, unused: pngs.filter(function (name) { return !used[name]; })};
  }

  var crc_table = (function () {
    var table = new Int32Array(256);
    for (var n = 0; n < 256; ++n) {
      var c = n;
      for (var k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();
  function crc(bytes, from, to) {
    var c = -1;
    for (var i = from; i < to; ++i) c = crc_table[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  function u32(bytes, at) {
    return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  }

  // The chunks: {header, palette, data: [Uint8Array], metres} or {problem}.
  function chunks(bytes) {
    if (bytes.length === 0) return {problem: 'the file is empty'};
    for (var s = 0; s < signature.length; ++s) {
      if (bytes[s] !== signature[s]) return {problem: 'it is not a PNG picture'};
    }
    var at = 8;
    var found = {header: null, palette: null, data: [], metres: 0, ended: false};
    while (at + 12 <= bytes.length) {
      var length = u32(bytes, at);
      var type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      var end = at + 8 + length;
      if (length > 0x7FFFFFFF || end + 4 > bytes.length) break;
      if (crc(bytes, at + 4, end) !== u32(bytes, end)) {
        return {problem: 'it is damaged (the ' + type.replace(/[^\x20-\x7E]/g, '?') + ' chunk fails its check)'};
      }
      var data = bytes.subarray(at + 8, end);
      if (type === 'IHDR') {
        if (length !== 13) return {problem: 'it is damaged (its header is ' + length + ' bytes)'};
        found.header = {width: u32(data, 0), height: u32(data, 4), depth: data[8], colour: data[9],
                        compression: data[10], filter: data[11], interlace: data[12]};
      } else if (type === 'PLTE') {
        found.palette = data;
      } else if (type === 'IDAT') {
        found.data.push(data);
      } else if (type === 'tEXt') {
        var zero = data.indexOf(0);
        if (zero > 0 && String.fromCharCode.apply(null, data.subarray(0, zero)) === 'Metres per value') {
          var value = parseFloat(String.fromCharCode.apply(null, data.subarray(zero + 1)));
          if (value > 0 && value < 1e300) found.metres = value;
        }
      } else if (type === 'IEND') {
        found.ended = true;
        break;
      }
      at = end + 4;
    }
    if (!found.ended) return {problem: 'it is cut short (it ends before the picture does)'};
    if (found.header === null) return {problem: 'it is damaged (no header)'};
    if (found.data.length === 0) return {problem: 'it is damaged (no picture data)'};
    return found;
  }

  var channels_of = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4};
  var depths_of = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]};

  function kind_name(h) {
    var names = {0: 'grey', 2: 'colour', 3: 'palette', 4: 'grey with alpha', 6: 'colour with alpha'};
    return h.depth + '-bit ' + names[h.colour];
  }

  function inflate(parts) {
    var stream = new Blob(parts).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Response(stream).arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }

  // How many bytes the picture data inflates to, without keeping them (a large sky).
  function inflated_size(parts) {
    var reader = new Blob(parts).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
    var total = 0;
    function next() {
      return reader.read().then(function (chunk) {
        if (chunk.done) return total;
        total += chunk.value.length;
        return next();
      });
    }
    return next();
  }

  function paeth(a, b, c) {
    var p = a + b - c;
    var pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
  }

  // The rows without their filters, in place: stride bytes each, after one filter byte.
  function unfilter(raw, height, stride, bpp) {
    var out = new Uint8Array(height * stride);
    for (var y = 0; y < height; ++y) {
      var filter = raw[y * (stride + 1)];
      var from = y * (stride + 1) + 1;
      var row = y * stride;
      var above = row - stride;
      for (var x = 0; x < stride; ++x) {
        var v = raw[from + x];
        var a = x >= bpp ? out[row + x - bpp] : 0;
        var b = y > 0 ? out[above + x] : 0;
        var c = x >= bpp && y > 0 ? out[above + x - bpp] : 0;
        if (filter === 1) v += a;
        else if (filter === 2) v += b;
        else if (filter === 3) v += (a + b) >> 1;
        else if (filter === 4) v += paeth(a, b, c);
        else if (filter !== 0) return null;
        out[row + x] = v;
      }
    }
    return out;
  }

  function decode(bytes, grey16, limits, check_only) {
    var found = chunks(bytes);
    if (found.problem) return Promise.resolve(found);
    var h = found.header;
    if (!channels_of.hasOwnProperty(h.colour) || depths_of[h.colour].indexOf(h.depth) < 0 ||
        h.compression !== 0 || h.filter !== 0 || h.interlace > 1 || h.width < 1 || h.height < 1) {
      return Promise.resolve({problem: 'it is damaged (its header names no kind of PNG picture)'});
    }
    if (grey16 && (h.colour !== 0 || h.depth !== 16)) {
      var kind = kind_name(h);
      return Promise.resolve({problem: 'it is ' + (/^8/.test(kind) ? 'an ' : 'a ') + kind +
                                       ' PNG; the heights must be 16-bit grey'});
    }
    if (h.colour === 3 && found.palette === null) {
      return Promise.resolve({problem: 'it is damaged (a palette picture without its palette)'});
    }
    if (h.width > limits[0] || h.height > limits[1] || h.width * h.height > limits[2]) {
      return Promise.resolve({problem: 'it is ' + h.width + ' × ' + h.height +
                                       ' pixels, more than the viewer takes (' + limits[0] + ' × ' + limits[1] + ')'});
    }
    if (h.interlace === 1) {
      return Promise.resolve({problem: 'it is interlaced; save it without interlacing'});
    }
    var channels = channels_of[h.colour];
    var bits = channels * h.depth;
    var stride = Math.ceil(h.width * bits / 8);
    var bpp = Math.max(1, bits >> 3);
    var cut_short = {problem: 'it is cut short: its pixels end before all ' + h.height + ' rows are there'};
    var damaged = {problem: 'it is damaged (its picture data cannot be inflated)'};
    if (check_only) {
      return inflated_size(found.data).then(function (size) {
        return size < h.height * (stride + 1) ? cut_short : {width: h.width, height: h.height, metres: found.metres};
      }, function () { return damaged; });
    }
    return inflate(found.data).then(function (raw) {
      if (raw.length < h.height * (stride + 1)) return cut_short;
      var rows = unfilter(raw, h.height, stride, bpp);
      if (rows === null) return {problem: 'it is damaged (a row has an unknown filter)'};
      var count = h.width * h.height;
      var picture = {width: h.width, height: h.height, metres: found.metres};
      if (grey16) {
        var grey = new Uint16Array(count);
        for (var i = 0; i < count; ++i) grey[i] = (rows[2 * i] << 8) | rows[2 * i + 1];
        picture.grey = grey;
        return picture;
      }
      var rgb = new Uint32Array(count);
      var step = h.depth === 16 ? 2 : 1; // a 16-bit sample's high byte comes first
      for (var y = 0; y < h.height; ++y) {
        var row = y * stride;
        for (var x = 0; x < h.width; ++x) {
          var r, g, b;
          if (h.depth < 8) {
            var per_byte = 8 / h.depth;
            var v = (rows[row + Math.floor(x / per_byte)] >> (8 - h.depth * (x % per_byte + 1))) & ((1 << h.depth) - 1);
            if (h.colour === 3) {
              r = found.palette[3 * v]; g = found.palette[3 * v + 1]; b = found.palette[3 * v + 2];
            } else {
              r = g = b = Math.round(v * 255 / ((1 << h.depth) - 1));
            }
          } else {
            var at = row + x * channels * step;
            if (h.colour === 3) {
              var p = rows[at];
              r = found.palette[3 * p]; g = found.palette[3 * p + 1]; b = found.palette[3 * p + 2];
            } else if (h.colour === 0 || h.colour === 4) {
              r = g = b = rows[at];
            } else {
              r = rows[at]; g = rows[at + step]; b = rows[at + 2 * step];
            }
          }
          rgb[y * h.width + x] = ((r | 0) << 16) | ((g | 0) << 8) | (b | 0);
        }
      }
      picture.rgb = rgb;
      return picture;
    }, function () { return damaged; });
  }

  function pixels_file(picture) {
    var grey = !!picture.grey;
    var samples = grey ? picture.grey : picture.rgb;
    var out = new Uint8Array(32 + samples.byteLength);
    var view = new DataView(out.buffer);
    for (var i = 0; i < 8; ++i) out[i] = 'flypixel'.charCodeAt(i);
    view.setInt32(8, picture.width, true);
    view.setInt32(12, picture.height, true);
    view.setInt32(16, grey ? 0 : 1, true);
    view.setFloat64(24, picture.metres || 0, true);
    out.set(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength), 32);
    return out;
  }

  return {
    precise_names: precise_names,
    match: match,
    decode: function (bytes, name, check_only) {
      return decode(bytes, name === 'HEIGHTS.PNG',
                    name === 'SKY.PNG' ? sky_limits : [map_side, map_side, map_side * map_side],
                    check_only);
    },
    pixels_file: pixels_file,
  };
})();
