#!/usr/bin/env python3
# The floors of the house, checked on the sources. rooms.txt (at the root) says what each
# top-level folder may include; every include of every source file of the tree is resolved to the
# file the compiler would take, whatever its spelling (quotes or angle brackets, "..", "./", a
# symbolic link, a comment before the directive, a continued line, a macro that the tree defines
# in a source or a CMake file), and held to those lines:
#
#  - a room includes only its own files and those of the rooms it stands on; a source file in a
#    folder without a line in rooms.txt fails until the folder is given one;
#  - a machine (platform/NAME/) only its own files and the PC's common ones, and nothing outside
#    it includes a machine's files;
#  - a level file of the renderer only its intrinsics headers and the kernels' shared declarations;
#  - no two modules (a header and its .cpp, by name) include each other round a circle, and the
#    floors of rooms.txt stand on each other in no circle;
#  - the rooms' links are written once: CMake makes them from rooms.txt (flyover_room), so no
#    CMake file gives a room library links of its own, and every room library is a flyover_room.
#
#   layers.py ROOT          checks the tree at ROOT, one line per fault, exit 1 if any
#   layers.py --self-test   checks a small made-up tree, sound, then with each fault in turn
import os
import re
import sys
import tempfile

ROOMS_FILE = "rooms.txt"
PC_HEADERS = {"platform/pc.h", "platform/pc_keys.h"}
MACHINE = re.compile(r"^platform/([^/]+)/")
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
SOURCE = re.compile(r"\.(c|cc|cpp|cxx|c\+\+|h|hh|hpp|hxx|h\+\+|inc|ipp|tpp|inl)$", re.I)
# A directive after the comments are gone: "#" or its digraph "%:", then include (or GCC's
# include_next and import), then the name or a macro that names it.
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include_next|include|import)\b\s*(.*)$")
NAMED = re.compile(r'^([<"])([^>"]+)[>"]')
SKIPPED_FOLDERS = {".git", "node_modules", "__pycache__"}


# --- rooms.txt -------------------------------------------------------------------------------

def read_rooms(root, faults):
    """{room: (library or None, [floors])} from ROOT/rooms.txt; faults of the file go to faults."""
    rooms = {}
    path = os.path.join(root, ROOMS_FILE)
    if not os.path.isfile(path):
        faults.append(f"{ROOMS_FILE}: missing (the floors of every top-level folder)")
        return rooms
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 2 or fields[0] in rooms:
                faults.append(f"{ROOMS_FILE}:{number}: a room, its library and its floors, once each")
                continue
            rooms[fields[0]] = (None if fields[1] == "-" else fields[1], fields[2:])
    for room, (_, floors) in rooms.items():
        for floor in floors:
            if floor not in rooms and floor not in ("pc", "*"):
                faults.append(f"{ROOMS_FILE}: {room} stands on {floor}, which is no room")
    # The floors themselves in no circle.
    for circle in find_circles({r: {f for f in fl if f in rooms} for r, (_, fl) in rooms.items()}):
        faults.append(f"{ROOMS_FILE}: floors in a circle: " + " -> ".join(circle))
    return rooms


# --- the tree --------------------------------------------------------------------------------

def is_build_tree(folder):
    return os.path.exists(os.path.join(folder, "CMakeCache.txt"))


