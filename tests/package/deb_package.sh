#!/usr/bin/env bash
# The Debian package that `cpack` makes: it holds exactly what the install rules promise under
# /usr (the licence's text left to /usr/share/common-licenses), its fields are filled in, its
# Depends come from the programs' shared libraries, its changelog is for this version, and
# lintian finds no error and no warning.
#   deb_package.sh BUILD_DIR VERSION PROGRAM...
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/promised.sh"
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed (packages dpkg-dev, lintian)"; exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.txt" ||
    { cat "$work/cpack.txt"; fail "cpack failed"; }
deb="$work/flyover_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb") ($(ls "$work"))"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort > "$work/packed.txt"
promised_files "$@" | grep -vx 'share/doc/flyover/LICENSE' | sed 's#^#usr/#' > "$work/promised.txt"
diff -u "$work/promised.txt" "$work/packed.txt" || fail "the package does not hold the promised files"
echo "ok: $(wc -l < "$work/packed.txt") files, as promised"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = flyover ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long Description"
depends="$(field Depends)"
for library in libc6 libstdc++6 libpng16-16; do
    [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
if printf '%s\n' "$@" | grep -qx flyover; then
    [[ "$depends" == *"libsdl2-2.0-0 "* ]] || fail "Depends lacks libsdl2-2.0-0: $depends"
fi
echo "ok: Depends: $depends"

dpkg-deb -x "$deb" "$work/root"
changelog_version="$(zcat "$work/root/usr/share/doc/flyover/changelog.gz" | sed -n '1s/^flyover (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's latest entry is for \"$changelog_version\", not $version (packaging/debian/changelog)"
grep -q '^License: GPL-3+' "$work/root/usr/share/doc/flyover/copyright" || fail "copyright names no licence"
# The unpacked programs run from where the package put them.
[ "$("$work/root/usr/bin/flyover-mapgen" --version)" = "flyover-mapgen $version" ] ||
    fail "the packed flyover-mapgen does not run"

# Left at "info" level: the programs are stripped by CPack's plain strip (a .comment section
# stays), and built without _FORTIFY_SOURCE and -z now (the project's default flags).
lintian --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" || true
if grep -E '^[EW]: ' "$work/lintian.txt" > /dev/null; then
    fail "lintian reports errors or warnings"
fi
echo "ok: lintian reports no error and no warning"
