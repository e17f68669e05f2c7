#!/bin/bash
# Opens the platform's real open-file dialog through quarnel-host on a virtual
# X display of its own, drives it with xdotool and checks what selectFiles and
# getFile answer.
#
#   dialog_end_to_end.sh confirm|cancel|screenshot=PNG posix|windows HOST
#
# confirm     picks two of three files (one filtered out) and confirms: the
#             result must be 2 and getFile must read back exactly those paths.
# cancel      presses Escape: the result must be 0 and the list empty.
# screenshot  shows the dialog with the two files typed in, saves it as PNG
#             and cancels.
# owner       (windows) runs HOST, a program that opens the dialog from
#             windows of its own and checks whom it belongs to.
# posix drives the Linux chooser (zenity), windows the COM dialog of the DLL
# under Wine.
#
# Wine runs through the build's wine-run.sh, in a prefix of its own,
# $QUARNEL_DIALOG_WINEPREFIX or "wineprefix-dialog" in the build folder,
# ended with everything in it after each run: Wine shows all
# windows of a prefix through one desktop process, and one started by a test
# without a display would keep the dialog from showing on this one.
#
# Exits 0 on success, 1 on a failure, 77 (skipped) when no display can be
# started. Every wait is bounded, so it never hangs.
set -u

mode=${1:?mode}
platform=${2:?platform}
host=${3:?host program}
# The screenshot's path, made absolute before the run changes folder.
png=""
case "$mode" in
screenshot=*) png=$(realpath -m "${mode#screenshot=}") ;;
esac

fail() {
    echo "FAIL: $*"
    for f in "$work"/host.out "$work"/host.err; do
        [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
    done
    exit 1
}

start_folder=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-dialog.XXXXXX")
xvfb_pid=""
host_pid=""
wine_started=""
cleanup() {
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "$wine_started" ] && "$wine_run" --stop </dev/null >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/install-deps.sh)"
if [ "$platform" = posix ]; then
    command -v zenity >/dev/null || fail "zenity is not installed (scripts/install-deps.sh)"
else
    command -v wine >/dev/null || fail "wine is not installed (scripts/install-deps.sh)"
fi

# A display of its own: Xvfb picks a free number and writes it to fd 3 once
# it accepts connections.
if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed, so no display can be started"
    exit 77
fi
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "SKIP: no display could be started:"
    cat "$work/xvfb.log"
    exit 77
fi
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

# Three files; the filter list's first group (obj and mtl) hides the third.
folder="$work/chosen files"
mkdir -p "$folder"
touch "$folder/alpha.obj" "$folder/beta.mtl" "$folder/gamma.png"
if [ "$platform" = windows ]; then
    # Wine's drive Z: is the Unix root.
    shown_folder="Z:${folder//\//\\}\\"
else
    shown_folder="$folder/"
fi

# The desktop settings, recent files and caches of the run stay in the work
# folder. They are left at their defaults: the chooser (and the Windows
# dialog) must open in the current folder, which holds the files, by itself;
# the files are picked by their bare names there.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export GSETTINGS_BACKEND=keyfile
host=$(realpath "$host")
runner=()
if [ "$platform" = windows ]; then
    # The build's Wine runner, on a prefix of its own.
    wine_run="$(dirname "$(dirname "$host")")/wine-run.sh"
    export QUARNEL_WINEPREFIX="${QUARNEL_DIALOG_WINEPREFIX:-$(dirname "$(dirname "$host")")/wineprefix-dialog}"
    wine_started=yes
    # The first run makes the prefix (a few seconds), with more time than
    # the dialog's own run allows.
    timeout 120 "$wine_run" cmd.exe /c exit </dev/null >/dev/null 2>&1 ||
        fail "could not make the Wine prefix $QUARNEL_WINEPREFIX"
    runner=("$wine_run")
fi
cd "$folder" || fail "cannot enter $folder"

