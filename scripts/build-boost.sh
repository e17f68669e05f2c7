#!/bin/sh
# Builds Boost.Filesystem 1.81 as a static library from Debian's boost1.81
# source package: for the x86_64-w64-mingw32 toolchain (posix thread model),
# or with `posix` for the native compiler, position-independent so that it
# links into the Linux module (Debian's own static library is not).
#
#   build-boost.sh OUT_DIR [windows|posix]
#
# Result: OUT_DIR/include (all Boost headers, merged from the per-library
# include folders) and OUT_DIR/lib/libboost_filesystem.a. OUT_DIR/stamp is
# written last and describes the build; if it already matches, nothing is done,
# so running this at every CMake configure costs next to nothing.
#
# The downloaded source package is kept in OUT_DIR/src-download so a rebuild
# (after a change to this script or the compiler) does not download it again;
# the extracted sources are removed once the library is built.
#
# Quiet on success. On failure it prints what went wrong (with the log of the
# failing step) to standard error and exits non-zero.
set -eu

prog=build-boost
die() {
    echo "$prog: error: $*" >&2
    exit 1
}

[ $# -eq 1 ] || [ $# -eq 2 ] || die "usage: $0 OUT_DIR [windows|posix]"
case $1 in
    /*) out=$1 ;;
    *) out=$(pwd)/$1 ;;
esac
[ "$out" != / ] || die "OUT_DIR must not be /"

SRC_PACKAGE=boost1.81
JOBS=2
# C++20 lets Boost.Filesystem use std::atomic_ref; with C++17 it would need the
# compiled Boost.Atomic, whose Windows code imports a Windows 8+ API set DLL.
CXXFLAGS="-std=c++20 -O2"
DEFINES="-DBOOST_FILESYSTEM_SOURCE -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_ALL_NO_LIB"
SOURCES="codecvt_error_category directory exception operations path path_traits \
portability unique_path utf8_codecvt_facet"
case ${2:-windows} in
    windows)
        CXX=x86_64-w64-mingw32-g++-posix
        AR=x86_64-w64-mingw32-ar
        RANLIB=x86_64-w64-mingw32-ranlib
        DEFINES="$DEFINES -DBOOST_USE_WINDOWS_H -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
-DBOOST_FILESYSTEM_HAS_BCRYPT -DBOOST_FILESYSTEM_HAS_INIT_PRIORITY"
        SOURCES="$SOURCES windows_file_codecvt"
        ;;
    posix)
        CXX=g++
        AR=ar
        RANLIB=ranlib
        CXXFLAGS="$CXXFLAGS -fPIC -fvisibility=hidden"
        # What Boost's own build finds on glibc 2.28 and later: statx, so no
        # stat call of glibc 2.33.
        DEFINES="$DEFINES -DBOOST_FILESYSTEM_HAS_STATX -DBOOST_FILESYSTEM_HAS_STAT_ST_BLKSIZE \
-DBOOST_FILESYSTEM_HAS_STAT_ST_MTIM -DBOOST_FILESYSTEM_HAS_FDOPENDIR_NOFOLLOW \
-DBOOST_FILESYSTEM_HAS_POSIX_AT_APIS -DBOOST_FILESYSTEM_HAS_INIT_PRIORITY"
        ;;
    *) die "the target is windows or posix, not $2" ;;
esac

command -v "$CXX" >/dev/null 2>&1 || die "$CXX not found (see scripts/install-deps.sh)"
command -v "$AR" >/dev/null 2>&1 || die "$AR not found (see scripts/install-deps.sh)"
command -v sha256sum >/dev/null 2>&1 || die "sha256sum not found"

# Everything that decides the output goes into the stamp: a change to any of it
# (or to this script) triggers a rebuild.
script_sum=$(sha256sum <"$0" | cut -d' ' -f1)
cxx_version=$("$CXX" --version | head -n 1)
stamp_content="package=$SRC_PACKAGE
compiler=$cxx_version
cxxflags=$CXXFLAGS
defines=$DEFINES
sources=$SOURCES
script=$script_sum"

stamp_matches() {
    [ -f "$out/stamp" ] && [ -f "$out/lib/libboost_filesystem.a" ] &&
        [ -f "$out/include/boost/filesystem.hpp" ] &&
        [ "$(cat "$out/stamp")" = "$stamp_content" ]
}

stamp_matches && exit 0

mkdir -p "$out" || die "cannot create $out"

# Two configures of the same build tree must not build into it at once.
if command -v flock >/dev/null 2>&1; then
    exec 9>"$out/.lock"
    flock 9
    # The other run may have finished the work while this one waited.
    stamp_matches && exit 0
fi

work="$out/work"
log="$out/build.log"
rm -rf "$work" "$out/stamp"
# The extracted sources are large; they go whether the build works or not (a
# failure has printed its log by then).
trap 'rm -rf "$work"' EXIT
mkdir -p "$work" "$out/src-download"
: >"$log"

# Runs a command with its output going to the log; on failure prints the log.
run() {
    what=$1
    shift
    if ! "$@" >>"$log" 2>&1; then
        echo "$prog: error: $what failed; its output:" >&2
        cat "$log" >&2
        exit 1
    fi
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        die "'$*' needs root"
    fi
}

# --- 1. the source package (kept between builds) ---------------------------
find_orig() {
    orig=""
    for f in "$out/src-download/${SRC_PACKAGE}_"*.orig.tar.*; do
        if [ -f "$f" ]; then orig=$f; fi
    done
}

find_orig
if [ -z "$orig" ]; then
    # apt-get update only when apt does not know the source package yet: it is
    # slow and not needed on a machine whose lists are current.
    if ! apt-cache showsrc "$SRC_PACKAGE" 2>/dev/null | grep -q '^Package:'; then
        run "apt-get update" as_root apt-get update -qq
        apt-cache showsrc "$SRC_PACKAGE" 2>/dev/null | grep -q '^Package:' ||
            die "apt knows no source package $SRC_PACKAGE: a deb-src entry for bookworm main is needed (scripts/install-deps.sh writes /etc/apt/sources.list.d/quarnel-deb-src.sources)"
    fi
    (cd "$out/src-download" && apt-get source --download-only -qq "$SRC_PACKAGE") >>"$log" 2>&1 || {
        echo "$prog: error: apt-get source --download-only $SRC_PACKAGE failed; its output:" >&2
        cat "$log" >&2
        exit 1
    }
    find_orig
    [ -n "$orig" ] || die "apt-get source left no ${SRC_PACKAGE}_*.orig.tar.* in $out/src-download"
fi

# --- 2. headers and filesystem sources --------------------------------------
# Debian's tarball has no boost/boost header tree; every library keeps its
# headers in boost/libs/NAME/include (numeric ones one level deeper). Without
# --no-wildcards-match-slash, '*' would also pick up test/include folders.
run "extracting $orig" tar -xf "$orig" -C "$work" \
    --wildcards --no-wildcards-match-slash \
    'boost/libs/*/include' 'boost/libs/numeric/*/include' 'boost/libs/filesystem/src'
[ -d "$work/boost/libs/filesystem/src" ] || die "$orig has no boost/libs/filesystem/src"

# The libraries' header trees do not overlap, so copying them one after another
# merges them. Built into a staging folder and moved in place at the end.
mkdir -p "$work/include"
for inc in "$work"/boost/libs/*/include "$work"/boost/libs/numeric/*/include; do
    [ -d "$inc" ] || continue
    run "merging $inc" cp -R "$inc/." "$work/include/"
done
[ -f "$work/include/boost/filesystem.hpp" ] || die "merged headers lack boost/filesystem.hpp"

# --- 3. compile and archive -------------------------------------------------
src="$work/boost/libs/filesystem/src"
mkdir -p "$work/obj"
for s in $SOURCES; do
    [ -f "$src/$s.cpp" ] || die "missing source $src/$s.cpp"
done

# One compiler per core. Each writes its own log so parallel output does not
# interleave; the logs of the ones that failed are printed.
export CXX CXXFLAGS DEFINES src work
# shellcheck disable=SC2016,SC2086
if ! printf '%s\n' $SOURCES | xargs -P "$JOBS" -I{} sh -c '
    # DEFINES and CXXFLAGS are split into words on purpose.
    $CXX $CXXFLAGS $DEFINES -I"$work/include" -I"$src" \
        -c "$src/{}.cpp" -o "$work/obj/{}.o" >"$work/obj/{}.log" 2>&1 ||
        { rm -f "$work/obj/{}.o"; exit 1; }'; then
    echo "$prog: error: compiling Boost.Filesystem failed:" >&2
    for s in $SOURCES; do
        if [ ! -f "$work/obj/$s.o" ]; then
            echo "--- $s.cpp" >&2
            cat "$work/obj/$s.log" >&2
        fi
    done
    exit 1
fi
for s in $SOURCES; do
    cat "$work/obj/$s.log" >>"$log"
done

mkdir -p "$work/lib"
objs=""
for s in $SOURCES; do
    objs="$objs $work/obj/$s.o"
done
# shellcheck disable=SC2086
run "$AR" "$AR" rc "$work/lib/libboost_filesystem.a" $objs
run "$RANLIB" "$RANLIB" "$work/lib/libboost_filesystem.a"

# --- 4. install into OUT_DIR, clean up, stamp last --------------------------
rm -rf "${out:?}/include" "${out:?}/lib"
mv "$work/include" "$out/include"
mv "$work/lib" "$out/lib"
rm -rf "$work"
printf '%s\n' "$stamp_content" >"$out/stamp.tmp"
mv "$out/stamp.tmp" "$out/stamp"
