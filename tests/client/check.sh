#!/bin/sh
# Builds the client (which asks for no language standard) against the source tree and
# against an installed grlib, and runs both; the install holds the programs too. The
# installed client finds the PDF module in its prefix, with the build tree's hidden.
set -eu
src=$1 build=$2 work=$3
# The compiler flags of the tree (such as sanitizers): the installed libraries need them too.
flags=${4:-}
rm -rf "$work" && mkdir -p "$work"
cmake -S "$src/tests/client" -B "$work/sub" -G Ninja -DGRLIB_SOURCE_DIR="$src" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/sub" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for p in plotout rotate3d icosagen escp_view hpgl_view hpgl_probe; do
  [ -x "$work/prefix/bin/$p" ] || { echo "the install holds no bin/$p"; exit 1; }
done
cmake -S "$src/tests/client" -B "$work/pkg" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/pkg" >/dev/null
for c in "$work/sub/client" "$work/pkg/client"; do
  out=$(PC_ADAPTER=ega "$c" </dev/null)
  [ "$out" = "639 349" ] || { echo "$c printed: $out"; exit 1; }
done

# Nothing installed, nor the installed client, names the build tree's modules.
if grep -rlF "$build/lib" "$work/prefix" "$work/pkg/client"; then
  echo "the files above hold the build tree's folder $build/lib"
  exit 1
fi
# The build tree's modules hidden under an empty folder, in a mount namespace of
# this run's own: the installed client prints to a PDF through the prefix's module.
hidden="$build/lib/plotsuite"
cd "$work"
. "$src/tests/support/hide-build-modules.sh"
hiding "$hidden" env PC_ADAPTER=ega PC_DISPLAY=none PC_LPT1="$work/copy.pdf" "$work/pkg/client" print \
  </dev/null >"$work/print.out" 2>&1 || { echo "the printing client failed:"; cat "$work/print.out"; exit 1; }
[ "$(head -c 5 "$work/copy.pdf")" = "%PDF-" ] || { echo "no PDF made:"; cat "$work/print.out"; exit 1; }
# A client whose module is nowhere says so, and the lost copy ends it with status 1.
rm "$work/prefix/lib/plotsuite/plotsuite-pdf.so"
rm -f "$work/lost.pdf"
status=0
hiding "$hidden" env PC_ADAPTER=ega PC_DISPLAY=none PC_LPT1="$work/lost.pdf" "$work/pkg/client" print \
  </dev/null >"$work/lost.out" 2>&1 || status=$?
grep -q "plotsuite-pdf.so" "$work/lost.out" || { echo "the lost module is not said:"; cat "$work/lost.out"; exit 1; }
[ "$status" = 1 ] || { echo "a lost PDF copy ended with status $status"; cat "$work/lost.out"; exit 1; }
[ ! -e "$work/lost.pdf" ] || { echo "lost.pdf was made without its module"; exit 1; }
echo "both clients ran; the installed one found its modules in its prefix"
