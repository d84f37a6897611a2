// The page as people meet it: phones with touch, broken files explained, the address and links,
// drag and gamepad steering, progress and Cancel, saving, the keyboard's focus, the page opened
// as a file, and ./web.sh's port.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import {
  canvas_rgb, drop, ended, flying, frames_shown, headless, launch, map_files, native_maps, open,
  pixels_differing, read_maps, serve, site, wait_frames,
} from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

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

const all_bytes = (page) => page.evaluate(() => window.flyover.key_log.flatMap((round) => round.bytes));
const status_of = (page) => page.textContent('#status');

// The headless script of a page's keyboard log, with a shot at `frame`.
function script_of(log, frame) {
  const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');
  return [...log.map((r) => `at ${r.frame} ${r.idle ? 'idle ' : ''}bytes ${r.bytes.map(hex).join(' ')}`),
          `at ${frame} shot end.png`];
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

describe('on a phone the touch pad lies beside or below the picture', () => {
  const phones = [
    { name: 'small, upright', width: 360, height: 640 },
    { name: 'tall, upright', width: 390, height: 844 },
    { name: 'on its side', width: 844, height: 390 },
  ];
  for (const phone of phones) {
    test(`${phone.name}, ${phone.width} x ${phone.height}`, async () => {
      const context = await browser.newContext({
        viewport: { width: phone.width, height: phone.height }, hasTouch: true, isMobile: true,
        deviceScaleFactor: 2,
      });
      const page = await context.newPage();
      await page.goto(`${server.url}?preset=islands&seed=2&size=64`);
      await flying(page);
      assert.equal(await page.isVisible('#touch-pad [data-code="ArrowUp"]'), true, 'the pad shows by itself');
      assert.match(await status_of(page), /Drag on the picture or use the touch pad/);
      const boxes = (selector) => page.$$eval(selector, (list) => list.map((e) => {
        const r = e.getBoundingClientRect();
        return { name: e.getAttribute('aria-label') || e.id || e.textContent, x: r.x, y: r.y, width: r.width, height: r.height };
      }));
      const pad = await boxes('#touch-pad button');
      const screen = (await boxes('#screen'))[0];
      const own = await boxes('header button, header select, header input:not([hidden]), footer button, footer summary');
      for (const b of pad) {
        assert.ok(b.width >= 44 && b.height >= 44, `${b.name} is ${b.width} x ${b.height}`);
        assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.width <= phone.width && b.y + b.height <= phone.height,
                  `${b.name} lies within the window`);
        assert.ok(!overlaps(b, screen), `${b.name} is off the picture`);
        for (const o of own) assert.ok(!overlaps(b, o), `${b.name} is off the page's "${o.name}"`);
      }
      assert.ok(screen.width >= 200, `the picture is ${screen.width} wide`);
      await page.screenshot({ path: path.join(process.env.FLYOVER_WEB_SHOTS || '/tmp', `page-${phone.width}x${phone.height}.png`) });

      // Esc from the pad; Fly again is free to tap, and flies again.
      await page.tap('#touch-pad [data-code="Escape"]');
      await ended(page);
      const again = await page.locator('#again').boundingBox();
      const on_top = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id,
                                         [again.x + again.width / 2, again.y + again.height / 2]);
      assert.equal(on_top, 'again');
      await page.tap('#again');
      await flying(page);
      await context.close();
    });
  }
});

// --- Broken files ---

// A PCX header of the viewer's kind with other planes and bits, then some bytes and a palette.
function pcx_of_kind(planes, bits, width, height) {
  const header = Buffer.alloc(128);
  header[0] = 10; header[1] = 5; header[2] = 1; header[3] = bits;
  header.writeUInt16LE(width - 1, 8); header.writeUInt16LE(height - 1, 10);
  header[65] = planes; header.writeUInt16LE(width, 66);
  const trailer = Buffer.alloc(769); trailer[0] = 0x0C;
  return Buffer.concat([header, Buffer.alloc(width * height * planes, 1), trailer]);
}

function noise(bytes) {
  const out = Buffer.alloc(bytes);
  let x = 12345;
  for (let n = 0; n < bytes; ++n) { x = (x * 1103515245 + 12345) >>> 0; out[n] = x >>> 24; }
  out[0] = 0x37;
  return out;
}

