#!/usr/bin/env bash
# Every case of a table of tests has a name a reader can tell apart: not a bare index ("/0")
# and no value that GoogleTest can only print as raw bytes ("24-byte object <6F-71 ...>").
set -euo pipefail
bin="$(cd "$1" && pwd)"
failures=0

# Reads a --gtest_list_tests listing: suite lines ("table/suite.") and indented case lines
# ("  test/case  # GetParam() = value"); names each case line that fails.
check_listing() {
    local program="$1" line name
    while IFS= read -r line; do
        [[ "$line" == "  "* ]] || continue
        name="${line#  }"
        name="${name%%  #*}"
        if [[ "$name" == */* ]] && [[ "${name##*/}" =~ ^[0-9]+$ ]]; then
            echo "FAIL: $program: a case named by its index only: [$line]"
            failures=$((failures + 1))
        fi
        if [[ "$line" == *"-byte object <"* ]]; then
            echo "FAIL: $program: a case whose value shows as raw bytes: [$line]"
            failures=$((failures + 1))
        fi
    done
}

# The check itself, on a listing with one case of each fault.
check_listing "the check's own sample" > sample.txt <<'LIST'
table/good.
  reads/plain_name  # GetParam() = plain name
table/bad.
  reads/3
  reads/named  # GetParam() = 24-byte object <6F-71 00-00>
LIST
if [ "$(grep -c FAIL sample.txt)" -ne 2 ]; then
    echo "FAIL: the check does not catch both faults in its sample: $(cat sample.txt)"
    exit 1
fi
rm -f sample.txt
failures=0

for program in flyover-tests flyover-no-allocation-test; do
    [ -x "$bin/$program" ] || continue
    check_listing "$program" < <("$bin/$program" --gtest_list_tests)
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
