// What the page's tests stand on: the built page served on the loopback, Chromium driven by
// playwright-core, and the native programs (flyover-mapgen, flyover-headless) as the oracle.
//   FLYOVER_WEB_SITE    the page's folder (default build-web/site)
//   FLYOVER_NATIVE_BIN  the native programs (default build/bin)
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
export const site = process.env.FLYOVER_WEB_SITE || path.join(root, 'build-web/site');
export const bin = process.env.FLYOVER_NATIVE_BIN || path.join(root, 'build/bin');
export const map_files = ['SKY.PCX', 'ALTITUDE.PCX', 'COLOR.PCX'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'flyover-web-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// --- The page, served from its folder on 127.0.0.1 ---

const content_types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

export function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      'content-type': content_types[path.extname(file)] || 'application/octet-stream',
    });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

// --- Chromium ---

export function launch() {
  const executable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                '--no-first-run', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: executable, headless: true, args });
}

// Opens the page at `query` and waits until its flight shows frame 1.
export async function open(browser, base, query) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(base + query);
  await flying(page);
  return page;
}

export async function flying(page) {
  await page.waitForFunction(() => window.flyover && window.flyover.running &&
                             window.flyover.frames_shown >= 1, null, { timeout: 60000 });
}

export function frames_shown(page) {
  return page.evaluate(() => window.flyover.frames_shown);
}

// Waits until `count` more frames have gone to the canvas.
export async function wait_frames(page, count) {
  const target = (await frames_shown(page)) + count;
  await page.waitForFunction((n) => window.flyover.frames_shown >= n, target, { timeout: 30000 });
}

export async function ended(page) {
  await page.waitForFunction(() => !document.getElementById('ended').hidden, null,
                             { timeout: 30000 });
}

// The machine's screen as 320 x 200 RGB bytes (carried out of the page as base64, which is
// quick): the canvas the machine draws into, before the page scales it for the display.
export async function canvas_rgb(page) {
  const picture = await page.evaluate(() => {
    const canvas = window.flyover.picture;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let at = 0; at < data.length; at += 8192) {
      text += String.fromCharCode.apply(null, data.subarray(at, at + 8192));
    }
    return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
  });
  const rgba = Buffer.from(picture.rgba, 'base64');
  const rgb = Buffer.alloc(picture.width * picture.height * 3);
  for (let p = 0; p < picture.width * picture.height; ++p) rgba.copy(rgb, 3 * p, 4 * p, 4 * p + 3);
  return { width: picture.width, height: picture.height, rgb };
}

// Drops `files` ({name: Buffer}) on the page, as from a file manager.
export async function drop(page, files) {
  const list = Object.entries(files).map(([name, bytes]) => [name, bytes.toString('base64')]);
  const transfer = await page.evaluateHandle((entries) => {
    const data = new DataTransfer();
    for (const [name, text] of entries) {
      const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], name));
    }
    return data;
  }, list);
  await page.dispatchEvent('#stage', 'drop', { dataTransfer: transfer });
}

// Chooses `files` in the page's file dialog.
export async function choose(page, files) {
  await page.setInputFiles('#files', Object.entries(files).map(([name, buffer]) => ({
    name, mimeType: 'application/octet-stream', buffer,
  })));
}

// --- The native programs ---

const made = new Map();

// The folder of a landscape made by the native flyover-mapgen (made once per run).
export function native_maps(preset, seed, size) {
  const key = `${preset}-${seed}-${size}`;
  if (!made.has(key)) {
    const dir = path.join(work, key);
    execFileSync(path.join(bin, 'flyover-mapgen'), ['--preset', preset, '--seed', String(seed),
                 '--size', String(size), '--out', dir], { stdio: 'ignore' });
    made.set(key, dir);
  }
  return made.get(key);
}

export function read_maps(dir) {
  const files = {};
  for (const name of map_files) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

// What the native flyover-mapgen says on its standard error for `args`.
export function mapgen_message(args) {
  const run = spawnSync(path.join(bin, 'flyover-mapgen'), [...args, '--out', path.join(work, 'refused')],
                        { encoding: 'utf8' });
  return run.stderr.trim();
}

let runs = 0;

// Runs flyover-headless on `files` ({name: Buffer}) with the script `lines` (and the options
// `args`, as ['--hd', '640x360']); returns its status, its standard output and the shots it
// wrote ({name: RGB picture}).
export function headless(files, lines, args = []) {
  const dir = path.join(work, `headless-${++runs}`);
  fs.mkdirSync(dir);
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  fs.writeFileSync(path.join(dir, 'flight.script'), lines.join('\n') + '\n');
  const run = spawnSync(path.join(bin, 'flyover-headless'), ['flight.script', ...args],
                        { cwd: dir, encoding: 'utf8' });
  const shots = {};
  for (const line of lines) {
    const shot = /^at \d+ shot (\S+)$/.exec(line);
    if (shot) shots[shot[1]] = read_png(path.join(dir, shot[1]));
  }
  return { status: run.status, stdout: run.stdout, stderr: run.stderr, shots };
}

export function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// An 8-bit palettised or 8-bit RGB PNG (the headless machine's shots, classic or HD) as RGB
// bytes.
export function read_png(file) {
  const data = fs.readFileSync(file);
  let width = 0;
  let height = 0;
  let palette = null;
  let bpp = 1;
  const compressed = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 3 && body[9] !== 2) || body[12] !== 0) {
        throw new Error(`${file}: neither 8-bit palettised nor 8-bit RGB`);
      }
      bpp = body[9] === 2 ? 3 : 1;
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const stride = width * bpp;
  const index = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= bpp ? index[y * stride + x - bpp] : 0;
      const up = y > 0 ? index[(y - 1) * stride + x] : 0;
      const up_left = x >= bpp && y > 0 ? index[(y - 1) * stride + x - bpp] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - up_left;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - up_left);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
      }
      index[y * stride + x] = (value + predicted) & 0xFF;
    }
  }
  if (bpp === 3) return { width, height, rgb: index };
  const rgb = Buffer.alloc(width * height * 3);
  for (let p = 0; p < width * height; ++p) palette.copy(rgb, 3 * p, 3 * index[p], 3 * index[p] + 3);
  return { width, height, rgb };
}

// How many pixels of two RGB pictures differ (Infinity when their sizes differ).
export function pixels_differing(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let differing = 0;
  for (let p = 0; p < a.width * a.height; ++p) {
    if (a.rgb[3 * p] !== b.rgb[3 * p] || a.rgb[3 * p + 1] !== b.rgb[3 * p + 1] ||
        a.rgb[3 * p + 2] !== b.rgb[3 * p + 2]) ++differing;
  }
  return differing;
}