describe('broken files: the viewer\'s lines, then the page\'s own', () => {
  const good = () => read_maps(native_maps('islands', 4, 64));
  const png = fs.readFileSync(path.join(root, 'docs/web-page.png')).subarray(0, 4096);
  const cases = [
    {
      name: 'a file missing',
      files: () => { const f = good(); delete f['SKY.PCX']; return f; },
      says: [/^SKY\.PCX: missing \(no file of that name among ALTITUDE\.PCX, COLOR\.PCX\)$/],
    },
    {
      name: 'an empty file',
      files: () => ({ ...good(), 'COLOR.PCX': Buffer.alloc(0) }),
      says: [/^COLOR\.PCX: the file is empty$/],
    },
    {
      name: 'a file cut short',
      files: () => { const f = good(); f['ALTITUDE.PCX'] = f['ALTITUDE.PCX'].subarray(0, 2000); return f; },
      says: [/^ALTITUDE\.PCX: it has no 256-colour palette at its end/],
    },
    {
      name: 'pixels cut short before an intact palette',
      files: () => {
        const f = good();
        const a = f['ALTITUDE.PCX'];
        f['ALTITUDE.PCX'] = Buffer.concat([a.subarray(0, 600), a.subarray(a.length - 769)]);
        return f;
      },
      says: [/^ALTITUDE\.PCX: it is cut short: its pixels end before all 64 rows of 64 are there$/],
    },
    {
      name: 'a PNG renamed to .PCX',
      files: () => ({ ...good(), 'SKY.PCX': png }),
      says: [/^SKY\.PCX: it is a PNG picture, not a PCX picture/],
    },
    {
      name: 'a 24-bit PCX, as ImageMagick writes by default',
      files: () => ({ ...good(), 'COLOR.PCX': pcx_of_kind(3, 8, 64, 64) }),
      says: [/^COLOR\.PCX: it is a 24-bit colour \(3 planes of 8 bits\) PCX; the viewer reads 8-bit PCX/],
    },
    {
      name: '8 MB of noise',
      files: () => ({ ...good(), 'ALTITUDE.PCX': noise(8 << 20) }),
      says: [/^ALTITUDE\.PCX: it is not a PCX picture$/],
    },
    {
      name: 'maps whose sizes do not match',
      files: () => ({ ...good(), 'COLOR.PCX': read_maps(native_maps('islands', 4, 128))['COLOR.PCX'] }),
      says: [/^The sizes do not match: COLOR\.PCX is 128 × 128 and ALTITUDE\.PCX 64 × 64/],
    },
    {
      name: 'files under other names, one of them broken',
      files: () => {
        const f = good();
        return { 'my-sky.pcx': f['SKY.PCX'], 'altitude.pcx': f['ALTITUDE.PCX'],
                 'colours.pcx': f['COLOR.PCX'].subarray(0, 300), 'notes.txt': Buffer.from('hi') };
      },
      says: [/^SKY\.PCX is my-sky\.pcx \(\d+ × \d+\)$/, /^COLOR\.PCX is colours\.pcx: it has no 256-colour palette/,
             /^notes\.txt: not used/],
      viewer: (f) => ({ 'SKY.PCX': f['my-sky.pcx'], 'ALTITUDE.PCX': f['altitude.pcx'], 'COLOR.PCX': f['colours.pcx'] }),
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const files = c.files();
      const native = headless(c.viewer ? c.viewer(files) : files, []);
      assert.equal(native.status, 1);
      const page = await open(browser, server.url, '?preset=alpine&seed=1&size=64');
      await drop(page, files);
      await ended(page);
      assert.equal(await page.textContent('#report'), native.stdout.replace(/\n$/, ''), 'the viewer\'s own lines');
      const lines = await page.$$eval('#explain p', (ps) => ps.map((p) => p.textContent));
      for (const pattern of c.says) assert.ok(lines.some((l) => pattern.test(l)), `${pattern} in ${JSON.stringify(lines)}`);
      assert.match(lines[lines.length - 1], /docs\/landscapes\.md/, 'the recipe');
      // Fly again goes back to the landscape that flew before.
      assert.equal(await page.textContent('#again'), 'Fly alpine, seed 1, 64 × 64 again');
      await page.click('#again');
      await flying(page);
      assert.match(await status_of(page), /^Flying over alpine, seed 1, 64 × 64\./);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('maps too large for the browser\'s memory: the page says it is memory', async () => {
    // 32767 x 32767 cells each, run-length encoded (34 MB a file): 2 GB once read.
    const side = 32767;
    const row = [];
    for (let left = side; left > 0; left -= Math.min(63, left)) row.push(0xC0 | Math.min(63, left), 0x11);
    const header = pcx_of_kind(1, 8, 1, 1).subarray(0, 128);
    header.writeUInt16LE(side - 1, 8); header.writeUInt16LE(side - 1, 10); header.writeUInt16LE(side, 66);
    const trailer = Buffer.alloc(769); trailer[0] = 0x0C;
    const big = Buffer.concat([header, Buffer.concat(new Array(side).fill(Buffer.from(row))), trailer]);
    const page = await open(browser, server.url, '?preset=alpine&seed=1&size=64');
    // Too large to hand over from memory: chosen from files on the disk.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'flyover-big-'));
    const files = { 'SKY.PCX': good()['SKY.PCX'], 'ALTITUDE.PCX': big, 'COLOR.PCX': big };
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
    await page.setInputFiles('#files', Object.keys(files).map((name) => path.join(dir, name)));
    fs.rmSync(dir, { recursive: true, force: true });
    await page.waitForFunction(() => !document.getElementById('ended').hidden, null, { timeout: 120000 });
    const lines = await page.$$eval('#explain p', (ps) => ps.map((p) => p.textContent));
    assert.match(lines[0], /^Not enough memory: the files look right, but the maps need about 2\d\d\d MB once read \(SKY\.PCX \d+ × \d+, ALTITUDE\.PCX 32767 × 32767, COLOR\.PCX 32767 × 32767\), and the browser gives this page at most 2048 MB\./);
    assert.match(await status_of(page), /cannot be flown/);
    assert.match(await page.textContent('#report'), /Unable to read file "COLOR\.PCX"/, 'the viewer\'s own line comes first');
    await page.close();
  });

  test('when nothing has flown yet, the page says it cannot fly again', async () => {
    const page = await browser.newPage();
    await page.goto(`${server.url}?preset=alpine&seed=1&size=8192`); // refused: too big for a page
    await page.waitForFunction(() => /flyover-mapgen/.test(document.getElementById('status').textContent));
    await drop(page, { 'SKY.PCX': Buffer.from('x') });
    await ended(page);
    assert.equal(await page.isVisible('#again'), false);
    assert.match(await status_of(page), /No landscape has flown on this page yet/);
    await page.close();
  });
});

// --- The address, its values, and the link to a view ---

describe('the address', () => {
  test('names the landscape after Fly, replaced rather than pushed', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
    const length = await page.evaluate(() => history.length);
    await page.selectOption('#preset', 'canyon');
    await page.fill('#seed', '-7');
    await page.selectOption('#size', '256');
    await page.click('#fly');
    await page.waitForFunction(() => /^Flying over canyon, seed -7/.test(document.getElementById('status').textContent) &&
                               window.flyover.running && window.flyover.frames_shown > 0, null, { timeout: 60000 });
    assert.equal(new URL(page.url()).search, '?preset=canyon&seed=-7&size=256');
    assert.equal(await page.evaluate(() => history.length), length);
    await page.close();
  });

  const bad = [
    { name: 'a size that is no number', query: '?preset=islands&seed=2&size=abc', says: /size is a whole number from 16 to 8192, not “abc”/ },
    { name: 'a seed that is no number', query: '?preset=islands&seed=abc&size=64', says: /seed is a whole number \(negative ones too\), not “abc”/ },
    { name: 'an unknown landscape', query: '?preset=moon&seed=2&size=64', says: /alpine, islands or canyon, not “moon”/ },
    {
      name: 'a seed below the generator\'s lowest',
      query: '?preset=islands&seed=-9223372036854775809&size=64',
      says: /seed -9223372036854775809 is out of range: it is a whole number from -9223372036854775808 to 18446744073709551615/,
    },
    {
      name: 'a seed above the generator\'s highest',
      query: '?preset=islands&seed=18446744073709551616&size=64',
      says: /seed 18446744073709551616 is out of range/,
    },
  ];
  for (const b of bad) {
    test(`with ${b.name}: the page says so in its words and flies the default`, async () => {
      const page = await browser.newPage();
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e.message));
      await page.goto(server.url + b.query);
      await flying(page);
      const said = await page.textContent('#picker-error');
      assert.match(said, b.says);
      assert.doesNotMatch(said + (await status_of(page)), /flyover-mapgen: --/);
      const sizes = await page.$$eval('#size option', (o) => o.map((x) => x.value));
      assert.ok(!sizes.includes('abc'));
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a bad seed in the form is refused in the page, and the flight goes on', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
    await page.fill('#seed', '12x');
    await page.click('#fly');
    assert.match(await page.textContent('#picker-error'), /seed is a whole number \(negative ones too\), not “12x”\. The landscape before goes on flying/);
    await wait_frames(page, 5);
    assert.equal(await page.evaluate(() => window.flyover.running), true);
    assert.equal(new URL(page.url()).search, '?preset=islands&seed=2&size=64');
    await page.close();
  });

  const flights = [
    {
      name: 'after turns, a climb, a bank, a wider view and speed 9',
      fly: async (page, k) => {
        await k.press('Digit9');
        await k.down('ArrowUp');
        await wait_frames(page, 20);
        await k.down('ArrowLeft');
        await wait_frames(page, 10);
        await k.up('ArrowLeft');
        await k.press('BracketRight'); // a wider view
        await k.press('KeyA');          // banked
        await k.down('NumpadAdd');
        await wait_frames(page, 6);
        await k.up('NumpadAdd');
        await k.up('ArrowUp');
      },
    },
    {
      name: 'through the sky view twice, with keys in its waits',
      fly: async (page, k) => {
        await k.down('ArrowUp');
        await wait_frames(page, 10);
        await k.up('ArrowUp');
        await k.press('Backquote');
        await page.waitForTimeout(300);
        await k.press('KeyD'); // ends the wait, and switches interlace
        await wait_frames(page, 5);
        await k.press('Backquote');
        await page.waitForTimeout(300);
        await k.press('BracketLeft');
      },
    },
    {
      name: 'made in the sky view',
      in_sky: true,
      fly: async (page, k) => {
        await k.down('ArrowUp');
        await wait_frames(page, 10);
        await k.up('ArrowUp');
        await wait_frames(page, 2);
        await k.press('Backquote');
        await page.waitForTimeout(300);
      },
    },
  ];
  for (const f of flights) {
    test(`a link to this view, ${f.name}, starts a new flight where the old one was`, async () => {
      const files = read_maps(native_maps('alpine', 1, 256));
      const page = await open(browser, server.url, '?preset=alpine&seed=1&size=256');
      await page.click('#screen');
      await f.fly(page, page.keyboard);
      if (!f.in_sky) await wait_frames(page, 4); // the sky view shows no new frames
      const there = await canvas_rgb(page);
      const link = await page.evaluate(() => window.flyover.link());
      assert.match(link, /\?preset=alpine&seed=1&size=256&flight=[zr][A-Za-z0-9_-]+$/);
      assert.ok(link.length < 400, `${link.length} characters`);
      await page.close();

      const linked = await open(browser, '', link);
      const shown = await canvas_rgb(linked);
      assert.equal(pixels_differing(shown, there), 0, 'the first picture is the view of the link');
      if (f.in_sky) {
        // The page answers, and a key ends the sky view as in the flight that made the link.
        await linked.press('#screen', 'KeyD');
        await wait_frames(linked, 3);
        await linked.close();
        return;
      }
      const log = await linked.evaluate(() => window.flyover.key_log);
      const frame = await frames_shown(linked);
      const run = headless(files, script_of(log, frame));
      assert.equal(run.status, 0, run.stderr);
      assert.equal(pixels_differing(shown, run.shots['end.png']), 0, 'as the headless machine flies it');
      assert.match(await status_of(linked), /^Flying over alpine, seed 1, 256 × 256\./);
      await linked.close();
    });
  }

  test('a link made after Esc starts where the flight ended, and goes on', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
    await page.click('#screen');
    await page.keyboard.down('ArrowRight');
    await wait_frames(page, 8);
    await page.keyboard.up('ArrowRight');
    await wait_frames(page, 3);
    await page.keyboard.press('Escape');
    await ended(page);
    const there = await canvas_rgb(page);
    const link = await page.evaluate(() => window.flyover.link());
    await page.close();
    const linked = await open(browser, '', link);
    assert.equal(pixels_differing(await canvas_rgb(linked), there), 0);
    await wait_frames(linked, 5);
    assert.equal(await linked.evaluate(() => window.flyover.running), true, 'the new flight goes on');
    await linked.close();
  });

  test('no link for the user\'s own files, and the page says why', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
    await drop(page, read_maps(native_maps('canyon', 5, 64)));
    await page.waitForFunction(() => /^Flying over your files/.test(document.getElementById('status').textContent));
    assert.equal(new URL(page.url()).search, '', 'the address no longer names a landscape');
    await page.click('#link');
    await page.waitForFunction(() => /your own files stay on this computer/.test(document.getElementById('status').textContent));
    assert.equal(await page.isVisible('#link-box'), false);
    await page.close();
  });

  // A link's flight written as the page packs it: the rounds as varints and bytes, plain ('r') or
  // deflated ('z'), in base64url.
  function flight_text(rounds, deflated) {
    const out = [];
    const varint = (v) => { while (v >= 0x80) { out.push((v & 0x7F) | 0x80); v = Math.floor(v / 128); } out.push(v); };
    let before = 0;
    for (const r of rounds) {
      varint((r.frame - before) * 2 + (r.idle ? 1 : 0));
      varint(r.bytes.length);
      for (const b of r.bytes) out.push(b);
      before = r.frame;
    }
    const bytes = Buffer.from(out);
    return deflated ? 'z' + zlib.deflateRawSync(bytes).toString('base64url') : 'r' + bytes.toString('base64url');
  }
  const shift = (frame, make) => ({ frame, idle: false, bytes: [make ? 0x2A : 0xAA] });

  const unbounded = [
    { name: 'one round at frame 2^31 - 1', rounds: () => [shift(2 ** 31 - 1, true)] },
    { name: 'a round after half an hour of flight', rounds: () => [shift(70 * 60 * 30 + 1, true)] },
    {
      name: 'more rounds than a link holds',
      deflated: true,
      rounds: () => Array.from({ length: 100001 }, (_, n) => shift(n + 1, n % 2 === 0)),
    },
    {
      name: 'more than a megabyte once inflated',
      deflated: true,
      rounds: () => Array.from({ length: 1100 }, (_, n) => ({ frame: n + 1, idle: false, bytes: new Array(1024).fill(n % 2 ? 0xAA : 0x2A) })),
    },
  ];
  for (const u of unbounded) {
    test(`a link with ${u.name} cannot be read: it flies from the start and says so`, async () => {
      const text = flight_text(u.rounds(), u.deflated);
      const page = await open(browser, server.url, `?preset=islands&seed=2&size=64&flight=${text}`);
      assert.match(await page.textContent('#picker-error'), /The link’s flight cannot be read/);
      assert.ok((await frames_shown(page)) < 1000, 'flown from the start');
      assert.deepEqual(await all_bytes(page), []);
      await page.close();
    });
  }

  // A long replay (about ten seconds), stopped soon after it began.
  const stops = [
    { name: 'Esc', stop: (page) => page.press('#screen', 'Escape'), ends: true },
    {
      name: 'the touch pad\'s Esc',
      stop: async (page) => { await page.click('#touch'); await page.click('#touch-pad [data-code="Escape"]'); },
      ends: true,
    },
    {
      name: 'the gamepad\'s Back',
      init: (page) => page.addInitScript(() => {
        const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
        window.test_pad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0, axes: [0, 0, 0, 0], buttons };
        navigator.getGamepads = () => [window.test_pad, null, null, null];
      }),
      stop: (page) => page.evaluate(() => { window.test_pad.buttons[8] = { pressed: true, touched: true, value: 1 }; }),
      ends: true,
    },
    {
      name: 'another landscape',
      stop: async (page) => { await page.selectOption('#preset', 'canyon'); await page.click('#fly'); },
      flies: /^Flying over canyon, seed 2, 64 × 64\./,
    },
  ];
  for (const s of stops) {
    test(`${s.name} stops the replay of a link`, async () => {
      const text = flight_text([shift(120000, true), shift(120001, false)]);
      const page = await browser.newPage();
      if (s.init) await s.init(page);
      await page.goto(`${server.url}?preset=islands&seed=2&size=64&flight=${text}`);
      await page.waitForFunction(() => /Going to the place in the link/.test(document.getElementById('status').textContent));
      await page.waitForTimeout(300);
      await s.stop(page);
      if (s.ends) {
        await ended(page);
        assert.equal(await status_of(page), 'The flight is over.');
        const log = await page.evaluate(() => window.flyover.key_log);
        assert.deepEqual(log.flatMap((r) => r.bytes), [0x01], 'the replay stopped before its round; then Esc');
      } else {
        await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('status').textContent),
                                   s.flies.source, { timeout: 8000 });
      }
      await page.close();
    });
  }

  test('a link opened in HD replays its frames without drawing them', async () => {
    const text = flight_text([{ frame: 1400, idle: false, bytes: [0xE0, 0x48] }, { frame: 1500, idle: false, bytes: [0xE0, 0xC8] }]);
    const page = await open(browser, server.url, `?preset=islands&seed=2&size=64&hd=1&flight=${text}`);
    const seen = await page.evaluate(() => ({
      shown: window.flyover.frames_shown, drawn: window.flyover.hd_frames_drawn,
      picture: [window.flyover.picture.width, window.flyover.picture.height],
      canvas: [document.getElementById('screen').width, document.getElementById('screen').height],
    }));
    assert.ok(seen.shown > 1500, `the first frame shown is ${seen.shown}`);
    assert.ok(seen.drawn >= 1 && seen.drawn <= seen.shown - 1500, `${seen.drawn} HD pictures drawn by frame ${seen.shown}`);
    assert.deepEqual(seen.picture, seen.canvas, 'the picture shown is the HD one');
    await page.close();
  });

  test('a link whose flight is damaged flies from the start and says so', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64&flight=z!!!');
    assert.match(await page.textContent('#picker-error'), /cannot be read/);
    await page.close();
  });
});

