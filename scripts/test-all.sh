#!/bin/sh
# The whole check, from a fresh Debian machine: installs what is needed,
# builds the Linux module, the sanitizer build and the Windows DLL, and runs
# every test (the Windows ones under Wine), ending with each run's summary.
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
    ctest --preset "$preset" -j "$JOBS" --timeout 600 2>&1 | tee "$LOGS/test-$preset.log" || true
    grep -q "100% tests passed" "$LOGS/test-$preset.log" || status=1
done
# Leave no Wine server behind.
WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k >/dev/null 2>&1 || true

echo
echo "== summary"
for preset in $PRESETS; do
    [ -f "$LOGS/test-$preset.log" ] || continue
    printf '%-9s %s\n' "$preset:" "$(grep -E 'tests passed|tests failed' "$LOGS/test-$preset.log" | tail -n 1)"
done
exit $status
