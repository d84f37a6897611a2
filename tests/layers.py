#!/usr/bin/env python3
# The floors of the house, checked on the sources: a room includes only its own headers and those
# of the rooms below it (ROOMS), a machine only its own and the PC's common ones, a level file of
# the renderer only its intrinsics headers and the kernels' shared declarations, and no room's
# files include each other round in a circle. The build links each room only downward
# (CMakeLists.txt); this is what keeps the includes to the same floors, since every library's
# include path is the source root. Tests and the bench may include anything: they test the rooms.
#
#   layers.py ROOT          checks the tree at ROOT, one line per forbidden include, exit 1 if any
#   layers.py --self-test   checks a small made-up tree holding one fault of each kind
import os
import re
import sys
import tempfile

# What each room may include besides its own headers: other rooms, and "pc", the PC's interface
# (platform/pc.h, and platform/pc_keys.h, the one table of set-1 key codes that the machines and
# the program share).
ROOMS = {
    "files": [],
    "args": [],
    "assets": ["files"],
    "render": ["assets"],
    "display": ["render", "assets", "pc"],
    "input": ["display", "render", "assets", "pc"],
    "app": ["input", "display", "render", "assets", "files", "args", "pc"],
    "platform": ["files", "args"],
    "tools": ["assets", "files", "args"],
}
PC_HEADERS = {"platform/pc.h", "platform/pc_keys.h"}
MACHINES = re.compile(r"^platform/([a-z0-9_]+)/")
# A level file: compiled with a vector level's instructions (render/vector_levels.cmake).
LEVEL_FILE = re.compile(r"^render/(hd/)?(x86|wasm)/[^/]+\.(cpp|h)$")
# What a level file may include: the kernels' shared declarations (plain records, the slots'
# types, the per-level declarations, the painters written once), which hold no function that a
# level's instructions could compile into the copy the linker keeps...
LEVEL_SHARED = re.compile(
    r"^render/(hd/)?[a-z0-9_]*(kernel_records|level_kernels|kernel_slots|_tpl|limits)\.h$")
