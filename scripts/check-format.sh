#!/bin/sh
# Checks that every C and C++ source of the project is as clang-format
# leaves it under .clang-format (100 columns among the rest), and names each
# file that is not. Exits 1 when any is not; with --fix, formats those files
# in place instead.
#   scripts/check-format.sh [--fix]
# The formatter is Debian 12's clang-format-14: another version breaks some
# lines differently, so the check would pass or fail by the machine.
set -eu
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$FORMAT" >/dev/null ||
    { echo "check-format: $FORMAT not found (scripts/install-deps.sh installs it)" >&2; exit 2; }
fix=
[ "${1:-}" = --fix ] && fix=1

# The project's own sources: everything but build trees and Git's files.
failed=0
for file in $(find . \( -name build -o -name .git \) -prune -o -type f \
                  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sort); do
    "$FORMAT" --dry-run --Werror "$file" >/dev/null 2>&1 && continue
    if [ -n "$fix" ]; then
        "$FORMAT" -i "$file"
        echo "formatted ${file#./}"
    else
        echo "not formatted: ${file#./} ($FORMAT --dry-run ${file#./} shows where)"
        failed=1
    fi
done
exit $failed