def walk(root):
    """Every file of the tree (relative, '/'), build trees and version control left out."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS
                         and not is_build_tree(os.path.join(folder, d)))
        for file in sorted(files):
            yield os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")


def top_of(path):
    return path.split("/", 1)[0] if "/" in path else ""


def without_comments(text):
    """The text with continued lines joined and comments made spaces, as the preprocessor sees
    it (line numbers kept: a joined or commented-out line break stays a line break)."""
    text = text.replace("\\\r\n", "\\\n")
    out, i, n = [], 0, len(text)
    pending = 0  # line breaks swallowed by a continuation or a comment, given back at the next
    while i < n:
        c = text[i]
        if c == "\\" and i + 1 < n and text[i + 1] == "\n":
            pending += 1
            i += 2
        elif c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    pending += 1
                    i += 1
                i += 1
        elif c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            pending += text.count("\n", i, end)
            out.append(" ")
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif c == "\n":
            out.append("\n" * (1 + pending))
            pending = 0
            i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def includes(root, path):
    """(line, '<' or '"' or None for a macro, name as written) for each include of the file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = without_comments(f.read())
    for number, line in enumerate(text.split("\n"), 1):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        named = NAMED.match(m.group(2).strip())
        if named:
            yield number, named.group(1), named.group(2).strip()
        else:
            yield number, None, m.group(2).strip()


def included(root, path, macros):
    """The includes of the file, an include through a macro followed to what the tree defines it
    as: each definition's header in turn. A macro the tree does not define is a library's own
    (FreeType's FT_FREETYPE_H): it names no file of the tree. One that the tree defines as
    anything but a header name is reported (kind None)."""
    for number, kind, name in includes(root, path):
        if kind is not None:
            yield number, kind, name
            continue
        macro = name.split("(", 1)[0].strip()
        if macro not in macros:
            continue
        for value in macros[macro]:
            named = NAMED.match(value.strip())
            if named:
                yield number, named.group(1), named.group(2).strip()
            else:
                yield number, None, name


def cmake_files(tree):
    return [p for p in tree if p.rsplit("/", 1)[-1] == "CMakeLists.txt" or p.endswith(".cmake")]


def include_folders(root, tree):
    """The folders that CMake puts on include paths (target_include_directories), root-relative."""
    found = set()
    for path in cmake_files(tree):
        here = os.path.dirname(path)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for args in re.findall(r"target_include_directories\s*\(([^)]*)\)", text):
            for word in args.split():
                for variable, base in (("${CMAKE_CURRENT_SOURCE_DIR}", here), ("${CMAKE_SOURCE_DIR}", "")):
                    if word.startswith(variable):
                        rest = word[len(variable):].lstrip("/")
                        folder = os.path.normpath(os.path.join(base, rest)).replace(os.sep, "/")
                        if folder != "." and not folder.startswith(".."):
                            found.add(folder)
    return sorted(found)


DEFINE = re.compile(r'^\s*(?:#|%:)\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(.*?)\s*$')
CMAKE_DEFINE = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]*)=(\\?"[^"\\]*\\?"|<[^>]*>)')


def macro_definitions(root, tree):
    """{NAME: [value, ...]} of every macro the tree defines, in its sources (#define) and in its
    CMake files (NAME=value in compile definitions), so that `#include NAME` can be followed."""
    found = {}
    for path in tree:
        if SOURCE.search(path):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for line in without_comments(f.read()).split("\n"):
                    m = DEFINE.match(line)
                    if m:
                        found.setdefault(m.group(1), []).append(m.group(2))
    for path in cmake_files(tree):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for m in CMAKE_DEFINE.finditer(f.read()):
                found.setdefault(m.group(1), []).append(m.group(2).replace('\\"', '"'))
    return found


class Resolver:
    def __init__(self, root, tree, rooms):
        self.root = os.path.realpath(root)
        self.folders = include_folders(root, tree)
        self.tops = set(rooms) | {top_of(p) for p in tree if top_of(p)}

    def inside(self, full):
        """The tree's own name for an existing file (links followed), or None outside the tree."""
        real = os.path.relpath(os.path.realpath(full), self.root).replace(os.sep, "/")
        return None if real == ".." or real.startswith("../") else real

    def resolve(self, path, kind, name):
        """The tree file that `#include <name>` or `"name"` in `path` brings in; None for a
        header from outside the tree (the system's, a library's)."""
        here = os.path.dirname(path)
        searched = ([here] if kind == '"' else []) + [""] + self.folders
        for folder in searched:
            full = os.path.join(self.root, folder, name)
            if os.path.isfile(full):
                return self.inside(full)
        # Not there (a file removed, a fixture's name): by how it is spelled, from the root where
        # it starts with a folder of the tree, else from the including file's folder.
        for base in ([""] + ([here] if kind == '"' else [])):
            guess = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
            if guess.startswith("../") or guess == ".." or os.path.isabs(guess):
                continue
            if base or top_of(guess) in self.tops:
                return guess
        return None


