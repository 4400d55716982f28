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
# A module planted where a client's folder lets anybody write is never loaded.
# A copy of the tree's client under a folder W that anyone can write, beside
# W/lib/plotsuite: it prints through its own tree's module all the same.
planted=$build/planted/plotsuite-pdf.so
marker=$work/planted-loaded
open=$work/open
mkdir -p "$open/app" "$open/lib/plotsuite"
cp "$work/sub/client" "$open/app/client"
cp "$planted" "$open/lib/plotsuite/plotsuite-pdf.so"
chmod 777 "$open"
env PC_ADAPTER=ega PC_DISPLAY=none PC_LPT1="$work/open.pdf" PLANTED_MARKER="$marker" \
  "$open/app/client" print </dev/null >"$work/open.out" 2>&1 ||
  { echo "the client under $open failed:"; cat "$work/open.out"; exit 1; }
[ ! -e "$marker" ] || { echo "the client under $open loaded the module planted beside it"; exit 1; }
[ "$(head -c 5 "$work/open.pdf")" = "%PDF-" ] || { echo "no PDF made:"; cat "$work/open.out"; exit 1; }

# The installed client, its prefix's folders and module made writable by others
# one at a time: the module is refused, said once, and the copy is lost (status 1).
# A sticky folder above (as /tmp) is no harm: none but its owner moves what is in it.
modules=$work/prefix/lib/plotsuite
pdf_module=$modules/plotsuite-pdf.so
printing() {
  rm -f "$work/case.pdf" "$marker"
  status=0
  hiding "$hidden" env PC_ADAPTER=ega PC_DISPLAY=none PC_LPT1="$work/case.pdf" \
    PLANTED_MARKER="$marker" "$@" print </dev/null >"$work/case.out" 2>"$work/case.err" || status=$?
}
refused() {
  said="plotsuite-pdf.so is not loaded from $modules: $1"
  [ "$(grep -cF "$said" "$work/case.err")" = 1 ] && [ "$(wc -l <"$work/case.err")" = 1 ] ||
    { echo "not said once: $said"; cat "$work/case.err"; exit 1; }
  [ "$status" = 1 ] || { echo "a refused module ended with status $status"; exit 1; }
  [ ! -e "$work/case.pdf" ] || { echo "a PDF was made through a refused module"; exit 1; }
  [ ! -e "$marker" ] || { echo "the refused module was loaded"; exit 1; }
}
for case in "$work 777 $work" "$work/prefix 775 $work/prefix" "$modules 770 $modules" \
            "$pdf_module 757 $pdf_module" "$work 1777"; do
  set -- $case
  mode=$(stat -c %a "$1")
  chmod "$2" "$1"
  printing "$work/pkg/client"
  chmod "$mode" "$1"
  if [ $# = 3 ]; then
    refused "others can write to $3"
  else
    [ "$status" = 0 ] && [ "$(head -c 5 "$work/case.pdf")" = "%PDF-" ] ||
      { echo "no PDF below a sticky $1:"; cat "$work/case.err"; exit 1; }
  fi
done
# A client of a prefix that anyone can write, with a module planted there: refused.
cp "$pdf_module" "$work/installed.so"
cp "$planted" "$pdf_module"
mkdir -p "$work/prefix/app"
cp "$work/pkg/client" "$work/prefix/app/client"
chmod 777 "$work/prefix"
printing "$work/prefix/app/client"
chmod 755 "$work/prefix"
refused "others can write to $work/prefix"
# A module that is no library is said once, and the copy is lost.
printf 'not a library' >"$pdf_module"
printing "$work/pkg/client"
grep -qF "$pdf_module" "$work/case.err" && [ "$(wc -l <"$work/case.err")" = 1 ] ||
  { echo "the module that is no library is not said once:"; cat "$work/case.err"; exit 1; }
[ "$status" = 1 ] && [ ! -e "$work/case.pdf" ] || { echo "a module that is no library made a copy"; exit 1; }
mv "$work/installed.so" "$pdf_module"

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
