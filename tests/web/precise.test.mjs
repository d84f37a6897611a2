// The landscape's full-precision files in the page: HEIGHTS.PNG, GROUND.PNG and SKY.PNG dropped
// with the three PCX files (matched by name as those are) are decoded by the page and handed to
// the viewer, whose HD picture is then the native viewer's from the same files; a PNG the page
// cannot take is named in its own words while the flight before goes on; Save landscape keeps
// them in its zip.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import {
  canvas_rgb, drop, flying, headless, launch, map_files, native_maps, pixels_differing, read_png,
  serve, wait_frames,
} from './harness.mjs';

const precise_files = ['HEIGHTS.PNG', 'GROUND.PNG', 'SKY.PNG'];

let server;
let browser;

before(async () => {
  server = await serve();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A landscape's six files as the native flyover-mapgen writes them.
function landscape(preset, seed, size) {
  const dir = native_maps(preset, seed, size);
  const files = {};
  for (const name of [...map_files, ...precise_files]) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

// A PNG made here: `kind` 0 (grey) or 2 (RGB), `depth` 8 or 16, rows of `sample(x, y)` values.
function png_of(width, height, kind, depth, sample) {
  const channels = kind === 2 ? 3 : 1;
  const bytes = depth / 8;
  const raw = Buffer.alloc(height * (1 + width * channels * bytes));
  let at = 0;
  for (let y = 0; y < height; ++y) {
    raw[at++] = 0;
    for (let x = 0; x < width; ++x) {
      for (let c = 0; c < channels; ++c) {
        const v = sample(x, y, c);
        if (bytes === 2) raw[at++] = v >> 8;
        raw[at++] = v & 255;
      }
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = kind;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
                        chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return (~c) >>> 0;
}

// The files of a stored zip, as Save landscape writes it.
function unzip(bytes) {
  const files = {};
  for (let at = 0; bytes.readUInt32LE(at) === 0x04034B50;) {
    const size = bytes.readUInt32LE(at + 18);
    const name_length = bytes.readUInt16LE(at + 26);
    const name = bytes.toString('utf8', at + 30, at + 30 + name_length);
    files[name] = bytes.subarray(at + 30 + name_length, at + 30 + name_length + size);
    at += 30 + name_length + size;
  }
  return files;
}

// The page in HD at a small, fixed size (its canvas's device pixels), flying the first landscape.
async function hd_page(context) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(`${server.url}?preset=alpine&seed=1&size=64&hd=1`);
  await flying(page);
  return page;
}

async function hd_frame_of(page) {
  await wait_frames(page, 2);
  return canvas_rgb(page);
}

// A sky made here, below the size the page hands whole: smooth waves round the turn and down, so
// that a misplaced or mis-scaled pixel shows.
function small_sky() {
  const wave = (v, turns, size) => Math.round(100 * Math.sin((2 * Math.PI * turns * v) / size));
  return png_of(2048, 400, 2, 8, (x, y, c) =>
    (c === 0 ? 128 + wave(x, 3, 2048) : c === 1 ? 40 + (y >> 1) : 128 + wave(x + 3 * y, 7, 2048)));
}

// The mean of each whole 2 x 2 block of an RGB picture (rounded integers), as a PNG: the sky the
// page hands the viewer for a sky of twice 8192 x 1600.
function halved_png(picture) {
  const at = (x, y, c) => picture.rgb[3 * (y * picture.width + x) + c];
  return png_of(picture.width / 2, picture.height / 2, 2, 8, (x, y, c) =>
    (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) + 2) >> 2);
}

// How far apart neighbouring pixels of the top `rows` rows are (the most over the channels): on
// average, and how many steps are large (a cloud's edge makes a few). A sky handed with a wrong
// stride or block shows as a checker pattern, where most steps are.
function neighbour_steps(shot, rows) {
  let total = 0;
  let large = 0;
  let count = 0;
  for (let y = 0; y < rows - 1; ++y) {
    for (let x = 0; x < shot.width - 1; ++x) {
      for (const next of [1, shot.width]) {
        const p = y * shot.width + x;
        let step = 0;
        for (let c = 0; c < 3; ++c) step = Math.max(step, Math.abs(shot.rgb[3 * p + c] - shot.rgb[3 * (p + next) + c]));
        total += step;
        if (step > 16) ++large;
        ++count;
      }
    }
  }
  return { mean: total / count, large: large / count };
}

// How many of the top `rows` rows' pixels of two pictures differ.
function sky_pixels_differing(a, b, rows) {
  let differing = 0;
  for (let p = 0; p < a.width * rows; ++p) {
    if (a.rgb[3 * p] !== b.rgb[3 * p] || a.rgb[3 * p + 1] !== b.rgb[3 * p + 1] || a.rgb[3 * p + 2] !== b.rgb[3 * p + 2]) {
      ++differing;
    }
  }
  return differing;
}

describe('dropped with the PCX files (in lower case), the full-precision files give the HD picture the native viewer draws from them', () => {
  const cases = [
    { name: 'a small sky, handed whole', sky: () => small_sky(), native_sky: (sky) => sky },
    {
      // flyover-mapgen's 16384 x 3200: the native viewer given its 2 x 2 means draws the same.
      name: 'a large sky, box-filtered down by the page',
      sky: (files) => files['SKY.PNG'],
      native_sky: () => halved_png(read_png(path.join(native_maps('islands', 4, 64), 'SKY.PNG'))),
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const files = landscape('islands', 4, 64);
      files['SKY.PNG'] = c.sky(files);
      const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
      const page = await hd_page(context);
      await drop(page, Object.fromEntries(Object.entries(files).map(([name, bytes]) => [name.toLowerCase(), bytes])));
      await page.waitForFunction(() => /your files/.test(document.getElementById('status').textContent) &&
                                 window.flyover.running && window.flyover.frames_shown >= 1, null, { timeout: 60000 });
      const shown = await hd_frame_of(page);
      assert.ok(shown.width > 320, `an HD picture: ${shown.width} × ${shown.height}`);
      const size = ['--hd', `${shown.width}x${shown.height}`];
      const native = headless({ ...files, 'SKY.PNG': c.native_sky(files['SKY.PNG']) }, ['at 1 shot hd.png'], size);
      assert.equal(native.status, 0, native.stderr);
      assert.equal(pixels_differing(shown, native.shots['hd.png']), 0, 'the native HD frame from the same files');
      // And the PNG files matter: the PCX files alone give another HD picture, also in the sky
      // (its top rows), which is smooth.
      const pcx_only = Object.fromEntries(map_files.map((name) => [name, files[name]]));
      const without = headless(pcx_only, ['at 1 shot hd.png'], size).shots['hd.png'];
      assert.ok(pixels_differing(without, shown) > 1000, 'the full-precision files change the picture');
      const sky_rows = Math.floor(shown.height / 8);
      assert.ok(sky_pixels_differing(without, shown, sky_rows) > shown.width * sky_rows / 2,
                'the true-colour sky, not the sky picture');
      const steps = neighbour_steps(shown, sky_rows);
      assert.ok(steps.mean < 4 && steps.large < 0.1, `a smooth sky: ${JSON.stringify(steps)}`);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
  }
});

describe('a PNG the page cannot take is named in its own words, and the flight before goes on', () => {
  const good = () => landscape('islands', 4, 64);
  const cases = [
    {
      name: 'heights that are not 16-bit grey',
      files: (f) => ({ ...f, 'HEIGHTS.PNG': f['GROUND.PNG'] }),
      says: /^HEIGHTS\.PNG: it is an 8-bit colour PNG; the heights must be 16-bit grey\./,
    },
    {
      name: 'heights of 8-bit grey under another name',
      files: (f) => {
        const g = { ...f, 'my-dem.png': png_of(64, 64, 0, 8, (x, y) => x + y) };
        delete g['HEIGHTS.PNG'];
        return g;
      },
      says: /^HEIGHTS\.PNG is my-dem\.png: it is an 8-bit grey PNG; the heights must be 16-bit grey\./,
    },
    {
      name: 'a file cut short',
      files: (f) => ({ ...f, 'GROUND.PNG': f['GROUND.PNG'].subarray(0, 2000) }),
      says: /^GROUND\.PNG: it is cut short/,
    },
    {
      name: 'a damaged byte in the picture data',
      files: (f) => {
        const bytes = Buffer.from(f['HEIGHTS.PNG']);
        bytes[bytes.indexOf('IDAT', 0, 'latin1') + 20] ^= 0x55;
        return { ...f, 'HEIGHTS.PNG': bytes };
      },
      says: /^HEIGHTS\.PNG: it is damaged \(the IDAT chunk fails its check\)\./,
    },
    {
      name: 'no PNG at all',
      files: (f) => ({ ...f, 'GROUND.PNG': f['COLOR.PCX'] }),
      says: /^GROUND\.PNG: it is not a PNG picture\./,
    },
    {
      name: 'the ground of another size than the maps',
      files: (f) => ({ ...f, 'GROUND.PNG': png_of(32, 32, 2, 8, (x, y, c) => (x * 8 + c * 50) & 255) }),
      says: /^GROUND\.PNG: it is 32 × 32, and the maps \(ALTITUDE\.PCX\) are 64 × 64; it must have their size\./,
    },
    {
      name: 'a sky cut short',
      files: (f) => ({ ...f, 'SKY.PNG': f['SKY.PNG'].subarray(0, 100000) }),
      says: /^SKY\.PNG: it is cut short/,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
      const page = await hd_page(context);
      const status = await page.textContent('#status');
      await drop(page, c.files(good()));
      await page.waitForSelector('#picker-error:not([hidden])');
      const text = await page.textContent('#picker-error');
      assert.match(text, c.says);
      assert.match(text, /docs\/landscapes\.md\)? The landscape before goes on flying\.$/);
      const before_frames = await page.evaluate(() => window.flyover.frames_shown);
      await wait_frames(page, 5);
      assert.ok(await page.evaluate(() => window.flyover.running), 'still flying');
      assert.ok((await page.evaluate(() => window.flyover.frames_shown)) > before_frames);
      assert.match(status, /^Flying over alpine, seed 1, 64 × 64/);
      assert.match(await page.textContent('#status'), /^Flying over alpine, seed 1, 64 × 64|^(HEIGHTS|GROUND|SKY)\.PNG/);
      assert.deepEqual(page.errors, []);
      await context.close();
    });
  }
});

test('Save landscape keeps the full-precision files beside the PCX files', async () => {
  const files = landscape('islands', 4, 64);
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${server.url}?preset=alpine&seed=1&size=64`);
  await flying(page);
  await drop(page, files);
  await page.waitForFunction(() => /your files/.test(document.getElementById('status').textContent) &&
                             window.flyover.running);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-maps')]);
  const saved = unzip(fs.readFileSync(await download.path()));
  assert.deepEqual(Object.keys(saved).sort(), [...map_files, ...precise_files].sort());
  for (const name of Object.keys(files)) assert.ok(saved[name].equals(files[name]), name);
  await context.close();
});