# --- the rules -------------------------------------------------------------------------------

def floor_fault(rooms, path, target):
    """Why `path` may not include the tree file `target`, or None where it may."""
    room, goal = top_of(path), top_of(target)
    floors = rooms[room][1]
    if "*" in floors:
        return None
    own, other = MACHINE.match(path), MACHINE.match(target)
    if other and (not own or own.group(1) != other.group(1)):
        return f"a machine's file ({other.group(1)}), outside that machine"
    if goal == room:
        return None
    if target in PC_HEADERS:
        return None if "pc" in floors else f"{room}/ includes nothing of the PC"
    if goal == "platform":
        return "outside platform/, only " + " and ".join(sorted(PC_HEADERS)) + " may be included"
    if goal not in rooms:
        return f"{target} lies outside every room"
    if goal in floors:
        return None
    return f"{room}/ does not stand on {goal}/"


def level_fault(target, name):
    if target is None:
        return None if name in LEVEL_SYSTEM else "a level file (and what it includes) includes only C intrinsics headers"
    if LEVEL_SHARED.match(target):
        return None
    return "a level file (and what it includes) includes only the kernels' shared declarations"


def find_circles(edges):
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


def stem(path):
    return SOURCE.sub("", path)


def cmake_faults(root, tree, rooms):
    """The rooms' links written once: from rooms.txt only, and every room library built by
    flyover_room, which makes them."""
    faults, built = [], set()
    libraries = {lib: room for room, (lib, _) in rooms.items() if lib}
    for path in cmake_files(tree):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for args in re.findall(r"\bflyover_room\s*\(([^)]*)\)", text):
            words = args.split()
            if words and words[0] != "name":  # the function's own definition
                built.add(words[0])
                if "LINKS" in words:
                    faults.append(f"{path}: flyover_room({words[0]}) is given LINKS: a room's links come from {ROOMS_FILE}")
        # A room may link a host library (libpng), never another of ours.
        for args in re.findall(r"\btarget_link_libraries\s*\(([^)]*)\)", text):
            words = args.split()
            if words and words[0] in libraries and any(w.startswith("flyover_") for w in words[1:]):
                faults.append(f"{path}: links of {words[0]} written here: a room's links come from {ROOMS_FILE}")
    for library, room in sorted(libraries.items()):
        if library not in built:
            faults.append(f"{ROOMS_FILE}: {room}'s library {library} is built by no flyover_room")
    return faults


def check(root):
    faults = []
    rooms = read_rooms(root, faults)
    tree = list(walk(root))
    resolver = Resolver(root, tree, rooms)
    macros = macro_definitions(root, tree)
    unknown = set()
    edges = {}
    for path in tree:
        if not SOURCE.search(path):
            continue
        room = top_of(path)
        if room not in rooms:
            key = room or path
            if key not in unknown:
                unknown.add(key)
                where = f"{room}/" if room else path
                faults.append(f"{where}: C or C++ sources in a folder without a floor: give it a line in {ROOMS_FILE}")
            continue
        anything = "*" in rooms[room][1]
        level = LEVEL_FILE.match(path) or LEVEL_SHARED.match(path)
        for number, kind, name in included(root, path, macros):
            if kind is None:
                if not anything:
                    faults.append(f"{path}:{number}: #include {name}: an include through a macro of the tree "
                                  "that names no header the check can follow; name the file")
                continue
            where = f"{path}:{number}: #include {kind}{name}{'>' if kind == '<' else chr(34)}"
            target = resolver.resolve(path, kind, name)
            if target is not None and stem(target) != stem(path) and os.path.isfile(os.path.join(root, target)):
                edges.setdefault(stem(path), set()).add(stem(target))
            why = level_fault(target, name) if level else None
            if why is None and target is not None:
                why = floor_fault(rooms, path, target)
            if why:
                faults.append(f"{where}: {why}")
    for circle in find_circles(edges):
        faults.append("include circle: " + " -> ".join(circle))
    faults.extend(cmake_faults(root, tree, rooms))
    return faults