// --- Drag and gamepad: the same keys through the one key table ---

describe('drag on the picture', () => {
  const make = { ArrowUp: [0xE0, 0x48], ArrowRight: [0xE0, 0x4D], ArrowLeft: [0xE0, 0x4B] };
  const brk = { ArrowUp: [0xE0, 0xC8], ArrowRight: [0xE0, 0xCD], ArrowLeft: [0xE0, 0xCB] };

  test('with the mouse: sideways turns, upwards flies forward', async () => {
    const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
    const box = await page.locator('#screen').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y, { steps: 4 });
    await wait_frames(page, 4);
    await page.mouse.move(x + 60, y - 60, { steps: 4 });
    await wait_frames(page, 4);
    await page.mouse.up();
    await wait_frames(page, 3);
    assert.deepEqual(await all_bytes(page), [...make.ArrowRight, ...make.ArrowUp, ...brk.ArrowRight, ...brk.ArrowUp]);
    assert.match(await status_of(page), /Drag on the picture to turn and fly/);
    await page.close();
  });

  test('with one finger, on a touch screen', async () => {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    await page.goto(`${server.url}?preset=islands&seed=2&size=64`);
    await flying(page);
    const box = await page.locator('#screen').boundingBox();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    const cdp = await context.newCDPSession(page);
    const touch = (type, px, py) => cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: type === 'touchEnd' ? [] : [{ x: px, y: py, id: 1 }],
    });
    await touch('touchStart', x, y);
    for (let d = 5; d <= 50; d += 5) await touch('touchMove', x - d, y);
    await wait_frames(page, 4);
    await touch('touchEnd');
    await wait_frames(page, 3);
    assert.deepEqual(await all_bytes(page), [...make.ArrowLeft, ...brk.ArrowLeft]);
    assert.match(await status_of(page), /Drag on the picture or use the touch pad/);
    await context.close();
  });
});

