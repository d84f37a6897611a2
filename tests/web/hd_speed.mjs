// The page's HD speed in Chromium, as docs/performance.md measures it (not a test: a measure).
// The page flat out in HD over the 1024 alpine map (a 1920 x 1300 window, which gives a
// 1920 x 1197 picture), the left arrow held so that every picture is drawn anew; prints the ms a
// picture over `seconds` and, with --march, the ms a picture its march took (V8's sampling
// profiler, the functions of the HD march kernels; the page built with --profiling-funcs, so
// that they have names):
//   FLYOVER_WEB_SITE=build-web/site node tests/web/hd_speed.mjs [seconds] [--march]
import { flying, launch, serve } from './harness.mjs';

const seconds = Number(process.argv.find((a) => /^[0-9.]+$/.test(a)) || 8);
const with_march = process.argv.includes('--march');
// The march kernels' functions (and what the compiler left of their helpers).
const march_names = /march_group|march_rays|march_steps|hd_march_scalar|hd_march_simd128|show_quad|quad_colours|colours_at|shade_up|fill_up|shade_rows|fill_rows/;

const server = await serve();
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1300 } });
  await page.goto(`${server.url}?preset=alpine&seed=1&size=1024&hd=1&pace=max`);
  await flying(page);
  await page.waitForFunction(() => window.flyover.hd_frames_drawn >= 3, null, { timeout: 120000 });
  await page.click('#screen');
  await page.keyboard.down('ArrowLeft');
  await page.waitForTimeout(1500);
  const cdp = await page.context().newCDPSession(page);
  if (with_march) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 250 });
    await cdp.send('Profiler.start');
  }
  const drawn_before = await page.evaluate(() => window.flyover.hd_frames_drawn);
  const start = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const drawn = (await page.evaluate(() => window.flyover.hd_frames_drawn)) - drawn_before;
  const took = Date.now() - start;
  let march_ms = null;
  if (with_march) {
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    profile.samples.forEach((id, i) => self.set(id, (self.get(id) || 0) + profile.timeDeltas[i]));
    let march_us = 0;
    for (const node of profile.nodes) {
      if (march_names.test(node.callFrame.functionName)) march_us += self.get(node.id) || 0;
    }
    march_ms = march_us / 1000 / drawn;
  }
  await page.keyboard.up('ArrowLeft');
  const picture = await page.evaluate(() => [window.flyover.picture.width, window.flyover.picture.height]);
  console.log(`${picture.join(' x ')}: ${drawn} HD pictures in ${took} ms, ${(took / drawn).toFixed(2)} ms a picture` +
              (march_ms !== null ? `, the march ${march_ms.toFixed(2)} ms a picture` : ''));
} finally {
  await browser.close();
  server.close();
}
