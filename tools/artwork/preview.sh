#!/bin/bash
# Lays the built-in pictures out as the remote window shows them, rolled down,
# in both skins side by side with one button lit, and writes a PNG to look at.
#
#   tools/artwork/preview.sh [pictures folder] [output.png]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
pics=$(cd "${1:-$here/../../src/resources}" && pwd)
png=$(realpath -m "${2:-${TMPDIR:-/tmp}/remote-preview.png}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

BOLD=Liberation-Sans-Bold

caption() { # picture x y w h size colour text: centred in the box
    convert "$1" \( -size "$4"x"$5" -background none -fill "$7" -font $BOLD -pointsize "$6" \
        -gravity center label:"$8" \) -gravity northwest -geometry +"$2"+"$3" -compose over -composite "$1"
}

skin() { # skin text-colour lit-button out
    local s=$1 fg=$2 lit=$3 f=$4
    convert "$pics/${s}_main.gif" -alpha off png24:"$f"
    convert "$f" \( -size 20x16 xc:black "$pics/down2.gif" -compose over -composite \) -geometry +145+1 -composite \
        \( -size 20x16 xc:black "$pics/close.gif" -compose over -composite \) -geometry +166+1 -composite "$f"
    local state=off n=0 x y w h kind text
    while read -r kind x y w h size text; do
        n=$((n + 1))
        state=off
        [ "$n" = "$lit" ] && state=on
        convert "$f" "$pics/${s}_${kind}_$state.jpg" -geometry +$x+$y -composite "$f"
        caption "$f" "$x" "$y" $((w - 2)) "$h" "$size" black "$text"
    done <<'TABLE'
connect 123 64 54 15 11 Connect
button 8 88 169 23 16 Open DVD Tray
button 8 120 169 23 16 Close DVD Tray
button 8 152 169 23 16 Reboot Xbox
button 8 184 169 23 16 Shutdown Xbox
minibutton 8 216 51 15 11 Log
minibutton 67 216 51 15 11 FTP
minibutton 126 216 51 15 11 Skin
TABLE
    convert "$f" -fill "$fg" -font $BOLD -pointsize 12 -annotate +2+13 'Vek Tavisk Remote v1.5' \
        -pointsize 11 -annotate +8+77 'Connected' "$f"
}

skin aqua black 3 a.png
skin wood white 7 w.png
convert a.png w.png -background '#808080' -splice 0x0 +append -scale 300% "$png"
echo "$png"
