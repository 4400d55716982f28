#!/bin/sh
# Writes one file of the corpus, made by another program from the drawings
# beside this script: make-corpus.sh NAME OUT.hpgl
# Exit 2 for a name it does not know; otherwise the program's own status.
set -eu
name=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
src=$here/sources
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Inkscape wants a home and no desktop; its extensions run on Debian's Python.
export HOME="$tmp"
unset DISPLAY WAYLAND_DISPLAY
python=/usr/bin/python3
ext=/usr/share/inkscape/extensions

# Three curves that cross, and one with a gap.
curves() {
  awk 'BEGIN { for (i = 0; i <= 40; i++) { x = i / 4; print x, x * x / 10 }
               print ""
               for (i = 0; i <= 40; i++) { x = i / 4; print x, 5 + 4 * sin(x) }
               print ""
               for (i = 0; i <= 40; i++) { x = i / 4; print x, 10 - x } }'
}

case $name in
  graph-default)
    # HP-GL/2, as graph writes it unasked, its text drawn as strokes.
    curves | graph -T hpgl >"$tmp/out"
    ;;
  graph-grid-symbols)
    # For a 7475A (plotutils' plain HP-GL), with the plotter's own font:
    # labels, a full grid, symbols.
    curves | HPGL_VERSION=1 graph -T hpgl -F Stick -g 3 -S 4 -m 0 \
      -L "Three curves" -X "time" -Y "value" >"$tmp/out"
    ;;
  graph-linemodes)
    # Each data set its own line mode, a frame with the ticks outside, the
    # text in strokes.
    curves >"$tmp/curves"
    printf '0 1\n10 9\n\n0 9\n10 1\n' >"$tmp/cross"
    HPGL_VERSION=1 graph -T hpgl -g 1 -k -0.02 -m 1 "$tmp/curves" -m 4 -W 0.004 "$tmp/cross" \
      >"$tmp/out"
    ;;
  plot-default)
    curves | graph -T meta -S 2 >"$tmp/meta"
    plot -T hpgl "$tmp/meta" >"$tmp/out"
    ;;
  plot-rotated)
    # A turned page in plain HP-GL, with a pen colour.
    curves | graph -T meta -g 3 >"$tmp/meta"
    HPGL_VERSION=1 plot -T hpgl --rotation 90 --page-size a4 --pen-color red "$tmp/meta" \
      >"$tmp/out"
    ;;
  pic2plot-shapes)
    # HP-GL/2: circles and arcs as CI and AA, dashes as user line types.
    pic2plot -T hpgl "$src/shapes.pic" >"$tmp/out"
    ;;
  pic2plot-labels)
    HPGL_VERSION=1 pic2plot -T hpgl -F Stick "$src/labels.pic" >"$tmp/out"
    ;;
  inkscape-pens)
    # Inkscape's export as it comes: a layer a pen, tool offset and overcut.
    inkscape "$src/pens.svg" --export-filename="$tmp/out.hpgl" >/dev/null 2>&1 </dev/null
    mv "$tmp/out.hpgl" "$tmp/out"
    ;;
  inkscape-plain)
    # The extension's own command line: no knife corrections, the drawing turned.
    PYTHONPATH=$ext "$python" "$ext/hpgl_output.py" --toolOffset=0 --overcut=0 \
      --precut=false --orientation=90 --flat=0.5 "$src/pens.svg" >"$tmp/out" </dev/null
    ;;
  *)
    echo "make-corpus.sh: no such file: $name" >&2
    exit 2
    ;;
esac
[ -s "$tmp/out" ] || { echo "make-corpus.sh: $name: nothing made" >&2; exit 1; }
mv "$tmp/out" "$out"
