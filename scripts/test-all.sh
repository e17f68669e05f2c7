#!/bin/sh
# The whole check, from a fresh Debian machine: installs what is needed,
# makes the four builds (the Linux module, the sanitizer build, the Windows
# DLL and the fuzz target) and runs every test of each (the Windows ones
# under Wine), ending with each run's summary. Exits 1 when any test fails.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
PRESETS="native sanitize windows fuzz"
LOGS=build/test-logs
rm -rf "$LOGS"
mkdir -p "$LOGS"

for preset in $PRESETS; do
    echo "== configure and build: $preset"
    cmake --preset "$preset" >"$LOGS/configure-$preset.log" 2>&1 ||
        { cat "$LOGS/configure-$preset.log"; exit 1; }
    cmake --build --preset "$preset" -j "$JOBS" >"$LOGS/build-$preset.log" 2>&1 ||
        { tail -n 60 "$LOGS/build-$preset.log"; exit 1; }
done

status=0
for preset in $PRESETS; do
    echo "== test: $preset"
    # Under Wine a test program has been seen, once in many hundred runs, to
    # fail without printing anything, not even the name of its test: Wine's
    # start-up, not the test. A Windows test that fails gets a second run and
    # counts as failed only when that fails too; the log keeps both runs.
    repeat=
    [ "$preset" = windows ] && repeat="--repeat until-pass:2"
    # The pipe would hide ctest's exit status, so it is kept in a file.
    {
        ctest_status=0
        # shellcheck disable=SC2086 # $repeat is empty or two words
        ctest --preset "$preset" -j "$JOBS" --timeout 600 $repeat 2>&1 || ctest_status=$?
        echo "$ctest_status" >"$LOGS/status-$preset"
    } | tee "$LOGS/test-$preset.log"
    [ "$(cat "$LOGS/status-$preset")" -eq 0 ] || status=1
done
# Leave no Wine server behind.
build/windows/wine-run.sh --stop >/dev/null 2>&1 || true

echo
echo "== summary of $(echo $PRESETS | wc -w) builds"
for preset in $PRESETS; do
    [ -f "$LOGS/test-$preset.log" ] || continue
    printf '%-9s %s\n' "$preset:" "$(grep -E 'tests passed|tests failed' "$LOGS/test-$preset.log" | tail -n 1)"
done
exit $status
