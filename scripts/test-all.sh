#!/bin/sh
# The whole check, from a fresh Debian machine: installs what is needed,
# makes the five builds (the Linux module, the sanitizer build,
# quarnel-unpack's parts with ThreadSanitizer, the Windows DLL and the fuzz
# target) and runs every test of each (the Windows ones under Wine), checks
# the sources' format and their includes against docs/ARCHITECTURE.md's
# rules (scripts/check-includes.py), and ends with each run's summary and
# the tests that passed only on a second run. Exits 1 when any test
# fails, a source is not formatted or an include breaks the rules.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
PRESETS="native sanitize threads windows fuzz"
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
echo "== format"
format_status=0
scripts/check-format.sh >"$LOGS/format.log" 2>&1 || format_status=$?
[ "$format_status" -eq 0 ] || status=1
cat "$LOGS/format.log"

echo "== include rules"
includes_status=0
python3 scripts/check-includes.py >"$LOGS/includes.log" 2>&1 || includes_status=$?
[ "$includes_status" -eq 0 ] || status=1
cat "$LOGS/includes.log"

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
case $format_status in
    0) format_summary="every source formatted" ;;
    1) format_summary="$(grep -c '^not formatted' "$LOGS/format.log") files not formatted" ;;
    *) format_summary="not checked: $(cat "$LOGS/format.log")" ;;
esac
printf '%-9s %s\n' "format:" "$format_summary"
printf '%-9s %s\n' "includes:" "$(tail -n 1 "$LOGS/includes.log")"
# A test that failed and then passed on its second run is counted as passed
# above; its name is shown here, so that a test that is flaky is seen.
flaky=$(awk '/Test +#[0-9]+: / {
        name = $0
        sub(/.*Test +#[0-9]+: /, "", name)
        sub(/ \.+.*/, "", name)
        if ($0 ~ / Passed /) passed[name] = 1
        else if ($0 ~ /\*\*\*(Failed|Timeout|Exception)/) failed[name] = 1
    }
    END { for (name in failed) if (name in passed) print name }' "$LOGS/test-windows.log" \
    2>/dev/null | sort)
if [ -n "$flaky" ]; then
    echo
    echo "== passed only on their second run (windows):"
    echo "$flaky" | sed 's/^/  /'
fi
exit $status