test('a gamepad sends the native viewer\'s keys', async () => {
  const page = await browser.newPage();
  // A virtual pad in the standard layout, which the test moves.
  await page.addInitScript(() => {
    const pad = {
      id: 'test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
      axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
    };
    window.test_pad = pad;
    window.test_pad_plugged = true;
    navigator.getGamepads = () => [window.test_pad_plugged ? pad : null, null, null, null];
  });
  const set = (what) => page.evaluate((w) => {
    if (w.axis !== undefined) window.test_pad.axes[w.axis] = w.value;
    else window.test_pad.buttons[w.button] = { pressed: w.value >= 0.5, touched: w.value > 0, value: w.value };
  }, what);
  page.errors = [];
  await page.goto(`${server.url}?preset=islands&seed=2&size=64`);
  await flying(page);
  await set({ button: 12, value: 1 }); // d-pad up
  await wait_frames(page, 3);
  await set({ axis: 0, value: 0.6 }); // the stick right, past half
  await wait_frames(page, 3);
  await set({ axis: 0, value: 0.3 }); // still beyond a quarter: held
  await wait_frames(page, 3);
  await set({ axis: 0, value: 0.1 }); // let go
  await wait_frames(page, 3);
  await set({ button: 12, value: 0 });
  await wait_frames(page, 3);
  await set({ button: 7, value: 0.8 }); // right trigger: climb
  await wait_frames(page, 3);
  await set({ button: 7, value: 0 });
  await wait_frames(page, 3);
  await set({ button: 0, value: 1 }); // A: one faster (speed 3 -> 4)
  await wait_frames(page, 3);
  await set({ button: 0, value: 0 });
  await wait_frames(page, 3);
  assert.match(await status_of(page), /The gamepad steers/);
  await set({ button: 4, value: 1 }); // left shoulder: bank left, held while the pad goes away
  await wait_frames(page, 3);
  await page.evaluate(() => { window.test_pad_plugged = false; });
  await wait_frames(page, 3);
  await page.evaluate(() => {
    window.test_pad.buttons[4] = { pressed: false, touched: false, value: 0 };
    window.test_pad_plugged = true;
  });
  await wait_frames(page, 3);
  await set({ button: 8, value: 1 }); // Back: Esc
  await ended(page);
  assert.deepEqual(await all_bytes(page), [
    0xE0, 0x48, 0xE0, 0x4D, 0xE0, 0xCD, 0xE0, 0xC8, 0x4E, 0xCE, 0x05, 0x85, 0x1E, 0x9E, 0x01,
  ]);
  await page.close();
});

