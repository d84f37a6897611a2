// The page and its browser machine in Chromium, held against the native programs: the same
// maps, the same keyboard bytes and the same pictures as flyover-mapgen and flyover-headless.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  canvas_rgb, choose, drop, ended, flying, frames_shown, headless, launch, map_files,
  mapgen_message, native_maps, open, pixels_differing, read_maps, serve, sha256, wait_frames,
} from './harness.mjs';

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

// The keyboard bytes of the keys the tests use, as a PC keyboard sends them in scan code set 1.
const key_bytes = {
  ArrowUp: { make: [0xE0, 0x48], break: [0xE0, 0xC8] },
  ArrowLeft: { make: [0xE0, 0x4B], break: [0xE0, 0xCB] },
  ArrowRight: { make: [0xE0, 0x4D], break: [0xE0, 0xCD] },
  Digit4: { make: [0x05], break: [0x85] },
  Digit5: { make: [0x06], break: [0x86] },
  KeyA: { make: [0x1E], break: [0x9E] },
  NumpadAdd: { make: [0x4E], break: [0xCE] },
  Escape: { make: [0x01], break: [0x81] },
};

function all_bytes(page) {
  return page.evaluate(() => window.flyover.key_log.flatMap((round) => round.bytes));
}

// The frame at which the page delivered the `nth` occurrence of `bytes` (a whole event).
function frame_of(log, bytes, nth = 0) {
  let seen = 0;
  for (const round of log) {
    for (let at = 0; at + bytes.length <= round.bytes.length; ++at) {
      if (bytes.every((b, k) => round.bytes[at + k] === b) && seen++ === nth) return round.frame;
    }
  }
  return -1;
}

// The headless script that delivers the page's keyboard log at the same frames and takes a
// shot at `frame`.
function script_of(log, frame) {
  const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');
  return [...log.map((round) => `at ${round.frame} bytes ${round.bytes.map(hex).join(' ')}`),
          `at ${frame} shot end.png`];
}

describe('the first frame', () => {
  const cases = [
    {
      name: 'of the landscape named in the address',
      maps: ['alpine', 1, 256],
      start: (page, base) => page.goto(`${base}?preset=alpine&seed=1&size=256`),
    },
    {
      name: 'of three files dropped on the page, named in lower case',
      maps: ['canyon', 5, 128],
      start: async (page, base, files) => {
        await page.goto(`${base}?preset=islands&seed=1&size=64`);
        await flying(page);
        await drop(page, Object.fromEntries(
          Object.entries(files).map(([name, bytes]) => [name.toLowerCase(), bytes])));
        await page.waitForFunction(() => /your files/.test(document.getElementById('status').textContent));
      },
    },
  ];
  for (const c of cases) {
    test(`${c.name} equals the headless shot of frame 1`, async () => {
      const files = read_maps(native_maps(...c.maps));
      const page = await browser.newPage();
      await c.start(page, server.url, files);
      await flying(page);
      const shown = await canvas_rgb(page);
      const shot = headless(files, ['at 1 shot first.png']).shots['first.png'];
      assert.equal(pixels_differing(shown, shot), 0);
      await page.close();
    });
  }
});

