#!/usr/bin/env python3
"""Decodes a GIF as a browser does: Chromium's own decoder, through WebCodecs' ImageDecoder,
which gives each frame as the page would show it (every earlier frame and its disposal applied).

  gif_in_chromium.py FILE.gif     prints the number of frames, then for each frame the SHA-256 of
                                  its pixels as 8-bit RGB (rows top to bottom, no padding)

Exit status 0, 77 when Chromium is not installed, 1 when it fails. Chromium runs headless and is
driven over its DevTools protocol on a pair of pipes (--remote-debugging-pipe: JSON messages,
each ended by a zero byte, in on file descriptor 3 and out on 4), so only Python's standard
library is needed besides. The page is a file of its own in a scratch folder (file: pages may use
WebCodecs); the GIF goes in as base64 text.
"""
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# The longest Chromium may take over one command (decoding a long GIF is one).
COMMAND_SECONDS = 120

DECODE = r"""
async (text) => {
  const data = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const decoder = new ImageDecoder({ data, type: 'image/gif' });
  await decoder.tracks.ready;
  await decoder.completed;
  const count = decoder.tracks.selectedTrack.frameCount;
  const hashes = [];
  for (let n = 0; n < count; ++n) {
    const { image } = await decoder.decode({ frameIndex: n });
    const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    image.close();
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array(rgba.length / 4 * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
    hashes.push(Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join(''));
  }
  return hashes;
}
"""


class devtools:
    """Commands to Chromium and their replies, over the two pipes."""

    def __init__(self, to_browser, from_browser):
        self.commands = os.fdopen(to_browser, "wb")
        self.replies = from_browser
        self.next_id = 0
        self.buffer = b""

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.commands.write(json.dumps(message).encode() + b"\0")
        self.commands.flush()
        deadline = time.monotonic() + COMMAND_SECONDS
        while True:
            while b"\0" not in self.buffer:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.replies], [], [], left)[0]:
                    raise RuntimeError(f"{method}: no answer from Chromium in {COMMAND_SECONDS} s")
                more = os.read(self.replies, 1 << 20)
                if not more:
                    raise RuntimeError("Chromium closed its DevTools pipe")
                self.buffer += more
            text, self.buffer = self.buffer.split(b"\0", 1)
            reply = json.loads(text)
            if reply.get("id") != self.next_id:
                continue  # an event
            if "error" in reply:
                raise RuntimeError(f"{method}: {reply['error']}")
            return reply["result"]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    executable = shutil.which("chromium")
    if executable is None:
        print("SKIP: chromium is not installed", file=sys.stderr)
        return 77
    with open(sys.argv[1], "rb") as f:
        gif = base64.b64encode(f.read()).decode()
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "decode.html")
        with open(page, "w") as f:
            f.write("<!doctype html><title>decode</title>\n")
        # Chromium reads commands on descriptor 3 and writes replies on 4.
        command_read, command_write = os.pipe()
        reply_read, reply_write = os.pipe()

        def descriptors():
            # Through fresh copies, so that neither pipe is overwritten before it is copied.
            read, write = os.dup(command_read), os.dup(reply_write)
            os.dup2(read, 3)
            os.dup2(write, 4)

        args = [executable, "--headless=new", "--remote-debugging-pipe", "--disable-gpu",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", f"--user-data-dir={work}/profile", "about:blank"]
        if os.getuid() == 0:
            args.insert(1, "--no-sandbox")
        # (The pipes are close-on-exec; their copies on 3 and 4 are not.)
        browser = subprocess.Popen(args, preexec_fn=descriptors, close_fds=False,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(command_read)
        os.close(reply_write)
        cdp = devtools(command_write, reply_read)
        try:
            target = cdp.call("Target.createTarget", {"url": "file://" + page})["targetId"]
            session = cdp.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            # The page has loaded once its own document (not the new tab's first, empty one,
            # which has no ImageDecoder) answers that it is complete; a question put while the
            # tab moves from one to the other may get no answer, and is put again.
            deadline = time.monotonic() + COMMAND_SECONDS
            while True:
                try:
                    state = cdp.call("Runtime.evaluate", {
                        "expression": "location.protocol + document.readyState",
                        "returnByValue": True}, session)
                    if state.get("result", {}).get("value") == "file:complete":
                        break
                except RuntimeError:
                    pass
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the page did not load in {COMMAND_SECONDS} s")
                time.sleep(0.05)
            result = cdp.call("Runtime.evaluate", {
                "expression": f"({DECODE})({json.dumps(gif)})",
                "awaitPromise": True, "returnByValue": True}, session)
            if "exceptionDetails" in result:
                raise RuntimeError(result["exceptionDetails"].get("exception", {}).get(
                    "description", str(result["exceptionDetails"])))
            hashes = result["result"]["value"]
            try:
                cdp.call("Browser.close")
            except RuntimeError:
                pass
        finally:
            try:
                browser.wait(timeout=10)
            except subprocess.TimeoutExpired:
                browser.kill()
                browser.wait()
    print(len(hashes))
    for h in hashes:
        print(h)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, OSError, ValueError) as problem:
        print(f"gif_in_chromium.py: {problem}", file=sys.stderr)
        sys.exit(1)