// --- The HD switch ---

test('?hd=1 and the HD switch: the picture at the canvas\'s device pixels, and back', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1.5 });
  const page = await context.newPage();
  await page.goto(`${server.url}?preset=islands&seed=2&size=64&hd=1`);
  await flying(page);
  const sizes = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    return { picture: [window.flyover.picture.width, window.flyover.picture.height], canvas: [c.width, c.height] };
  });
  let s = await sizes();
  assert.deepEqual(s.picture, s.canvas);
  assert.ok(s.canvas[0] > 1000, `${s.canvas}`);
  assert.equal(await page.getAttribute('#hd', 'aria-pressed'), 'true');
  assert.match(await status_of(page), new RegExp(`HD, ${s.canvas[0]} × ${s.canvas[1]}`));
  // Standing still, the HD picture is shown, not a blank frame buffer (frames are dropped at a
  // display slower than the flight's 70 a second, and each drop gives the buffer back blank).
  const lit = () => page.evaluate(() => {
    const c = window.flyover.picture;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let k = 0; k < d.length; k += 4 * 101) sum += d[k] + d[k + 1] + d[k + 2];
    return sum / (3 * Math.ceil(d.length / (4 * 101)));
  });
  await wait_frames(page, 10);
  assert.ok(await lit() > 20, 'the HD picture standing still');
  await page.click('#hd');
  await wait_frames(page, 3);
  s = await sizes();
  assert.deepEqual(s.picture, [320, 200], 'the classic picture again');
  assert.equal(new URL(page.url()).search, '?preset=islands&seed=2&size=64');
  await page.click('#hd');
  await wait_frames(page, 10);
  assert.ok(await lit() > 20, 'the HD picture after HD off and on at the same size');
  await page.setViewportSize({ width: 900, height: 700 });
  await page.waitForFunction(() => window.flyover.picture.width === document.getElementById('screen').width);
  assert.equal(new URL(page.url()).search, '?preset=islands&seed=2&size=64&hd=1');
  await context.close();
});

