# shellcheck shell=bash
# run_ctest ARGS...: ctest --output-on-failure ARGS, one line per test. CTest's "Start" lines
# and the dots between a test's name and its result are left out; the output of a test that
# fails, and the summary, stay. The status is ctest's (callers run with pipefail).
# Sourced by test.sh and .ci/run.
run_ctest() {
    ctest --output-on-failure "$@" |
        sed -u -e '/^ \{4,\}Start \{1,\}[0-9]\{1,\}: /d' \
            -e '/^ *[0-9]\{1,\}\/[0-9]\{1,\} Test \{1,\}#[0-9]\{1,\}: /s/ \.\{2,\}/ /'
}