# --- the self-test ---------------------------------------------------------------------------

class Link:
    """A symbolic link in a made-up tree."""

    def __init__(self, target):
        self.target = target


SOUND_ROOMS = """\
# room  library  floors
files     flyover_files
assets    flyover_assets      files
render    flyover_render      assets
display   flyover_display     render assets pc
input     flyover_input       display render assets pc
app       flyover_app         input display render assets files pc
platform  flyover_pc_devices  files
tools     flyover_landscape   assets files
tests     -                   *
"""
SOUND_CMAKE = """\
function(flyover_room name)
  target_link_libraries(${name} PUBLIC ${links})
endfunction()
flyover_room(flyover_files SOURCES files/*.cpp)
flyover_room(flyover_assets SOURCES assets/*.cpp)
flyover_room(flyover_render SOURCES render/*.cpp)
flyover_room(flyover_display SOURCES display/*.cpp)
flyover_room(flyover_input SOURCES input/*.cpp)
flyover_room(flyover_app SOURCES app/*.cpp)
flyover_room(flyover_pc_devices SOURCES platform/*.cpp)
add_library(flyover_machine_sdl STATIC platform/sdl/s.cpp)
target_link_libraries(flyover_machine_sdl PUBLIC flyover_pc_devices)
"""
SOUND_TREE = {
    "rooms.txt": SOUND_ROOMS,
    "CMakeLists.txt": SOUND_CMAKE,
    "tools/CMakeLists.txt": "flyover_room(flyover_landscape SOURCES landscape/*.cpp)\n"
                            "target_include_directories(flyover_landscape PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/landscape)\n",
    "files/safe_file.h": "",
    "assets/image.h": "",
    "assets/pcx_writer.h": '#include "image.h"\n',
    "render/view.h": "#include <assets/image.h>\n",
    "render/kernels.h": '#include "render/kernel_records.h"\n',
    "render/kernel_records.h": "#include <cstdint>\n#include \"render/limits.h\"\n",
    "render/level_kernels.h": '#include "kernel_records.h"\n',
    "render/limits.h": "#include <cstdint>\n",
    "render/c.cpp": '#include "render/b.h"\n',
    "render/b.h": "",
    "render/c.h": "",
    "render/x86/ray_avx2.cpp": '#include <immintrin.h>\n#include <cstring>\n#include "../level_kernels.h"\n'
                               "#include <render/kernel_records.h>\n",
    "display/vga_display.h": '#include "./../render/view.h"\n',
    "display/d.cpp": "#include <platform/pc.h>\n#include <render/view.h>\n# include \"vga_display.h\"\n",
    "input/keyboard.h": "",
    "input/k.cpp": '#include "platform/pc_keys.h"\n#include "../display/vga_display.h"\n#include "keyboard.h"\n',
    "app/lifecycle.h": "",
    "platform/pc.h": "",
    "platform/pc_keys.h": "",
    "platform/pc_hardware.h": '#include "files/safe_file.h"\n',
    "platform/devices.cpp": '#include "pc_hardware.h"\n',
    "platform/sdl/s.h": "",
    "platform/sdl/s.cpp": '#include "platform/pc_hardware.h"\n#include "s.h"\n#include <SDL.h>\n',
    "platform/headless/b.h": "#include <platform/pc.h>\n",
    "tools/landscape/landscape_files.h": "",
    "tools/landscape/noise.h": "",
    "tools/mapgen/m.cpp": '#include "assets/pcx_writer.h"\n#include "files/safe_file.h"\n#include "noise.h"\n'
                          "#include <landscape_files.h>\n",
    "tests/t.cpp": '#include "platform/headless/b.h"\n#include "../render/x86/ray_avx2.cpp"\n',
    # A build tree and a folder of no sources are not rooms.
    "build/CMakeCache.txt": "",
    "build/CMakeFiles/id/CMakeCCompilerId.c": '#include "render/view.h"\n',
    "docs/rooms.md": "# the floors\n",
    # A library's own macro names no file of the tree.
    "tools/mapgen/font.cpp": "#include <ft2build.h>\n#include FT_FREETYPE_H\n",
}

