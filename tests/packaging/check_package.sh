#!/bin/sh
# Makes the Debian packages of the build, checks what each holds and what it
# declares, runs lintian on them where it is installed, and builds a grlib client
# against the packages' files unpacked under a folder of their own: its PDF copy
# goes through the packaged module.
set -eu
src=$1 build=$2 work=$3
flags=${4:-}
rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.out" 2>&1 ||
  { cat "$work/cpack.out"; exit 1; }
programs=$(ls "$work"/plotsuite_*.deb) dev=$(ls "$work"/plotsuite-dev_*.deb)
fail() { echo "$*"; exit 1; }
holds() {
  dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' >"$work/list"
  shift
  for f in "$@"; do grep -qx "$f" "$work/list" || fail "$(basename "$pkg") holds no $f"; done
}
pkg=$programs
holds "$programs" /usr/bin/plotout /usr/bin/rotate3d /usr/bin/icosagen /usr/bin/hpgl_probe \
  /usr/bin/escp_view /usr/bin/hpgl_view /usr/lib/plotsuite/plotsuite-pdf.so \
  /usr/lib/plotsuite/plotsuite-cups.so /usr/share/man/man1/plotout.1.gz \
  /usr/share/man/man1/rotate3d.1.gz /usr/share/man/man1/icosagen.1.gz \
  /usr/share/man/man1/hpgl_probe.1.gz /usr/share/man/man1/escp_view.1.gz \
  /usr/share/man/man1/hpgl_view.1.gz /usr/share/doc/plotsuite/copyright
! grep -q "^/usr/lib/lib\|^/usr/include" "$work/list" || fail "plotsuite holds the library"
pkg=$dev
holds "$dev" /usr/include/grlib/grlib.h /usr/lib/libgrlib.a /usr/lib/libpc.a \
  /usr/lib/cmake/grlib/grlibConfig.cmake /usr/share/man/man3/grlib.3.gz \
  /usr/share/doc/plotsuite-dev/copyright
# The programs need the C library; the device and view libraries are loaded on first use.
dpkg-deb -f "$programs" Depends | grep -q "libc6 (>= " || fail "plotsuite: Depends: $(dpkg-deb -f "$programs" Depends)"
for lib in libcairo2 libcups2 console-setup-linux console-data; do
  dpkg-deb -f "$programs" Depends | grep -q "$lib" && fail "plotsuite depends on $lib"
  dpkg-deb -f "$programs" Recommends | grep -q "$lib" || fail "plotsuite does not recommend $lib"
done
dpkg-deb -f "$dev" Depends | grep -q "plotsuite (= " || fail "plotsuite-dev does not depend on plotsuite"

if command -v lintian >/dev/null; then
  lintian "$programs" "$dev" >"$work/lintian.out" 2>&1 || true
  ! grep -q "^E: " "$work/lintian.out" || { cat "$work/lintian.out"; fail "lintian finds errors"; }
else
  echo "lintian is not installed (scripts/setup-deps package): its check is left out"
fi

# Both packages unpacked under one root, nothing else installed there: the client's
# CMake package, modules and all come from it, relocated.
root="$work/root"
dpkg-deb -x "$programs" "$root"
dpkg-deb -x "$dev" "$root"
! grep -rlF "$build/lib" "$root" || fail "the packages hold the build tree's folder $build/lib"
cmake -S "$src/tests/client" -B "$work/client" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/client.out" 2>&1 ||
  { cat "$work/client.out"; exit 1; }
cmake --build "$work/client" >>"$work/client.out" 2>&1 || { cat "$work/client.out"; exit 1; }
cd "$work"
# The build's modules hidden: the client has only the packages' own.
. "$src/tests/support/hide-build-modules.sh"
hiding "$build/lib/plotsuite" env PC_ADAPTER=ega PC_DISPLAY=none PC_LPT1="$work/copy.pdf" "$work/client/client" print \
  </dev/null >"$work/print.out" 2>&1 || { cat "$work/print.out"; fail "the client failed"; }
[ "$(head -c 5 "$work/copy.pdf")" = "%PDF-" ] || { cat "$work/print.out"; fail "no PDF made"; }
echo "the packages hold what they should; a client of them prints through their module"
