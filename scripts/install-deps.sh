#!/bin/sh
# Installs everything the build and the tests need on a fresh Debian 12
# machine: native and mingw-w64 compilers, Boost.Filesystem (Debian's package
# natively, its source package for the Windows build), GoogleTest, Wine, a
# virtual display, the tools that drive the file dialogs in the tests, an
# SVG renderer, JSON and XML parsers that check quarnel-tiles' outputs,
# llvm-dlltool for the DLL's MSVC import library, osslsigncode with openssl,
# which sign the Windows package (and make the package test's certificate),
# xfsprogs and btrfs-progs, which make the file systems that share blocks
# for the split's tests and benchmark there, Python with pytest, pip, venv and
# setuptools for the tests of the Python module, clang-format-14, the one
# version the sources' format is checked with, and assimp-utils, an OBJ
# reader of its own that checks quarnel-unpack's outputs, Blender, whose own
# OBJ importer checks that an unpacked mesh reads as the mesh did, gltfpack,
# which turns an unpacked mesh into glTF for the test of that road, the
# locale data that quarnel-split's code-page tests make a Japanese locale
# from, and Slurm with munge, which the farm example's test runs as a
# one-machine cluster of its own.
# Safe to run again: apt skips what is already there.
set -eu

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The Windows build compiles Boost.Filesystem from Debian's source package,
# which needs a deb-src entry. It is derived from the machine's own bookworm
# entry so the same mirror and keyring are used.
SRC_LIST=/etc/apt/sources.list.d/quarnel-deb-src.sources
if [ ! -f "$SRC_LIST" ]; then
    uri=""
    keyring=""
    for f in /etc/apt/sources.list.d/debian.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '/^URIs:/ { print $2; exit }' "$f")
        keyring=$(awk '/^Signed-By:/ { print $2; exit }' "$f")
    done
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $3 == "bookworm" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "install-deps: no bookworm apt source found to derive deb-src from" >&2; exit 1; }
    {
        echo "Types: deb-src"
        echo "URIs: $uri"
        echo "Suites: bookworm"
        echo "Components: main"
        [ -z "$keyring" ] || echo "Signed-By: $keyring"
    } | $SUDO tee "$SRC_LIST" >/dev/null
fi

$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    libboost-filesystem1.81-dev libgtest-dev googletest \
    g++-mingw-w64-x86-64 wine wine64 \
    clang libclang-rt-14-dev \
    xvfb xdotool zenity imagemagick xz-utils librsvg2-bin libxml2-utils \
    llvm osslsigncode openssl xfsprogs btrfs-progs \
    python3 python3-pytest python3-pip python3-setuptools python3-venv clang-format-14 \
    assimp-utils locales blender gltfpack slurm-wlm munge >/dev/null
