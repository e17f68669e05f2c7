#!/bin/sh
# Makes docs/select-files-dialog.png for docs/REFERENCE.md: the open-file dialog of
# the Windows DLL under Wine, as selectFiles shows it for the filter list
# "obj,mtl;png" with two files typed in. Needs the windows build:
#   cmake --preset windows && cmake --build --preset windows
set -eu
cd "$(dirname "$0")/.."
build=build/windows
if [ ! -f "$build/bin/quarnel-host.exe" ]; then
    echo "dialog-screenshot: no windows build in $build; build it first" >&2
    exit 1
fi
mkdir -p docs
tests/dialog_end_to_end.sh "screenshot=docs/select-files-dialog.png" windows \
    "$build/bin/quarnel-host.exe"
echo "wrote docs/select-files-dialog.png"
