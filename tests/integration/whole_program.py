#!/usr/bin/env python3
"""Helpers for the whole-program tests: fixture maps, PNG reading, and a model of what the
screen must show for a script, worked out from the system's rules (the renderer is not run).

  whole_program.py fixture DIR               writes SKY.PCX, ALTITUDE.PCX, COLOR.PCX into DIR
  whole_program.py predict DIR SCRIPT        compares every shot of SCRIPT (in DIR) with the
                                             screen the model predicts
  whole_program.py outside SHOT zero|sky     checks the screen around the window: palette
                                             index 0, or the top-left of the sky picture
  whole_program.py png-info FILE             prints width, height, colour type, bit depth,
                                             palette entries of a PNG
  whole_program.py window SHOT WINDOW        compares a screenshot of the window (RGB PNG)
                                             with a headless shot, scaled to 4:3
  whole_program.py differ A B                exit 0 when two RGB screenshots differ clearly

Standard library only.
"""
import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------------------------
# Fixture: a 16 x 16 map with gentle hills, a colour for every cell, a 640 x 400 sky whose
# pixels tell their row and column, and a palette of 256 different colours.

MAP_SIZE = 16
SKY_W, SKY_H = 640, 400


def fixture_height(x, y):
    return (x * 37 + y * 11) % 61 + (40 if (x // 4 + y // 4) % 2 else 0)


def fixture_colour(x, y):
    return 1 + x + 16 * (y % 8)  # 1..128


def fixture_sky(r, c):
    return 128 + (r + (c // 8) * 3) % 128  # 128..255


def fixture_palette():
    """256 entries of 8-bit red, green, blue; every entry a different colour, 0 is black."""
    rgb = []
    for n in range(256):
        r6, g6, b6 = n % 64, (n // 64) * 21, (n * 5) % 64
        rgb += [r6 << 2, g6 << 2, b6 << 2]
    return bytes(rgb)


def encode_pcx(width, height, pixels, palette_rgb8):
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<HHHH", header, 4, 0, 0, width - 1, height - 1)
    header[65] = 1
    struct.pack_into("<HH", header, 66, width, 1)
    data = bytearray()
    for y in range(height):
        line = pixels[y * width:(y + 1) * width]
        i = 0
        while i < width:
            run = 1
            while i + run < width and run < 63 and line[i + run] == line[i]:
                run += 1
            if run == 1 and line[i] < 192:
                data.append(line[i])
            else:
                data += bytes([0xC0 | run, line[i]])
            i += run
    return bytes(header) + bytes(data) + bytes([12]) + palette_rgb8


def write_fixture(folder):
    os.makedirs(folder, exist_ok=True)
    pal = fixture_palette()
    heights = bytes(fixture_height(x, y) for y in range(MAP_SIZE) for x in range(MAP_SIZE))
    colours = bytes(fixture_colour(x, y) for y in range(MAP_SIZE) for x in range(MAP_SIZE))
    sky_pixels = bytes(fixture_sky(r, c) for r in range(SKY_H) for c in range(SKY_W))
    # Only COLOR.PCX, read last, decides the palette; the others carry a different one.
    grey = bytes(v for n in range(256) for v in (n, n, n))
    for name, w, h, px, p in (("SKY.PCX", SKY_W, SKY_H, sky_pixels, grey),
                              ("ALTITUDE.PCX", MAP_SIZE, MAP_SIZE, heights, grey),
                              ("COLOR.PCX", MAP_SIZE, MAP_SIZE, colours, pal)):
        with open(f"{folder}/{name}", "wb") as f:
            f.write(encode_pcx(w, h, px, p))


# --------------------------------------------------------------------------------------------
# PNG reading

def read_png(name):
    """Returns (header dict, palette bytes or None, rows as lists of samples)."""
    with open(name, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{name}: not a PNG file")
    pos, idat, palette, info = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", body)
            info = dict(width=w, height=h, depth=depth, colour_type=colour, interlace=inter)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[info["colour_type"]]
    if info["depth"] != 8 or info["interlace"] != 0:
        raise ValueError(f"{name}: only 8-bit, non-interlaced PNG files are read here")
    bpp, stride = channels, info["width"] * channels
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(info["height"]):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return info, palette, rows


def read_rgb_png(name):
    """Returns (width, height, pixel(x, y) -> (r, g, b)) for a grey, RGB or palette PNG."""
    info, plte, rows = read_png(name)
    kind = info["colour_type"]
    if kind == 3:
        return info["width"], info["height"], \
            lambda x, y: tuple(plte[3 * rows[y][x]:3 * rows[y][x] + 3])
    if kind in (0, 4):
        step = 1 if kind == 0 else 2
        return info["width"], info["height"], lambda x, y: (rows[y][x * step],) * 3
    step = 3 if kind == 2 else 4
    return info["width"], info["height"], lambda x, y: tuple(rows[y][x * step:x * step + 3])


# --------------------------------------------------------------------------------------------
# The model: the system's rules, written out once more in the plainest way.

def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


C = 13176795 / 2 ** 32  # the single-precision step of 2 pi / 2048
TRIG = [int(math.sin(i * C) * 65536.0) for i in range(2560)]


def sin_t(a):
    return TRIG[a]


def cos_t(a):
    return TRIG[a + 512]


SCAN_TO_CHAR = [0] * 128
for code, ch in enumerate("\0\x1b1234567890-=\b\tQWERTYUIOP[]\r\0ASDFGHJKL;'`\0\\ZXCVBNM,./"):
    SCAN_TO_CHAR[code] = ord(ch)
SCAN_TO_CHAR[57] = 32
for code in (71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83):
    SCAN_TO_CHAR[code] = 0x80 + code
SCAN_TO_CHAR[78] = ord("+")

KEYS = {"Esc": 0x01, "Minus": 0x0C, "Equals": 0x0D, "Backspace": 0x0E, "Tab": 0x0F,
        "LeftBracket": 0x1A, "RightBracket": 0x1B, "Enter": 0x1C, "Ctrl": 0x1D,
        "Semicolon": 0x27, "Apostrophe": 0x28, "Grave": 0x29, "LShift": 0x2A,
        "Backslash": 0x2B, "Comma": 0x33, "Period": 0x34, "Slash": 0x35, "RShift": 0x36,
        "KpMultiply": 0x37, "Alt": 0x38, "Space": 0x39, "CapsLock": 0x3A, "NumLock": 0x45,
        "ScrollLock": 0x46, "KpMinus": 0x4A, "KpPlus": 0x4E, "KpPeriod": 0x53,
        "F11": 0x57, "F12": 0x58}
for i, name in enumerate("123456789"):
    KEYS[name] = 0x02 + i
KEYS["0"] = 0x0B
for row, first in (("QWERTYUIOP", 0x10), ("ASDFGHJKL", 0x1E), ("ZXCVBNM", 0x2C)):
    for i, name in enumerate(row):
        KEYS[name] = first + i
for i in range(10):
    KEYS[f"F{i + 1}"] = 0x3B + i
for name, code in (("Kp7", 0x47), ("Kp8", 0x48), ("Kp9", 0x49), ("Kp4", 0x4B), ("Kp5", 0x4C),
                   ("Kp6", 0x4D), ("Kp1", 0x4F), ("Kp2", 0x50), ("Kp3", 0x51), ("Kp0", 0x52)):
    KEYS[name] = code
EXTENDED = {"Up": 0x48, "Down": 0x50, "Left": 0x4B, "Right": 0x4D, "Home": 0x47, "End": 0x4F,
            "PageUp": 0x49, "PageDown": 0x51, "Insert": 0x52, "Delete": 0x53, "KpEnter": 0x1C,
            "RCtrl": 0x1D, "KpDivide": 0x35, "RAlt": 0x38}


def read_script(name):
    """Entries (frame, kind, payload) ordered by frame, file order within a frame."""
    entries = []
    with open(name) as f:
        for line in f:
            words = line.split("#")[0].split()
            if not words:
                continue
            frame, command = int(words[1]), words[2]
            if command in ("press", "release"):
                key = words[3]
                bit = 0 if command == "press" else 0x80
                if key in EXTENDED:
                    entries.append((frame, "bytes", [0xE0, EXTENDED[key] | bit]))
                else:
                    entries.append((frame, "bytes", [KEYS[key] | bit]))
            elif command == "bytes":
                entries.append((frame, "bytes", [int(w, 16) for w in words[3:]]))
            else:
                entries.append((frame, "shot", words[3]))
    entries.sort(key=lambda e: e[0])
    return entries


class Model:
    """The whole system on the headless machine, frame by frame."""

    def __init__(self, script):
        self.sky = [[fixture_sky(r, c) for c in range(SKY_W)] for r in range(SKY_H)]
        self.alt = [fixture_height(x, y) for y in range(MAP_SIZE) for x in range(MAP_SIZE)]
        self.col = [fixture_colour(x, y) for y in range(MAP_SIZE) for x in range(MAP_SIZE)]
        self.row_offset = [y * MAP_SIZE for y in range(MAP_SIZE)]
        self.screen = [[0] * 320 for _ in range(200)]  # mode 13h clears it
        self.key_down = [0] * 128
        self.last_char = 0
        self.pending = read_script(script)
        self.shots = {}  # file -> screen copy
        self.frames = 0
        # the view after view_init
        self.win_x, self.win_y, self.win_w, self.win_h = 10, 25, 300, 150
        self.fov, self.height_div, self.steps, self.interlace = 60, 255, 160, 1
        self.pos_x = self.pos_y = self.heading = 0
        self.horizon, self.altitude, self.speed, self.bank = 75, 260, 3, 0
        self.frame = [[0] * self.win_w for _ in range(self.win_h)]
        self.recompute()

    # view record
    def recompute(self):
        self.persp = [500] + [500 // k for k in range(1, self.steps)]
        self.scale = [1048576] + [int((self.win_h / self.height_div) * float(1048576 // k))
                                  for k in range(1, self.steps)]
        self.angle_step = int(((self.fov / 360.0) * float(2048 // self.win_w)) * 65536.0)
        self.update_ground()

    def update_ground(self):
        self.ground_row = [self.persp[k] + self.horizon for k in range(self.steps)]

    # keyboard service
    def key_byte(self, b):
        if b == 0xE0:
            return
        c = b & 0x7F
        if b & 0x80:
            self.key_down[c] = 0
            self.last_char = 0
        else:
            self.key_down[c] = 1
            self.last_char = SCAN_TO_CHAR[c]

    def carry_out(self, entry):
        _, kind, payload = entry
        if kind == "bytes":
            for b in payload:
                self.key_byte(b)
        else:
            self.shots[payload] = [row[:] for row in self.screen]

    # the machine
    def frame_presented(self):
        self.frames += 1
        if not self.pending:
            self.key_byte(0x01)
            return
        while self.pending and self.pending[0][0] <= self.frames:
            self.carry_out(self.pending.pop(0))

    def idle(self):
        if not self.pending:
            self.key_byte(0x01)
            return
        first = self.pending[0][0]
        while self.pending and self.pending[0][0] == first:
            self.carry_out(self.pending.pop(0))

    # column caster
    def cast_column(self, column, angle, bank_offset):
        dx, dy = cos_t(angle), sin_t(angle)
        x, y = self.pos_x * 65536, self.pos_y * 65536
        W = H = MAP_SIZE * 65536
        offsets = []
        for _ in range(self.steps):
            if x >= W:
                x -= W
            elif x < 0:
                x += W
            if y >= H:
                y -= H
            elif y < 0:
                y += H
            offsets.append(self.row_offset[y >> 16] + (x >> 16))
            x += dx
            y += dy
        prev_row = top_row = self.win_h
        for k in range(self.steps - 1, 0, -1):
            h = self.alt[offsets[k]]
            t = wrap32((h - self.altitude) * self.scale[k]) >> 16
            row = min(max(self.ground_row[k] - t + bank_offset, 0), self.win_h)
            if row > prev_row:
                if row - prev_row < self.win_h:
                    for r in range(prev_row, row):
                        self.frame[r][column] = self.col[offsets[k]]
                top_row = min(top_row, row)
            prev_row = row
        return top_row

    # frame composer
    def render_frame(self):
        turn = 2048 * 65536
        bank_step = tdiv(2 * self.bank, self.win_w)
        angle_acc = self.heading * 65536 - (self.win_w // 2) * self.angle_step
        if angle_acc < 0:
            angle_acc += turn
        bank_acc = -self.bank
        for i in range(self.win_w):
            if self.interlace == 0 or i % 2 == 1:
                angle, bank_offset = angle_acc >> 16, bank_acc >> 16
                top_row = self.cast_column(i, angle, bank_offset)
                if 0 < top_row < self.win_h:
                    s0, c = SKY_H // 2 - bank_offset, angle % SKY_W
                    for r in range(top_row):
                        self.frame[r][i] = self.sky[s0 + r][c]
            else:
                for r in range(self.win_h):
                    # column 0 has no left neighbour: what it shows is left open (None)
                    self.frame[r][i] = self.frame[r][i - 1] if i > 0 else None
            angle_acc += self.angle_step
            if angle_acc >= turn:
                angle_acc -= turn
            bank_acc += bank_step

    def present_frame(self):
        for r in range(self.win_h):
            self.screen[self.win_y + r][self.win_x:self.win_x + self.win_w] = self.frame[r]
        self.frame_presented()

    # flight controls
    def step(self, a):
        self.pos_x += wrap32(cos_t(a) * self.speed) >> 16
        self.pos_y += wrap32(sin_t(a) * self.speed) >> 16
        for attr in ("pos_x", "pos_y"):
            v = getattr(self, attr)
            if v >= MAP_SIZE:
                v -= MAP_SIZE
            elif v < 0:
                v += MAP_SIZE
            setattr(self, attr, v)

    def handle_keys(self):
        kd = self.key_down
        if kd[72]:
            self.step(self.heading)
        if kd[80]:
            self.step((self.heading + 1024) % 2048)
        if kd[75]:
            self.heading -= 16
            if self.heading < 0:
                self.heading += 2048
        if kd[77]:
            self.heading += 16
            if self.heading >= 2048:
                self.heading -= 2048
        if kd[74] and self.altitude - self.speed > 4:
            self.altitude -= self.speed
        if kd[78] and self.altitude + self.speed < 512:
            self.altitude += self.speed
        v = self.last_char
        bounded = {39: ("height_div", 1, 32767), 59: ("height_div", -1, 1),
                   61: ("steps", 1, 199), 45: ("steps", -1, 1),
                   93: ("fov", 1, 4096), 91: ("fov", -1, 1)}
        if v in bounded:
            field, delta, bound = bounded[v]
            value = getattr(self, field)
            if (delta > 0 and value < bound) or (delta < 0 and value > bound):
                setattr(self, field, value + delta)
                self.recompute()
        elif v == 44:
            self.step((self.heading + 1536) % 2048)
        elif v == 46:
            self.step((self.heading + 512) % 2048)
        elif 49 <= v <= 57:
            self.speed = v - 48
        elif v == 65:
            self.bank += 98304
        elif v == 83:
            self.bank -= 98304
        elif v == 68:
            self.interlace = 1 - self.interlace
        elif v == 201 and self.horizon > 4:
            self.horizon -= 1
            self.update_ground()
        elif v == 209 and self.horizon < 255:
            self.horizon += 1
            self.update_ground()
        elif v == 96:
            for r in range(200):
                self.screen[r] = self.sky[r][:320]
            self.last_char = 0
            while self.last_char == 0:
                self.idle()

    def run(self):
        while True:
            self.last_char = 0
            self.render_frame()
            self.present_frame()
            self.handle_keys()
            if self.last_char == 27:
                return
            if self.frames > 100000:
                raise RuntimeError("the model never ends")


def expected_rgb(palette_rgb8):
    """The palette as the PNG must carry it: 8-bit file values, 6-bit in the DAC, shown 8-bit."""
    out = []
    for v in palette_rgb8:
        six = v >> 2
        out.append((six << 2) | (six >> 4))
    return bytes(out)


def compare_shot(name, expected):
    info, plte, rows = read_png(name)
    problems = []
    if (info["width"], info["height"], info["colour_type"], info["depth"]) != (320, 200, 3, 8):
        problems.append(f"{name}: header {info}, expected 320 x 200, colour type 3, depth 8")
        return problems
    if plte != expected_rgb(fixture_palette()):
        problems.append(f"{name}: palette is not the DAC's (COLOR.PCX) palette")
    wrong = [(x, y, rows[y][x], expected[y][x]) for y in range(200) for x in range(320)
             if expected[y][x] is not None and rows[y][x] != expected[y][x]]
    if wrong:
        shown = ", ".join(f"(x {x}, y {y}: {g}, expected {e})" for x, y, g, e in wrong[:8])
        problems.append(f"{name}: {len(wrong)} pixels differ: {shown}")
    return problems


def predict(folder, script):
    model = Model(script)
    model.run()
    problems = []
    for name, screen in sorted(model.shots.items()):
        try:
            problems += compare_shot(f"{folder}/{name}", screen)
        except (OSError, ValueError) as e:
            problems.append(f"{name}: {e}")
    for p in problems:
        print("FAIL:", p)
    print(f"{len(model.shots)} shots compared with the model, {model.frames} frames")
    return 1 if problems else 0


# --------------------------------------------------------------------------------------------
# The window: a screenshot of the SDL2 window against a headless shot of the same screen.

def compare_window(shot, window):
    _, plte, index_rows = read_png(shot)
    ww, wh, pixel = read_rgb_png(window)
    # the largest 4:3 rectangle centred in the window
    if ww * 3 > wh * 4:
        rw, rh = wh * 4 // 3, wh
    else:
        rw, rh = ww, ww * 3 // 4
    rx, ry = (ww - rw) // 2, (wh - rh) // 2
    wrong, checked = [], 0
    for y in range(0, 200, 3):
        for x in range(0, 320, 3):
            # the centre of screen pixel (x, y) in the window
            wx = rx + ((2 * x + 1) * rw) // 640
            wy = ry + ((2 * y + 1) * rh) // 400
            i = index_rows[y][x]
            want = tuple(plte[3 * i:3 * i + 3])
            got = pixel(wx, wy)
            checked += 1
            if max(abs(a - b) for a, b in zip(want, got)) > 8:
                wrong.append((x, y, got, want))
    # the bars beside a 4:3 picture stay black
    for wx, wy in ((0, wh // 2), (ww - 1, wh // 2), (ww // 2, 0), (ww // 2, wh - 1)):
        if not (rx <= wx < rx + rw and ry <= wy < ry + rh):
            checked += 1
            if max(pixel(wx, wy)) > 8:
                wrong.append((wx, wy, pixel(wx, wy), (0, 0, 0)))
    print(f"window {ww} x {wh}, picture {rw} x {rh} at {rx}, {ry}: "
          f"{checked - len(wrong)} of {checked} samples match")
    for x, y, got, want in wrong[:10]:
        print(f"  screen pixel ({x}, {y}): window shows {got}, shot says {want}")
    # a few misses on the edge of a scaled pixel are tolerated, not more
    return 0 if len(wrong) <= checked // 100 else 1


def windows_differ(a, b):
    wa, ha, pa = read_rgb_png(a)
    wb, hb, pb = read_rgb_png(b)
    if (wa, ha) != (wb, hb):
        return 0
    diff = sum(1 for y in range(0, ha, 4) for x in range(0, wa, 4) if pa(x, y) != pb(x, y))
    print(f"{diff} sampled pixels differ")
    return 0 if diff > 100 else 1


def check_outside(shot, kind):
    """The screen outside the window (columns 10..309, rows 25..174) is untouched by frames."""
    _, _, rows = read_png(shot)
    wrong = 0
    for y in range(200):
        for x in range(320):
            if 10 <= x < 310 and 25 <= y < 175:
                continue
            want = 0 if kind == "zero" else fixture_sky(y, x)
            if rows[y][x] != want:
                wrong += 1
                if wrong <= 5:
                    print(f"FAIL: {shot}: ({x}, {y}) is {rows[y][x]}, expected {want}")
    return 1 if wrong else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "fixture":
        write_fixture(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "predict":
        return predict(argv[2], argv[3])
    if len(argv) >= 4 and argv[1] == "outside":
        return check_outside(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "png-info":
        info, plte, _ = read_png(argv[2])
        print(info["width"], info["height"], info["colour_type"], info["depth"],
              len(plte) // 3 if plte else 0)
        return 0
    if len(argv) >= 4 and argv[1] == "window":
        return compare_window(argv[2], argv[3])
    if len(argv) >= 4 and argv[1] == "differ":
        return windows_differ(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