test('HD that keeps up with a 60 Hz display is not called too slow (10 of its 70 frames a second are never shown)', async () => {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  await page.goto(`${server.url}?preset=islands&seed=2&size=64&hd=1`);
  await flying(page);
  await page.waitForTimeout(3500);
  const status = await page.evaluate(() => document.getElementById('status').textContent);
  assert.ok(!/too slow/.test(status), status);
  await context.close();
});

test('HD on a machine too slow for it: frames dropped and said, the page and its HD button answer', async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await page.goto(`${server.url}?preset=alpine&seed=1&size=256&hd=1`);
  await flying(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  await page.waitForFunction(() => /too slow to draw every frame: \d+ pictures a second/.test(
    document.getElementById('status').textContent), null, { timeout: 30000 });
  assert.ok((await page.evaluate(() => window.flyover.hd_frames_dropped)) > 0);
  // The flight keeps its pace: the frames of a held key, counted by the program.
  await page.focus('#screen');
  await page.keyboard.down('ShiftLeft');
  const pressed = Date.now();
  await page.waitForTimeout(2000);
  await page.keyboard.up('ShiftLeft');
  const released = Date.now();
  await page.waitForFunction(() => window.flyover.key_log.some((r) => r.bytes.includes(0xAA)), null, { timeout: 10000 });
  const log = await page.evaluate(() => window.flyover.key_log);
  const at = (b) => log.find((r) => r.bytes.includes(b)).frame;
  const rate = (at(0xAA) - at(0x2A)) / ((released - pressed) / 1000);
  assert.ok(rate >= 50 && rate <= 80, `${rate.toFixed(1)} frames a second`);
  await page.click('#hd', { timeout: 10000 });
  await page.waitForFunction(() => window.flyover.picture.width === 320, null, { timeout: 10000 });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await context.close();
});

