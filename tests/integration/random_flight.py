#!/usr/bin/env python3
"""Writes a script of random flying for flyover-headless.

    random_flight.py FRAMES SEED [--every-key] [--shot FRAME FILE]...

Every control takes part: the held keys (both arrow blocks, keypad plus and minus) are pressed
and released at random, the character keys are pressed one frame and released the next, and now
and then the sky view opens and is left with a key press. With --every-key the script starts with
each key of the keyboard pressed and released once (every control, keys without a character, the
sky view). The last entry stands at frame FRAMES, so the run lasts about FRAMES frames (frames
spent in the sky view are not presented). The same arguments always give the same script.
"""
import random
import sys

HELD = ["Up", "Down", "Left", "Right", "Kp8", "Kp2", "Kp4", "Kp6", "KpPlus", "KpMinus"]
CHARACTERS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "S", "D",
              "LeftBracket", "RightBracket", "Semicolon", "Apostrophe", "Minus", "Equals",
              "Comma", "Period", "PageUp", "PageDown"]
QUIET = ["LShift", "RShift", "Ctrl", "RCtrl", "Alt", "RAlt", "CapsLock", "F1", "F10", "F12",
         "NumLock", "ScrollLock", "KpMultiply", "Tab", "Space", "Enter", "KpEnter", "Home", "End",
         "Insert", "Delete", "Kp5", "0", "Q", "Z", "Backslash", "Slash", "Backspace", "KpDivide",
         "Kp0", "KpPeriod", "Kp7", "Kp9", "Kp1", "Kp3"]


def every_key(frame, out):
    """Each key once, one per frame; then the sky view, left with Up. Returns the next frame."""
    for key in HELD + CHARACTERS + QUIET:
        out.append(f"at {frame} press {key}")
        out.append(f"at {frame + 1} release {key}")
        frame += 2
    out.append(f"at {frame} press Grave")
    out.append(f"at {frame + 1} release Grave")
    # Keys without a character and releases leave the sky view waiting; Up ends it.
    out.append(f"at {frame + 2} press LShift")
    out.append(f"at {frame + 3} release LShift")
    out.append(f"at {frame + 4} press Up")
    out.append(f"at {frame + 5} release Up")
    return frame + 6


def random_flight(first, frames, rng, out):
    held = set()
    frame = first
    while frame < frames:
        roll = rng.random()
        if roll < 0.10:
            key = rng.choice(HELD)
            out.append(f"at {frame} {'release' if key in held else 'press'} {key}")
            held ^= {key}
        elif roll < 0.25:
            key = rng.choice(CHARACTERS)
            out.append(f"at {frame} press {key}")
            out.append(f"at {frame + 1} release {key}")
        elif roll < 0.252:
            out.append(f"at {frame} press Grave")
            out.append(f"at {frame + 1} release Grave")
            out.append(f"at {frame + 2} press {rng.choice(HELD + CHARACTERS)}")
        elif roll < 0.26:
            # Raw controller bytes, any but the press of Esc, which would end the run.
            raw = [b for b in (rng.randrange(256), rng.randrange(256)) if b != 0x01]
            if raw:
                out.append(f"at {frame} bytes " + " ".join(f"{b:02X}" for b in raw))
        frame += rng.randint(1, 4)
    for key in sorted(held):
        out.append(f"at {frames} release {key}")
    out.append(f"at {frames} release Up")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    frames, seed = int(argv[1]), int(argv[2])
    rng = random.Random(seed)
    out = [f"# {frames} frames of random flying, seed {seed}"]
    rest = argv[3:]
    first = 1
    if rest and rest[0] == "--every-key":
        first = every_key(1, out)
        rest = rest[1:]
    while len(rest) >= 3 and rest[0] == "--shot":
        out.append(f"at {int(rest[1])} shot {rest[2]}")
        rest = rest[3:]
    if rest:
        sys.exit(__doc__)
    random_flight(first, frames, rng, out)
    # The script's entries run in frame order whatever their order in the file.
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
