#!/usr/bin/env python3
"""Each program's --help and its manual page name the same options and the same exit statuses,
and --version prints the project's one version number.

    help_matches_man.py VERSION MAN_DIR PROGRAM...

The options of --help are those on its usage line (up to the first empty line) and those
that begin an indented line ("  -h, --help   this text"); the options of a manual page are
the tags of its OPTIONS section, and its SYNOPSIS names no other. Each set must equal the
other, so an option added to a program without its manual page (or the other way round)
fails here. Likewise the numbers in the paragraph of --help that starts with "Exit status"
and those in the manual page's EXIT STATUS section.
"""
import os
import re
import subprocess
import sys
import tempfile

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*")


def options_in(text):
    return set(OPTION.findall(text))


def help_options(text):
    found = set()
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.lower().startswith("usage:"):
            for usage in lines[i:]:
                if not usage.strip():
                    break
                found |= options_in(usage)
        elif re.match(r"\s+-", line):
            # The option column ends where two spaces separate it from its description.
            found |= options_in(re.split(r"\s{2,}", line.strip(), maxsplit=1)[0])
    return found


STATUS = re.compile(r"(?<![\w(.-])[0-9]{1,3}(?![\w).-])")


def help_statuses(text):
    """The exit statuses named in the paragraph that starts with "Exit status"."""
    found = set()
    inside = False
    for line in text.splitlines():
        if line.lower().startswith("exit status"):
            inside = True
        elif not line.strip():
            inside = False
        if inside:
            found |= set(STATUS.findall(line))
    return found


def man_statuses(source):
    """The exit statuses named in the EXIT STATUS section."""
    found = set()
    section = None
    for raw in source.splitlines():
        if raw.startswith(".SH"):
            section = raw[3:].strip().strip('"').upper()
        elif section == "EXIT STATUS" and not raw.startswith(".TP"):
            found |= set(STATUS.findall(re.sub(r"^\.\w+\s*", "", roff_text(raw))))
    return found


def roff_text(line):
    line = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", line)
    line = line.replace("\\-", "-").replace("\\&", "").replace("\\|", "")
    return line


def man_options(source):
    """The options in the tags of the OPTIONS section, and those in the SYNOPSIS."""
    found = set()
    synopsis = set()
    section = None
    tag_next = False
    for raw in source.splitlines():
        if raw.startswith(".SH"):
            section = raw[3:].strip().strip('"').upper()
            tag_next = False
            continue
        line = roff_text(raw)
        if section == "SYNOPSIS":
            synopsis |= options_in(line)
        elif section == "OPTIONS":
            if raw.startswith(".TP"):
                tag_next = True
            elif tag_next:
                found |= options_in(line)
                tag_next = False
            elif raw.startswith(".IP"):
                found |= options_in(line)
    return found, synopsis


def run(program, argument, cwd):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    try:
        done = subprocess.run([program, argument], cwd=cwd, env=env, capture_output=True,
                              text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return None, ""
    return done.returncode, done.stdout


def main():
    version, man_dir = sys.argv[1], sys.argv[2]
    programs = [os.path.abspath(p) for p in sys.argv[3:]]
    failures = []
    with tempfile.TemporaryDirectory() as empty:
        for program in programs:
            name = os.path.basename(program)
            status, text = run(program, "--help", empty)
            if status != 0 or not text.strip():
                failures.append(f"{name}: --help ended with status {status} and printed"
                                f" {len(text)} characters on standard output")
                continue
            page_name = os.path.join(man_dir, name + ".6")
            if not os.path.exists(page_name):
                failures.append(f"{name}: no manual page (packaging/man/{name}.6.in)")
                continue
            with open(page_name, encoding="utf-8") as page:
                source = page.read()
            in_man, in_synopsis = man_options(source)
            help_codes, man_codes = help_statuses(text), man_statuses(source)
            if not help_codes:
                failures.append(f"{name}: --help names no exit status")
            if help_codes != man_codes:
                failures.append(f"{name}: --help names the exit statuses"
                                f" {' '.join(sorted(help_codes))}, {name}.6 names"
                                f" {' '.join(sorted(man_codes))}")
            in_help = help_options(text)
            if not in_help:
                failures.append(f"{name}: --help names no option")
            for option in sorted(in_help - in_man):
                failures.append(f"{name}: {option} is in --help but not in {name}.6")
            for option in sorted(in_man - in_help):
                failures.append(f"{name}: {option} is in {name}.6 but not in --help")
            for option in sorted(in_synopsis - in_man):
                failures.append(f"{name}: {option} is in the SYNOPSIS of {name}.6 but not"
                                " in its OPTIONS")
            status, text = run(program, "--version", empty)
            first = text.splitlines()[0] if text.strip() else ""
            if status != 0 or first != f"{name} {version}":
                failures.append(f"{name}: --version printed {first!r} (status {status}),"
                                f" not {name + ' ' + version!r}")
            print(f"{name}: {' '.join(sorted(in_help))}; exit statuses"
                  f" {' '.join(sorted(help_codes))}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