# ... and the C headers of its intrinsics and of plain integers and memcpy (no C++ library
# header: their inline templates would be compiled with the level's instructions).
LEVEL_SYSTEM = {
    "immintrin.h", "emmintrin.h", "xmmintrin.h", "pmmintrin.h", "tmmintrin.h", "smmintrin.h",
    "nmmintrin.h", "x86intrin.h", "wasm_simd128.h", "arm_neon.h",
    "cstddef", "cstdint", "cstring", "stddef.h", "stdint.h", "string.h",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = re.compile(r"\.(cpp|h|c)$")


def room_of(path):
    top = path.split("/", 1)[0]
    return top if top in ROOMS else None


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == "<", m.group(2)


def allowed(path, name):
    """Why `path` may not include the quoted header `name`, or None where it may."""
    room = room_of(path)
    if "/" not in name:
        return None  # a header beside it or on its own program's path (the tools' libraries)
    target = name.split("/", 1)[0]
    if target not in ROOMS:
        return None  # a test's or a third party's header
    if target == room:
        if room == "platform":
            own = MACHINES.match(path)
            other = MACHINES.match(name)
            if other and (not own or own.group(1) != other.group(1)):
                return "a machine's header, outside that machine"
        return None
    if name in PC_HEADERS and "pc" in ROOMS[room]:
        return None
    if target in ROOMS[room]:
        return None
    if target == "platform" and name in PC_HEADERS:
        return f"{room}/ includes nothing of the PC"
    if target == "platform":
        return "outside platform/, only " + " and ".join(sorted(PC_HEADERS)) + " may be included"
    return f"{room}/ stands below {target}/"


def level_fault(system, name):
    if system:
        return None if name in LEVEL_SYSTEM else "a level file (and what it includes) includes only C intrinsics headers"
    if LEVEL_SHARED.match(name):
        return None
    return "a level file (and what it includes) includes only the kernels' shared declarations"


def sources(root):
    for top in sorted(ROOMS):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for file in sorted(files):
                if SOURCE.search(file):
                    yield os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")


def circles(root, paths, graph):
    """Rooms' modules (a header and its .cpp, by name) that include each other round a circle."""
    stem = lambda p: re.sub(r"\.(cpp|h|c)$", "", p)
    edges = {}
    for path in paths:
        for name in graph[path]:
            if stem(name) != stem(path) and os.path.exists(os.path.join(root, name)):
                edges.setdefault(stem(path), set()).add(stem(name))
    found, state = [], {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                found.append(trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt])
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    return found


def check(root):
    faults = []
    paths = list(sources(root))
    graph = {}
    for path in paths:
        graph[path] = []
        for number, system, name in includes(root, path):
            if not system:
                graph[path].append(name)
            where = f"{path}:{number}: #include {'<' if system else chr(34)}{name}{'>' if system else chr(34)}"
            level = LEVEL_FILE.match(path) or LEVEL_SHARED.match(path)
            if level:
                why = level_fault(system, name)
                if why:
                    faults.append(f"{where}: {why}")
                    continue
            if not system:
                why = allowed(path, name)
                if why:
                    faults.append(f"{where}: {why}")
    for circle in circles(root, paths, graph):
        faults.append("include circle: " + " -> ".join(circle))
    return faults


# One made-up fault per rule, each in a tree that is otherwise sound.
SELF_TEST_CASES = [
    ("render includes a machine's header", "render/a.cpp", '#include "platform/pc.h"'),
    ("render includes the display", "render/a.cpp", '#include "display/vga_display.h"'),
    ("render includes the keyboard", "render/a.cpp", '#include "input/keyboard.h"'),
    ("the display includes the PC's devices", "display/a.cpp", '#include "platform/pc_hardware.h"'),
    ("the program includes a machine", "app/a.cpp", '#include "platform/headless/headless_machine.h"'),
    ("assets include the renderer", "assets/a.h", '#include "render/view.h"'),
    ("files include the assets", "files/a.cpp", '#include "assets/image.h"'),
    ("a tool includes the renderer", "tools/mapgen/a.cpp", '#include "render/view.h"'),
    ("a tool includes the program", "tools/import/a.cpp", '#include "app/lifecycle.h"'),
    ("a tool includes the PC", "tools/mapgen/a.cpp", '#include "platform/pc.h"'),
    ("one machine includes another", "platform/sdl/a.cpp", '#include "platform/headless/b.h"'),
    ("a machine includes the renderer", "platform/web/a.cpp", '#include "render/view.h"'),
    ("a level file includes a C++ library header", "render/x86/a_avx2.cpp", "#include <algorithm>"),
    ("a level file includes the table's API", "render/x86/a_avx2.cpp", '#include "render/kernels.h"'),
    ("an HD level file includes a stage header", "render/hd/x86/a_avx2.cpp", '#include "render/view.h"'),
    ("a shared declaration includes a C++ header", "render/level_kernels.h", "#include <vector>"),
    ("two modules include each other", "render/b.cpp", '#include "render/c.h"'),
]
SOUND_TREE = {
    "render/kernels.h": '#include "render/kernel_records.h"\n',
    "render/kernel_records.h": "#include <cstdint>\n#include \"render/limits.h\"\n",
    "render/level_kernels.h": '#include "render/kernel_records.h"\n',
    "render/limits.h": "#include <cstdint>\n",
    "render/c.cpp": '#include "render/b.h"\n',
    "render/b.h": "",
    "render/c.h": "",
    "render/x86/ray_avx2.cpp": '#include <immintrin.h>\n#include <cstring>\n#include "render/level_kernels.h"\n',
    "display/d.cpp": '#include "platform/pc.h"\n#include "render/view.h"\n',
    "input/k.cpp": '#include "platform/pc_keys.h"\n#include "display/vga_display.h"\n',
    "tools/mapgen/m.cpp": '#include "assets/pcx_writer.h"\n#include "files/safe_file.h"\n#include "noise.h"\n',
    "platform/sdl/s.cpp": '#include "platform/pc_hardware.h"\n#include "platform/sdl/s.h"\n',
}


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "a", encoding="utf-8") as f:
            f.write(text)


def self_test():
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, SOUND_TREE)
        if check(root):
            print("FAIL the sound tree: " + "; ".join(check(root)))
            failed += 1
    for name, path, line in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, SOUND_TREE)
            write_tree(root, {path: line + "\n"})
            faults = check(root)
            if not faults:
                print(f"FAIL {name}: {path} with {line} passed")
                failed += 1
    print(f"{len(SELF_TEST_CASES) + 1 - failed} of {len(SELF_TEST_CASES) + 1} layer cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print("usage: layers.py ROOT | --self-test", file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