# The owner check is a program of its own that opens the dialog from
# windows it makes, looks at it and cancels it.
if [ "$mode" = owner ]; then
    timeout 120 "${runner[@]}" "$host" </dev/null >"$work/host.out" 2>"$work/host.err" ||
        fail "the dialog's owner is not the host's window"
    echo "PASS: owner ($platform)"
    exit 0
fi

# The host runs in the background with its output in files, detached from
# the caller's, so Wine's helper processes cannot hold the caller's output.
timeout 60 "${runner[@]}" "$host" 'selectFiles "" 0 "obj,mtl;png"' 'getFile "" 0' \
    'getFile "" 1' 'getFile "" 2' </dev/null >"$work/host.out" 2>"$work/host.err" &
host_pid=$!

# Found by window class, which unlike the title does not follow the locale.
if [ "$platform" = windows ]; then
    class="^$(basename "$host")\$"
else
    class='^zenity$'
fi
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --class "$class" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$host_pid" 2>/dev/null || fail "quarnel-host ended without showing a dialog"
    sleep 0.1
done
[ -n "$window" ] || fail "no dialog window appeared within 30 s"
sleep 0.5
# The Linux chooser is titled as the Windows dialog, not after its program.
# (Wine's own title follows the locale, so it is not checked.)
if [ "$platform" = posix ]; then
    title=$(xdotool getwindowname "$window")
    [ "$title" = Open ] || fail "the chooser is titled '$title', not 'Open'"
fi

# Makes the dialog take the keys that follow. With no window manager, keys go
# to the window under the pointer, and Wine's windows take focus when asked.
take_keys() {
    if [ "$platform" = windows ]; then
        xdotool windowfocus --sync "$window"
    else
        read -r x y width height < <(xdotool getwindowgeometry --shell "$window" |
            awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }')
        xdotool mousemove $((x + width / 2)) $((y + height / 2))
    fi
}

# Puts alpha.obj and beta.mtl in the dialog's selection.
select_two_files() {
    take_keys
    if [ "$platform" = windows ]; then
        # The name box is emptied (ctrl+a does not select all there), then
        # both names go in, quoted.
        xdotool key End shift+Home BackSpace
        xdotool type --delay 20 '"alpha.obj" "beta.mtl"'
    else
        # The file list has the keys: ctrl+a selects every file that the
        # filter shows.
        xdotool key ctrl+a
    fi
    sleep 0.5
}

# Answers whether the host ended within `$1` tenths of a second.
host_ended_within() {
    for _ in $(seq "$1"); do
        kill -0 "$host_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$host_pid" 2>/dev/null
}

case "$mode" in
confirm)
    # A key pressed while the dialog is still busy can be lost, so the
    # selection and Return are repeated until the dialog closes.
    for _ in 1 2 3; do
        select_two_files
        xdotool key Return
        host_ended_within 50 && break
    done
    expected="2
0	${shown_folder}alpha.obj
0	${shown_folder}beta.mtl
1"
    ;;
cancel)
    take_keys
    xdotool key Escape
    expected="0
1
1
1"
    ;;
screenshot=*)
    select_two_files
    import -window "$window" "$png" || fail "import could not take the screenshot"
    take_keys
    xdotool key Escape
    expected="0
1
1
1"
    ;;
*)
    fail "unknown mode '$mode'"
    ;;
esac

if ! host_ended_within 300; then
    # What the screen showed, kept for a look.
    shot="$start_folder/dialog-end-to-end-$platform-${mode%%=*}-stuck.png"
    import -window root "$shot" 2>/dev/null
    fail "the dialog did not close within 30 s (screen: $shot)"
fi
wait "$host_pid"
status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "quarnel-host exited with status $status"

# Wine writes CRLF line ends.
actual=$(tr -d '\r' <"$work/host.out")
if [ "$actual" != "$expected" ]; then
    fail "unexpected output; expected:
$expected"
fi
echo "PASS: $mode ($platform)"
