#!/bin/sh
# Builds the client (which asks for no language standard) against the source tree and
# against an installed grlib, and runs both; the install holds the programs too.
set -eu
src=$1 build=$2 work=$3
# The compiler flags of the tree (such as sanitizers): the installed libraries need them too.
flags=${4:-}
rm -rf "$work" && mkdir -p "$work"
cmake -S "$src/tests/client" -B "$work/sub" -G Ninja -DGRLIB_SOURCE_DIR="$src" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/sub" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for p in plotout rotate3d icosagen escp_view hpgl_view; do
  [ -x "$work/prefix/bin/$p" ] || { echo "the install holds no bin/$p"; exit 1; }
done
cmake -S "$src/tests/client" -B "$work/pkg" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/pkg" >/dev/null
for c in "$work/sub/client" "$work/pkg/client"; do
  out=$(PC_ADAPTER=ega "$c" </dev/null)
  [ "$out" = "639 349" ] || { echo "$c printed: $out"; exit 1; }
done
echo "both clients ran"