test('keys move the camera as the same bytes do on the headless machine', async () => {
  const files = read_maps(native_maps('alpine', 1, 256));
  const page = await open(browser, server.url, '?preset=alpine&seed=1&size=256');
  const first = await canvas_rgb(page);
  await page.click('#screen');
  const k = page.keyboard;
  await k.down('ArrowUp');
  await wait_frames(page, 8);
  await k.press('Digit5'); // a tap: press and release at once
  await wait_frames(page, 4);
  await k.down('ArrowLeft');
  await wait_frames(page, 4);
  await k.up('ArrowLeft');
  await k.up('ArrowUp');
  await k.press('KeyA');
  await k.down('NumpadAdd');
  await wait_frames(page, 5);
  await k.up('NumpadAdd');
  await wait_frames(page, 3);
  await k.press('Escape');
  await ended(page);

  const expected = [
    'ArrowUp.make', 'Digit5.make', 'Digit5.break', 'ArrowLeft.make', 'ArrowLeft.break',
    'ArrowUp.break', 'KeyA.make', 'KeyA.break', 'NumpadAdd.make', 'NumpadAdd.break',
    'Escape.make',
  ].flatMap((name) => { const [code, kind] = name.split('.'); return key_bytes[code][kind]; });
  assert.deepEqual(await all_bytes(page), expected);

  const log = await page.evaluate(() => window.flyover.key_log);
  for (const code of ['Digit5', 'KeyA']) {
    assert.ok(frame_of(log, key_bytes[code].break) > frame_of(log, key_bytes[code].make),
              `the release of the tapped ${code} comes a frame after its press`);
  }
  const last = await frames_shown(page);
  const shown = await canvas_rgb(page);
  assert.ok(pixels_differing(shown, first) > 1000, 'the camera has moved');
  const run = headless(files, script_of(log, last));
  assert.equal(run.status, 0, run.stderr);
  assert.equal(pixels_differing(shown, run.shots['end.png']), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the touch pad sends the same bytes as the keys', async () => {
  const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
  await page.click('#touch');
  const hold = async (selector, frames) => {
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    if (frames > 0) await wait_frames(page, frames);
    await page.mouse.up();
  };
  await hold('#touch-pad [data-code="ArrowUp"]', 3);
  await wait_frames(page, 2);
  await hold('#faster', 1); // speed 3 -> 4
  await wait_frames(page, 2);
  assert.equal(await page.getAttribute('#faster', 'data-code'), 'Digit5');
  assert.equal(await page.getAttribute('#slower', 'data-code'), 'Digit3');
  await hold('#touch-pad [data-code="Escape"]', 0); // the flight ends at once
  await ended(page);
  assert.deepEqual(await all_bytes(page), [...key_bytes.ArrowUp.make, ...key_bytes.ArrowUp.break,
                                           ...key_bytes.Digit4.make, ...key_bytes.Digit4.break,
                                           ...key_bytes.Escape.make]);
  await page.close();
});

test('Esc shows the frame-rate line, and the page flies again', async () => {
  const page = await open(browser, server.url, '?preset=islands&seed=2&size=64');
  await page.click('#screen');
  await page.waitForTimeout(2200); // the rate is counted in whole seconds
  await page.keyboard.press('Escape');
  await ended(page);
  assert.match(await page.textContent('#report'), /^\d+\.\d\d Frames\/Second$/);
  assert.equal(await page.isVisible('#again'), true);
  await page.click('#again');
  await flying(page);
  await wait_frames(page, 2);
  assert.equal(await page.isVisible('#ended'), false);
  assert.deepEqual(await all_bytes(page), [], 'a new machine, with a new keyboard log');
  await page.close();
});

describe('losing the keyboard releases a held key', () => {
  const cases = [
    { name: 'the focus moves to the seed box', lose: (page) => page.focus('#seed') },
    {
      name: 'the window loses the focus',
      lose: (page) => page.evaluate(() => window.dispatchEvent(new Event('blur'))),
    },
    {
      name: 'the tab is hidden',
      lose: (page) => page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { value: true, configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.hidden;
      }),
    },
  ];
  for (const c of cases) {
    test(`when ${c.name}`, async () => {
      const page = await open(browser, server.url, '?preset=alpine&seed=3&size=64');
      await page.click('#screen');
      await page.keyboard.down('ArrowLeft');
      await wait_frames(page, 3);
      await c.lose(page);
      await wait_frames(page, 3);
      assert.deepEqual(await all_bytes(page), [...key_bytes.ArrowLeft.make,
                                               ...key_bytes.ArrowLeft.break]);
      const still = await canvas_rgb(page);
      await wait_frames(page, 5);
      assert.equal(pixels_differing(await canvas_rgb(page), still), 0, 'the turn has stopped');
      await page.keyboard.up('ArrowLeft');
      await page.close();
    });
  }
});

test('keys reach the program only while the canvas has the focus', async () => {
  const page = await open(browser, server.url, '?preset=alpine&seed=3&size=64');
  await page.focus('#fly');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('KeyA');
  await wait_frames(page, 3);
  assert.deepEqual(await all_bytes(page), []);
  await page.focus('#screen');
  await page.keyboard.press('ArrowRight');
  await wait_frames(page, 3);
  assert.deepEqual(await all_bytes(page), [...key_bytes.ArrowRight.make,
                                           ...key_bytes.ArrowRight.break]);
  await page.close();
});