# One made-up fault per case, each added to the sound tree: (what, {path: text appended}).
SELF_TEST_CASES = [
    # The floors, in every spelling of an include.
    ("render includes the PC", {"render/a.cpp": '#include "platform/pc.h"'}),
    ("render includes the display", {"render/a.cpp": '#include "display/vga_display.h"'}),
    ("render includes the display in angle brackets", {"render/a.cpp": "#include <display/vga_display.h>"}),
    ("render reaches the keyboard by ..", {"render/a.cpp": '#include "../input/keyboard.h"'}),
    ("an HD file reaches the display by ./ and ..", {"render/hd/a.cpp": '#include "./../../display/vga_display.h"'}),
    ("render reaches the display by its own name", {"render/a.cpp": '#include "render/../display/vga_display.h"'}),
    ("render reaches a tool's header by the tool's include path", {"render/a.cpp": '#include "landscape_files.h"'}),
    ("render includes the display through a link", {"render/alias.h": Link("../display/vga_display.h"),
                                                    "render/a.cpp": '#include "alias.h"'}),
    ("the display includes the PC's devices", {"display/a.cpp": '#include "platform/pc_hardware.h"'}),
    ("the display reaches the PC's devices by ..", {"display/a.cpp": '#include "../platform/pc_hardware.h"'}),
    ("the program includes a machine", {"app/a.cpp": '#include "platform/headless/b.h"'}),
    ("the program includes a machine in angle brackets", {"app/a.cpp": "#include <platform/headless/b.h>"}),
    ("assets include the renderer", {"assets/a.h": '#include "render/view.h"'}),
    ("files include the assets", {"files/a.cpp": '#include "assets/image.h"'}),
    ("files reach the assets by ..", {"files/a.cpp": "#include <files/../assets/image.h>"}),
    ("a tool includes the renderer", {"tools/mapgen/a.cpp": '#include "render/view.h"'}),
    ("a tool reaches the renderer by ../..", {"tools/mapgen/a.cpp": '#include "../../render/view.h"'}),
    ("a tool includes the program", {"tools/import/a.cpp": '#include "app/lifecycle.h"'}),
    ("a tool includes the PC", {"tools/mapgen/a.cpp": '#include "platform/pc.h"'}),
    ("a room includes a test's file", {"render/a.cpp": '#include "tests/t.cpp"'}),
    # The directive's own spellings.
    ("an include after a comment", {"render/a.cpp": '/* first */ #include "display/vga_display.h"'}),
    ("an include spaced out", {"render/a.cpp": '  #   include   "display/vga_display.h"'}),
    ("an include on a continued line", {"render/a.cpp": '#include \\\n  "display/vga_display.h"'}),
    ("an include by its digraph", {"render/a.cpp": '%:include "display/vga_display.h"'}),
    ("an include_next", {"render/a.cpp": "#include_next <display/vga_display.h>"}),
    ("an include through a macro", {"render/a.cpp": '#define SEEN "display/vga_display.h"\n#include SEEN'}),
    ("an include through a macro of another file", {"render/m.h": "#define SEEN <display/vga_display.h>",
                                                    "render/a.cpp": '#include "m.h"\n#include SEEN'}),
    ("an include through a macro CMake defines",
     {"CMakeLists.txt": 'target_compile_definitions(flyover_render PRIVATE SEEN=\\"display/vga_display.h\\")',
      "render/a.cpp": "#include SEEN"}),
    ("an include through a macro the check cannot follow",
     {"render/a.cpp": '#define PART(x) #x\n#define SEEN PART(display/vga_display.h)\n#include SEEN'}),
    # Machine to machine, in any spelling.
    ("one machine includes another", {"platform/sdl/a.cpp": '#include "platform/headless/b.h"'}),
    ("one machine includes another in angle brackets", {"platform/sdl/a.cpp": "#include <platform/headless/b.h>"}),
    ("one machine reaches another by ..", {"platform/sdl/a.cpp": '#include "../headless/b.h"'}),
    ("the devices include a machine", {"platform/a.cpp": '#include "sdl/s.h"'}),
    ("a machine includes the renderer", {"platform/web/a.cpp": '#include "render/view.h"'}),
    # Every folder.
    ("sources in a folder without a floor", {"extra/x.cpp": "int x;"}),
    ("a source file at the root", {"x.cpp": "int x;"}),
    ("a room includes a folder without a floor", {"render/a.cpp": '#include "docs/rooms.md"'}),
    # The level files.
    ("a level file includes a C++ library header", {"render/x86/a_avx2.cpp": "#include <algorithm>"}),
    ("a level file includes the table's API", {"render/x86/a_avx2.cpp": '#include "render/kernels.h"'}),
    ("a level file includes the table's API in angle brackets", {"render/x86/a_avx2.cpp": "#include <render/kernels.h>"}),
    ("a level file reaches the table's API by ..", {"render/x86/a_avx2.cpp": '#include "../kernels.h"'}),
    ("an HD level file includes a stage header", {"render/hd/x86/a_avx2.cpp": '#include "render/view.h"'}),
    ("a shared declaration includes a C++ header", {"render/level_kernels.h": "#include <vector>"}),
    # Circles, whatever the spelling.
    ("two modules include each other", {"render/b.cpp": '#include "render/c.h"'}),
    ("two modules include each other by bare names", {"render/b.cpp": '#include "c.h"'}),
    ("two modules include each other in angle brackets", {"render/b.cpp": "#include <render/c.h>"}),
    ("two modules include each other by ..", {"render/b.cpp": '#include "../render/c.h"'}),
    ("two tool modules include each other by bare names",
     {"tools/landscape/landscape_files.cpp": '#include "noise.h"', "tools/landscape/noise.cpp": '#include "landscape_files.h"'}),
    # The floors written once.
    ("a room library that no flyover_room builds", {"rooms.txt": "bench     flyover_bench       *"}),
    ("floors in a circle", {"rooms.txt": "bench     -   bench2\nbench2    -   bench"}),
    ("a floor that is no room", {"rooms.txt": "bench     -   nowhere"}),
    ("a room's links written in CMake", {"CMakeLists.txt": "target_link_libraries(flyover_render PUBLIC flyover_display)"}),
    ("a room given LINKS", {"tools/CMakeLists.txt": "flyover_room(flyover_render SOURCES x LINKS flyover_display)"}),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(text, Link):
            os.symlink(text.target, full)
            continue
        with open(full, "a", encoding="utf-8") as f:
            f.write(text + ("" if text.endswith("\n") or not text else "\n"))


def self_test():
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, SOUND_TREE)
        faults = check(root)
        if faults:
            print("FAIL the sound tree: " + "; ".join(faults))
            failed += 1
    for name, files in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, SOUND_TREE)
            write_tree(root, files)
            if not check(root):
                print(f"FAIL {name}: {files} passed")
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
