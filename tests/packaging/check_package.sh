#!/bin/sh
# Makes the Debian packages of the build, checks what each holds and what it
# declares, runs lintian on them, checks that a second packing of the build gives
# the same bytes, and builds a grlib client against the packages' files unpacked
# under a folder of their own: its PDF copy goes through the packaged module.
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
  /usr/share/man/man1/hpgl_view.1.gz /usr/share/doc/plotsuite/copyright \
  /usr/share/doc/plotsuite/examples/demo.plt /usr/share/doc/plotsuite/examples/icosa.dat.gz
! grep -q "^/usr/lib/lib\|^/usr/include" "$work/list" || fail "plotsuite holds the library"
pkg=$dev
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
holds "$dev" /usr/include/plotsuite/grlib/grlib.h /usr/include/plotsuite/pc/memory.h \
  /usr/lib/$arch/libgrlib.a /usr/lib/$arch/libpc.a /usr/lib/$arch/cmake/grlib/grlibConfig.cmake \
  /usr/share/man/man3/grlib.3.gz /usr/share/doc/plotsuite-dev/copyright
! grep -q "^/usr/lib/lib\|^/usr/include/grlib\|^/usr/include/pc" "$work/list" ||
  fail "plotsuite-dev holds files outside the multiarch and the project's header folders"
for pkg in "$programs" "$dev"; do
  holds "$pkg" /usr/share/doc/$(dpkg-deb -f "$pkg" Package)/copyright
  ! grep -q "^/usr/share/lintian" "$work/list" || fail "$(basename "$pkg") ships a lintian override"
  dpkg-deb --fsys-tarfile "$pkg" | tar -xO --wildcards './usr/share/doc/*/copyright' |
    grep -q "^License: Expat" || fail "$(basename "$pkg"): the copyright grants no licence"
done
# Debian's PNG, zlib and serial-port libraries are shared: none is copied into a program.
for p in plotout escp_view; do
  objdump -p "$build/bin/$p" | grep -q "NEEDED *libpng16\.so" || fail "$p does not link libpng"
  objdump -p "$build/bin/$p" | grep -q "NEEDED *libz\.so" || fail "$p does not link zlib"
  ! nm "$build/bin/$p" 2>/dev/null | grep -q " T \(png_write_row\|deflate\|inflate\)$" ||
    fail "$p carries a copy of libpng or zlib"
done
objdump -p "$build/bin/plotout" | grep -q "NEEDED *libserialport\.so" || fail "plotout does not link libserialport"
# The programs need the C library; the device and view libraries are loaded on first use.
for lib in "libc6 (>= " libpng16-16 zlib1g libserialport0 libstdc++6 hershey-fonts-data; do
  dpkg-deb -f "$programs" Depends | grep -qF "$lib" || fail "plotsuite: Depends: $(dpkg-deb -f "$programs" Depends)"
done
for lib in libcairo2 libcups2 libgif7 console-setup-linux console-data; do
  dpkg-deb -f "$programs" Depends | grep -q "$lib" && fail "plotsuite depends on $lib"
  dpkg-deb -f "$programs" Recommends | grep -q "$lib" || fail "plotsuite does not recommend $lib"
done
dpkg-deb -f "$dev" Depends | grep -q "plotsuite (= " || fail "plotsuite-dev does not depend on plotsuite"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup-deps package)"
lintian "$programs" "$dev" >"$work/lintian.out" 2>&1 || true
! grep -q "^[EW]: " "$work/lintian.out" || { cat "$work/lintian.out"; fail "lintian finds errors or warnings"; }

# Packed again from files of other dates (as a second build leaves them), the
# packages are the same bytes.
again="$work/again"
mkdir -p "$again"
sleep 1
find "$build/bin" "$build/lib" "$build/man" -type f -exec touch {} +
cpack --config "$build/CPackConfig.cmake" -B "$again" >"$again/cpack.out" 2>&1 ||
  { cat "$again/cpack.out"; exit 1; }
for deb in "$programs" "$dev"; do
  cmp "$deb" "$again/$(basename "$deb")" || fail "$(basename "$deb") differs when packed again"
done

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
