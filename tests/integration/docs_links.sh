#!/usr/bin/env bash
# The README and the pages of docs/ link one another, their sections and their pictures by
# relative paths: every such link must name a file of the tree, and every "#section" a heading
# of the page it points to (as GitHub makes its anchors), so that moving a section or a picture
# without its links fails here. Links to other sites are not followed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
pages = ["README.md"] + sorted("docs/" + name for name in os.listdir(os.path.join(root, "docs"))
                                if name.endswith(".md"))


def anchors(text):
    found = set()
    for heading in re.findall(r"^#+ (.*)$", text, re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-"))
    return found


def prose(text):
    # Links inside fenced blocks and code spans are not links.
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    return re.sub(r"`[^`\n]*`", "", text)


failures = 0
for page in pages:
    with open(os.path.join(root, page), encoding="utf-8") as f:
        text = f.read()
    for link in re.findall(r"\]\(([^)\s]+)\)", prose(text)):
        if re.match(r"^[a-z]+:", link):
            continue
        path, _, anchor = link.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(os.path.join(root, target)):
            print(f"FAIL: {page} links {link}: there is no {target}")
            failures += 1
        elif anchor and target.endswith(".md"):
            with open(os.path.join(root, target), encoding="utf-8") as f:
                if anchor not in anchors(f.read()):
                    print(f"FAIL: {page} links {link}: {target} has no section \"{anchor}\"")
                    failures += 1
if failures:
    sys.exit(1)
print(f"PASS ({len(pages)} pages)")
PY