describe('a broken landscape shows the system\'s own message, and the picker still works', () => {
  const good = () => read_maps(native_maps('islands', 4, 64));
  const cases = [
    {
      name: 'an altitude map that is no PCX, chosen in the file dialog',
      files: () => ({ ...good(), 'ALTITUDE.PCX': Buffer.from('not a picture at all') }),
      give: choose,
    },
    {
      name: 'a colour map cut short, dropped on the page',
      files: () => { const f = good(); f['COLOR.PCX'] = f['COLOR.PCX'].subarray(0, 900); return f; },
      give: drop,
    },
    {
      name: 'no sky picture among the dropped files',
      files: () => { const f = good(); delete f['SKY.PCX']; return f; },
      give: drop,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const files = c.files();
      const native = headless(files, []);
      assert.equal(native.status, 1);
      const page = await open(browser, server.url, '?preset=alpine&seed=1&size=64');
      await c.give(page, files);
      await ended(page);
      assert.equal(await page.textContent('#report'), native.stdout.replace(/\n$/, ''));
      assert.match(await page.textContent('#status'), /exit status 1/);
      await page.selectOption('#preset', 'canyon');
      await page.fill('#seed', '9');
      await page.selectOption('#size', '256');
      await page.click('#fly');
      await page.waitForFunction(() => /canyon, seed 9/.test(document.getElementById('status').textContent) &&
                                 window.flyover.running, null, { timeout: 60000 });
      await wait_frames(page, 2);
      assert.equal(await page.isVisible('#ended'), false);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('the generator in the page writes the same bytes as the native one', () => {
  let page;
  before(async () => { page = await open(browser, server.url, '?preset=islands&seed=1&size=16'); });
  after(async () => { await page.close(); });
  const cases = [['alpine', 1, 256], ['canyon', 7, 100], ['islands', 42, 16], ['alpine', 3, 1000],
                 ['islands', '-9223372036854775808', 16]];
  for (const [preset, seed, size] of cases) {
    test(`${preset}, seed ${seed}, ${size} x ${size}`, async () => {
      const made = await page.evaluate(async ([p, s, n]) => {
        const result = await window.flyover.generate(p, s, n);
        const digests = {};
        for (const [name, bytes] of Object.entries(result.files)) {
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          digests[name] = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
        }
        return { status: result.status, digests };
      }, [preset, seed, size]);
      assert.equal(made.status, 0);
      const native = read_maps(native_maps(preset, seed, size));
      for (const name of map_files) assert.equal(made.digests[name], sha256(native[name]), name);
    });
  }
  test('a size below the smallest: the generator\'s own message', async () => {
    const made = await page.evaluate(() => window.flyover.generate('alpine', '1', '8'));
    assert.notEqual(made.status, 0);
    assert.equal(made.messages.join('\n'),
                 mapgen_message(['--preset', 'alpine', '--seed', '1', '--size', '8']));
  });
  const refusals = [
    {
      name: 'a size beyond what a page can hold',
      size: 8192,
      message: () => /^flyover-mapgen: not enough memory for maps of 8192 x 8192 \(they need about \d+ MB\)$/,
    },
  ];
  for (const r of refusals) {
    test(`${r.name}: the generator's own message, on the page`, async () => {
      const refused = await browser.newPage();
      await refused.goto(`${server.url}?preset=alpine&seed=1&size=${r.size}`);
      await refused.waitForFunction(() => /flyover-mapgen/.test(document.getElementById('status').textContent));
      const expected = r.message();
      const shown = await refused.textContent('#status');
      if (expected instanceof RegExp) assert.match(shown, expected);
      else assert.equal(shown, expected);
      await refused.close();
    });
  }
});

test('the page keeps the viewer\'s pace of 70 frames a second, whatever the display', async () => {
  const page = await open(browser, server.url, '?preset=alpine&seed=1&size=64');
  await page.click('#screen');
  await page.keyboard.down('ShiftLeft');
  const pressed = Date.now();
  await page.waitForTimeout(2000);
  await page.keyboard.up('ShiftLeft');
  const released = Date.now();
  await page.waitForTimeout(200);
  const log = await page.evaluate(() => window.flyover.key_log);
  const frames = frame_of(log, [0xAA]) - frame_of(log, [0x2A]);
  const rate = frames / ((released - pressed) / 1000);
  assert.ok(rate >= 60 && rate <= 75, `${frames} frames while Shift was held: ${rate.toFixed(1)} a second`);
  await page.close();
});

test('?pace=max runs the program flat out', async () => {
  const page = await open(browser, server.url, '?preset=alpine&seed=1&size=256&pace=max');
  const start = await frames_shown(page);
  await page.waitForTimeout(1500);
  // Far beyond any display's refresh: the frames are no longer paced by animation frames.
  assert.ok((await frames_shown(page)) - start > 600);
  await page.close();
});
