// The page's PNG reader, for a landscape's full-precision files ("HEIGHTS.PNG", "GROUND.PNG",
// "SKY.PNG"; docs/landscapes.md): the browser build of the viewer has no PNG decoder, so the page
// decodes these files itself (the chunks read here, the image data inflated by the browser's
// DecompressionStream, row by row) and hands the viewer their pixels in a file beside each one,
// "<name>.pixels", which assets/precise_png_handed.cpp reads back. As the native reader does:
// HEIGHTS.PNG must be 16-bit grey; the others may be any PNG, read as 8-bit red, green and blue
// (palettes looked up, grey spread to the three, 16-bit samples cut to their high byte, alpha
// dropped). A sky larger than 8192 x 1600 pixels is box-filtered down on the way (sky_factor).
//
//   flyover_png.precise_names        -> ['HEIGHTS.PNG', 'GROUND.PNG', 'SKY.PNG']
//   flyover_png.match(names)         -> {taken: {name: dropped name}, unused: [dropped name]}
//   flyover_png.decode(bytes, name)  -> Promise of {width, height, grey: Uint16Array} (HEIGHTS.PNG)
//                                      or {width, height, rgb: Uint32Array}, with metres (the
//                                      "Metres per value" text, 0 if none) and source_width,
//                                      source_height (the file's own size: a sky's may be
//                                      larger), or {problem: 'what'}
//   flyover_png.sky_factor(w, h)     -> 1, 2, 4, ...: the side of the blocks a w x h sky is
//                                      averaged in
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

  // The picture data inflated and unfiltered row by row, as the browser's DecompressionStream
  // hands it over: each whole row (stride bytes, without its filter byte) goes to on_row(row, y);
  // only it and the row above are kept, so that a large picture never lies in memory inflated.
  // Gives a Promise of null, or of {problem} for a row with an unknown filter or data that ends
  // before the last row; it fails where the data cannot be inflated.
  function each_row(parts, height, stride, bpp, on_row) {
    var reader = new Blob(parts).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
    var filtered = new Uint8Array(stride + 1);
    var row = new Uint8Array(stride);
    var above = new Uint8Array(stride); // zeros above the first row, as the filters take it
    var fill = 0;
    var y = 0;
    function unfilter() {
      var filter = filtered[0];
      var x;
      if (filter === 0) {
        row.set(filtered.subarray(1));
      } else if (filter === 1) {
        for (x = 0; x < stride; ++x) row[x] = filtered[x + 1] + (x >= bpp ? row[x - bpp] : 0);
      } else if (filter === 2) {
        for (x = 0; x < stride; ++x) row[x] = filtered[x + 1] + above[x];
      } else if (filter === 3) {
        for (x = 0; x < stride; ++x) row[x] = filtered[x + 1] + (((x >= bpp ? row[x - bpp] : 0) + above[x]) >> 1);
      } else if (filter === 4) {
        for (x = 0; x < stride; ++x) {
          row[x] = filtered[x + 1] + (x >= bpp ? paeth(row[x - bpp], above[x], above[x - bpp]) : above[x]);
        }
      } else {
        return false;
      }
      return true;
    }
    function next() {
      return reader.read().then(function (chunk) {
        if (chunk.done) return y < height ? {problem: 'cut short'} : null;
        var bytes = chunk.value;
        for (var at = 0; at < bytes.length && y < height;) {
          var take = Math.min(stride + 1 - fill, bytes.length - at);
          filtered.set(bytes.subarray(at, at + take), fill);
          fill += take;
          at += take;
          if (fill < stride + 1) break;
          fill = 0;
          if (!unfilter()) return reader.cancel().then(function () { return {problem: 'filter'}; });
          on_row(row, y++);
          var was = above;
          above = row;
          row = was;
        }
        if (y >= height) return reader.cancel().then(function () { return null; });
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

  // The most pixels of a sky handed to the viewer: 8192 x 1600, 52 MB as 0x00RRGGBB. A larger sky
  // (flyover-mapgen writes 16384 x 3200, 200 MB) is box-filtered down by the smallest power of two
  // that brings it under: each pixel the rounded integer mean of a whole 2 x 2, 4 x 4, ... block
  // (fewer pixels where the block passes the right or bottom edge). The HD picture places the sky
  // by SKY.PCX's size, whatever its own.
  var sky_most_pixels = 8192 * 1600;
  function sky_factor(width, height) {
    var f = 1;
    while (Math.ceil(width / f) * Math.ceil(height / f) > sky_most_pixels) f *= 2;
    return f;
  }

  // One row of 8-bit RGB pixels as 0x00RRGGBB into out[0 .. width).
  function rgb_row(rows, h, channels, palette, out) {
    var step = h.depth === 16 ? 2 : 1; // a 16-bit sample's high byte comes first
    for (var x = 0; x < h.width; ++x) {
      var r, g, b;
      if (h.depth < 8) {
        var per_byte = 8 / h.depth;
        var v = (rows[Math.floor(x / per_byte)] >> (8 - h.depth * (x % per_byte + 1))) & ((1 << h.depth) - 1);
        if (h.colour === 3) {
          r = palette[3 * v]; g = palette[3 * v + 1]; b = palette[3 * v + 2];
        } else {
          r = g = b = Math.round(v * 255 / ((1 << h.depth) - 1));
        }
      } else {
        var at = x * channels * step;
        if (h.colour === 3) {
          var p = rows[at];
          r = palette[3 * p]; g = palette[3 * p + 1]; b = palette[3 * p + 2];
        } else if (h.colour === 0 || h.colour === 4) {
          r = g = b = rows[at];
        } else {
          r = rows[at]; g = rows[at + step]; b = rows[at + 2 * step];
        }
      }
      out[x] = ((r | 0) << 16) | ((g | 0) << 8) | (b | 0);
    }
  }

  // The samples are written where the "<name>.pixels" file will hold them (pixels_file), so that
  // a large picture is never copied whole.
  function decode(bytes, grey16, limits, factor_of) {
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
    var f = factor_of ? factor_of(h.width, h.height) : 1;
    var width = Math.ceil(h.width / f), height = Math.ceil(h.height / f);
    var file = new Uint8Array(pixels_header + width * height * (grey16 ? 2 : 4));
    var picture = {width: width, height: height, metres: found.metres, source_width: h.width,
                   source_height: h.height, grey16: grey16, file: file};
    var on_row;
    if (grey16) {
      var grey = picture.grey = new Uint16Array(file.buffer, pixels_header, width * height);
      on_row = function (rows, y) {
        for (var i = 0, at = y * width; i < width; ++i) grey[at + i] = (rows[2 * i] << 8) | rows[2 * i + 1];
      };
    } else {
      var rgb = picture.rgb = new Uint32Array(file.buffer, pixels_header, width * height);
      var line = f === 1 ? null : new Uint32Array(h.width);
      var sums = f === 1 ? null : new Uint32Array(3 * width);
      on_row = function (rows, y) {
        if (f === 1) return rgb_row(rows, h, channels, found.palette, rgb.subarray(y * width, (y + 1) * width));
        rgb_row(rows, h, channels, found.palette, line);
        for (var x = 0; x < h.width; ++x) {
          var v = line[x], s = 3 * Math.floor(x / f);
          sums[s] += v >>> 16; sums[s + 1] += (v >>> 8) & 255; sums[s + 2] += v & 255;
        }
        if ((y + 1) % f !== 0 && y + 1 !== h.height) return;
        var block_rows = y % f + 1, out = Math.floor(y / f) * width;
        for (var o = 0; o < width; ++o) {
          var n = block_rows * (Math.min(h.width, (o + 1) * f) - o * f), half = n >> 1;
          rgb[out + o] = (Math.floor((sums[3 * o] + half) / n) << 16) |
                         (Math.floor((sums[3 * o + 1] + half) / n) << 8) | Math.floor((sums[3 * o + 2] + half) / n);
        }
        sums.fill(0);
      };
    }
    return each_row(found.data, h.height, stride, bpp, on_row).then(function (problem) {
      if (problem === null) return picture;
      if (problem.problem === 'filter') return {problem: 'it is damaged (a row has an unknown filter)'};
      return {problem: 'it is cut short: its pixels end before all ' + h.height + ' rows are there'};
    }, function () { return {problem: 'it is damaged (its picture data cannot be inflated)'}; });
  }

  var pixels_header = 32;
  // The header of the "<name>.pixels" file, in front of the samples decode wrote behind it.
  function pixels_file(picture) {
    var out = picture.file;
    var view = new DataView(out.buffer, out.byteOffset, pixels_header);
    for (var i = 0; i < 8; ++i) out[i] = 'flypixel'.charCodeAt(i);
    view.setInt32(8, picture.width, true);
    view.setInt32(12, picture.height, true);
    view.setInt32(16, picture.grey16 ? 0 : 1, true);
    view.setInt32(20, 0, true);
    view.setFloat64(24, picture.metres || 0, true);
    return out;
  }

  return {
    precise_names: precise_names,
    match: match,
    decode: function (bytes, name) {
      var sky = name === 'SKY.PNG';
      return decode(bytes, name === 'HEIGHTS.PNG', sky ? sky_limits : [map_side, map_side, map_side * map_side],
                    sky ? sky_factor : null);
    },
    sky_factor: sky_factor,
    pixels_file: pixels_file,
  };
})();
