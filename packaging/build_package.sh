#!/usr/bin/env bash
# Builds the Debian package into the folder given (build/ by default) from a build tree of its
# own inside it, configured as a distribution builds it: without the update check. Prints the
# package's name.
set -euo pipefail
Source="$(cd "$(dirname "$0")/.." && pwd)"
Out="$(realpath -m "${1:-$Source/build}")"
Tree="$Out/package-tree"
cmake -S "$Source" -B "$Tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELA_UPDATE_CHECK=OFF -DCORVELA_BUILD_TESTS=OFF -DCORVELA_BUILD_BENCH=OFF >/dev/null
cmake --build "$Tree" --parallel "$(nproc)" >/dev/null
rm -f "$Out"/corvela_*.deb
(cd "$Tree" && cpack -G DEB -B "$Out" >/dev/null)
ls "$Out"/corvela_*.deb