describe('in HD the picture fills the stage in its own shape, and the status line follows its size', () => {
  const screens = [
    { name: 'a desktop window', viewport: { width: 1280, height: 720 }, scale: 1, resized: { width: 1000, height: 700 } },
    { name: 'a wide, low window', viewport: { width: 1920, height: 600 }, scale: 1, resized: { width: 1400, height: 800 } },
    { name: 'a phone held upright', viewport: { width: 390, height: 844 }, scale: 2, touch: true, resized: { width: 844, height: 390 } },
  ];
  // The canvas's backing store, the machine's picture, and the stage's cell in device pixels.
  const sizes = (page) => page.evaluate(() => {
    const c = document.getElementById('screen');
    const cell = document.getElementById('view-cell').getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    return { canvas: [c.width, c.height], picture: [window.flyover.picture.width, window.flyover.picture.height],
             cell: [Math.round(cell.width * ratio), Math.round(cell.height * ratio)] };
  });
  // Until the canvas has followed the stage's cell and the picture and the status line the canvas
  // (the test then says whether what they followed is the stage's own shape).
  const follows = (page, viewport) => page.waitForFunction((v) => {
    const c = document.getElementById('screen');
    return window.innerWidth === v.width && window.innerHeight === v.height &&
      Math.abs(c.getBoundingClientRect().width * window.devicePixelRatio - c.width) <= 1 &&
      window.flyover.picture.width === c.width && window.flyover.picture.height === c.height &&
      document.getElementById('status').textContent.includes(`HD, ${c.width} × ${c.height}`);
  }, viewport, { timeout: 30000 });
  for (const s of screens) {
    test(`${s.name}, ${s.viewport.width} x ${s.viewport.height}`, async () => {
      const context = await browser.newContext({ viewport: s.viewport, deviceScaleFactor: s.scale,
                                                 hasTouch: !!s.touch, isMobile: !!s.touch });
      const page = await context.newPage();
      await page.goto(`${server.url}?preset=islands&seed=2&size=64&hd=1`);
      await flying(page);
      for (const viewport of [s.viewport, s.resized]) {
        await page.setViewportSize(viewport);
        await follows(page, viewport);
        const now = await sizes(page);
        for (const k of [0, 1]) {
          assert.ok(Math.abs(now.canvas[k] - now.cell[k]) <= 1, `the HD canvas ${now.canvas} fills the stage ${now.cell}`);
        }
        assert.deepEqual(now.picture, now.canvas);
      }
      await page.screenshot({ path: path.join(process.env.FLYOVER_WEB_SHOTS || '/tmp', `page-hd-${s.viewport.width}x${s.viewport.height}.png`) });
      await page.click('#hd');
      await page.waitForFunction(() => window.flyover.picture.width === 320);
      const classic = await sizes(page);
      assert.ok(Math.abs(classic.canvas[0] / classic.canvas[1] - 4 / 3) < 0.01, `the classic picture keeps 4:3: ${classic.canvas}`);
      await context.close();
    });
  }
});

// --- Big landscapes: progress, Cancel, one worker ---

test('a big landscape shows its progress over the dimmed picture, and Cancel ends its worker', async () => {
  const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
  await page.selectOption('#size', '2048');
  await page.click('#fly');
  await page.waitForFunction(() => /step [2-9] of \d+/.test(document.getElementById('making-what').textContent),
                             null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => document.getElementById('screen').classList.contains('busy')), true);
  assert.ok((await page.evaluate(() => document.getElementById('making-progress').value)) > 0);
  // Another choice meanwhile ends the first worker.
  await page.selectOption('#preset', 'canyon');
  await page.click('#fly');
  assert.equal(await page.evaluate(() => window.flyover.workers), 1);
  await page.click('#cancel');
  assert.equal(await page.evaluate(() => window.flyover.workers), 0);
  assert.equal(await page.isVisible('#making'), false);
  await wait_frames(page, 3); // the landscape before goes on flying
  assert.match(await status_of(page), /Cancelled\. islands, seed 2, 64 × 64 goes on flying/);
  await page.close();
});

// --- Saving ---

// The files of a zip of stored entries.
function unzip(data) {
  const files = {};
  for (let at = 0; data.readUInt32LE(at) === 0x04034B50;) {
    const size = data.readUInt32LE(at + 18);
    const name_length = data.readUInt16LE(at + 26);
    const name = data.toString('utf8', at + 30, at + 30 + name_length);
    const start = at + 30 + name_length + data.readUInt16LE(at + 28);
    files[name] = data.subarray(start, start + size);
    assert.equal(zlib.crc32 ? zlib.crc32(files[name]) : data.readUInt32LE(at + 14), data.readUInt32LE(at + 14));
    at = start + size;
  }
  return files;
}

test('Save landscape gives the three files, Save picture the screen (or the HD frame) as PNG', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(`${server.url}?preset=canyon&seed=3&size=64`);
  await flying(page);
  const [maps] = await Promise.all([page.waitForEvent('download'), page.click('#save-maps')]);
  assert.equal(maps.suggestedFilename(), 'flyover-canyon-3-64.zip');
  const files = unzip(fs.readFileSync(await maps.path()));
  const native = read_maps(native_maps('canyon', 3, 64));
  assert.deepEqual(Object.keys(files).sort(), [...map_files].sort());
  for (const name of map_files) assert.ok(files[name].equals(native[name]), name);

  const [shot] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
  assert.match(shot.suggestedFilename(), /^flyover-canyon-3-64-frame-\d+\.png$/);
  const png = fs.readFileSync(await shot.path());
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [320, 200]);

  // In HD, the HD frame as it is shown, at its own size.
  await page.click('#hd');
  await page.waitForFunction(() => window.flyover.picture.width > 320);
  const hd = await page.evaluate(() => [window.flyover.picture.width, window.flyover.picture.height]);
  const [hd_shot] = await Promise.all([page.waitForEvent('download'), page.click('#save-picture')]);
  const hd_png = fs.readFileSync(await hd_shot.path());
  assert.deepEqual([hd_png.readUInt32BE(16), hd_png.readUInt32BE(20)], hd);
  await context.close();
});

// --- Keyboard and looks ---

test('no focus ring at start, every control in the Tab order, the picture at device pixels', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  await page.goto(`${server.url}?preset=islands&seed=2&size=64`);
  await flying(page);
  const ring = () => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the picture takes the keys at once');
  assert.equal(await ring(), 'none');
  const reached = [];
  for (let n = 0; n < 14; ++n) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  for (const id of ['preset', 'seed', 'size', 'fly', 'open', 'touch', 'fullscreen', 'link', 'save-picture', 'save-maps']) {
    assert.ok(reached.includes(id), `${id} in ${reached.join(' ')}`);
  }
  assert.notEqual(await ring(), 'none', 'the ring shows once Tab moves the focus');
  // Sharp scaling: the canvas has the display's pixels; the rows of the picture are equal.
  const sizes = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return [c.width, c.height, Math.round(r.width), Math.round(r.height)];
  });
  assert.deepEqual(sizes.slice(0, 2), sizes.slice(2));
  await page.screenshot({ path: path.join(process.env.FLYOVER_WEB_SHOTS || '/tmp', 'page-1280x800.png') });
  await context.close();
});

test('opened as a file, the page says what happened and which command serves it', async () => {
  const page = await browser.newPage();
  await page.goto('file://' + path.join(site, 'index.html'));
  await page.waitForFunction(() => /\.\/web\.sh/.test(document.getElementById('status').textContent), null,
                             { timeout: 5000 });
  assert.match(await status_of(page), /opened as a file/);
  assert.equal(await page.evaluate(() => window.flyover.workers), 0);
  await page.close();
});

// --- ./web.sh's port ---

function listen_on(port) {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(port, '127.0.0.1', () => resolve(s));
  });
}

// Runs the page's server until it prints its address (or ends); returns what it said.
function start_server(args, env = {}) {
  return new Promise((resolve) => {
    const child = spawn('python3', [path.join(root, 'scripts/serve_page.py'), site, ...args],
                        { env: { ...process.env, ...env } });
    let out = '';
    let err = '';
    const done = (status) => { child.kill(); resolve({ status, out, err }); };
    child.stdout.on('data', (d) => { out += d; if (/Serving/.test(out)) done(null); });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (status) => done(status));
  });
}

describe('./web.sh serves on a free port and says which', () => {
  test('a port that is taken is refused in a line, without a traceback', async () => {
    const taken = await listen_on(0);
    const port = taken.address().port;
    const run = await start_server([String(port)]);
    taken.close();
    assert.equal(run.status, 1);
    assert.match(run.err, new RegExp(`cannot serve on port ${port}: .*--port N`));
    assert.doesNotMatch(run.err + run.out, /Traceback/);
  });

  test('by default the next free port after a taken one', async () => {
    const taken = await listen_on(0);
    const port = taken.address().port;
    const run = await start_server([], { FLYOVER_WEB_FIRST_PORT: String(port) });
    taken.close();
    assert.match(run.out, new RegExp(`Port ${port} is taken; port \\d+ is free\\.`));
    assert.match(run.out, /Serving .* on http:\/\/127\.0\.0\.1:\d+\//);
  });

  const not_ports = ['abc', '99999999999999999999', '0', '65536', '-1', '', '1e3'];
  for (const port of not_ports) {
    test(`--port "${port}" is refused in one line before anything is built`, async () => {
      const run = spawnSync(path.join(root, 'web.sh'), ['--port', port], { encoding: 'utf8' });
      assert.equal(run.status, 2);
      assert.equal(run.stderr, `./web.sh: --port takes a port number, 1 to 65535 (not "${port}")\n`);
      // The server itself says the same, without a traceback.
      if (port === '') return;
      const served = await start_server([port]);
      assert.equal(served.status, 2);
      assert.equal(served.err, run.stderr);
    });
  }
});

describe('the page\'s server answers what it cannot serve, and lets idle connections go', () => {
  let served;
  before(async () => {
    served = spawn('python3', [path.join(root, 'scripts/serve_page.py'), site],
                   { env: { ...process.env, FLYOVER_WEB_FIRST_PORT: '18700', FLYOVER_WEB_IDLE_SECONDS: '1' } });
    served.url = await new Promise((resolve) => {
      let out = '';
      served.stdout.on('data', (d) => { out += d; const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(out); if (m) resolve(m[1]); });
    });
  });
  after(() => served.kill());

  const requests = [
    { path: '/', status: 200 },
    { path: '/%00', status: 400 },
    { path: '/index.html%00.js', status: 400 },
    { path: '/no-such-file', status: 404 },
  ];
  for (const r of requests) {
    test(`GET ${r.path}: ${r.status}`, async () => {
      const response = await fetch(served.url.replace(/\/$/, '') + r.path);
      assert.equal(response.status, r.status);
    });
  }

  test('a connection that sends nothing is closed', async () => {
    const port = Number(new URL(served.url).port);
    const closed = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      const timer = setTimeout(() => { socket.destroy(); resolve(false); }, 5000);
      socket.on('close', () => { clearTimeout(timer); resolve(true); });
      socket.on('error', () => {});
    });
    assert.equal(closed, true, 'closed by the server within 5 s');
  });
});
