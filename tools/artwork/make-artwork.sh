#!/bin/bash
# Draws every built-in picture of the program and writes it into src/resources/.
# Needs bash, awk, ImageMagick 6 (convert, identify) and fonts-liberation. Qt
# cannot write GIF, so the pictures come from here. The noise is a fixed hash
# of the pixel position: a re-run on the same ImageMagick gives the same bytes. tools/artwork/preview.sh shows
# the remote put together from the result.
#
#   tools/artwork/make-artwork.sh [output folder]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../src/resources}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

W=187
H=238
BOLD=Liberation-Sans-Bold

# White noise in 0..1 from a hash of the pixel position; n picks another pattern.
noise() { # n w h
    local s="sin((i + $1 * 37.0) * 12.9898 + (j + $1 * 91.0) * 78.233) * 43758.5453"
    convert -size "$2x$3" xc: -fx "$s - floor($s)" -colorspace Gray miff:-
}

# Ridges of blurred noise look like the light network on a pool floor.
caustics() { # n blur power file
    noise "$1" $W $H | convert miff:- \
        -virtual-pixel tile -blur 0x"$2" -auto-level -fx '1-abs(2*u-1)' -evaluate pow "$3" "$4"
}

# Wood is cut along the tree: growth rings run as long bands, bent by slow
# noise stretched along x, with fine streaks of grain over them. The values
# map through a gradient of wood colours, dark to light.
woodgrain() { # n w h rings bend dark light file
    local w=$2 h=$3
    noise "$1" $((w / 25 + 2)) $((h / 5 + 2)) | convert miff:- -blur 0x1 -resize ${w}x$h! -auto-level \
        -fx "1 - pow(1 - (u * $5 + j / h * $4 - floor(u * $5 + j / h * $4)), 5)" \
        -blur 0x0.8 rings.png
    noise "$(($1 + 1))" $((w / 30 + 1)) $h | convert miff:- -filter Gaussian -resize ${w}x$h! -auto-level grain.png
    convert rings.png grain.png -compose blend -define compose:args=60 -composite \
        -background gray50 -wave 1.5x$((w * 3 / 4)) -gravity center -crop ${w}x$h+0+0 +repage +gravity \
        -sigmoidal-contrast 4x50% \( -size 1x256 gradient:"$7"-"$6" \) -clut "$8"
}

# A GIF's colour table holds the next power of two above the colours in use,
# so more than 128 colours make a table of 256. ImageMagick's quantizer leaves
# many entries unused on pictures of few hues unless its colour tree is deep.
to_gif256() { # in out
    convert "$1" -alpha off -dither FloydSteinberg -treedepth 8 -colors 256 "gif:$2"
    local n
    n=$(identify -verbose "$2" | sed -n 's/^ *Colormap entries: *//p')
    [ "$n" = 256 ] || { echo "$2: colour table of $n entries, not 256" >&2; exit 1; }
}

# ImageMagick stores a grey-looking picture with one colour component, and a
# progressive one when asked; the buttons must be baseline with three.
to_jpeg() { # in out
    convert "$1" -alpha off -colorspace sRGB -type TrueColor -interlace none \
        -sampling-factor 1x1 -quality 93 "$2"
}

# The outline of a w x h box, inset by d; ImageMagick draws no rounded
# rectangle of radius 0.
box() { # w h radius inset
    awk -v w="$1" -v h="$2" -v r="$3" -v d="$4" 'BEGIN {
        if (r > 0) printf "roundrectangle %g,%g %g,%g %g,%g", d, d, w - 1 - d, h - 1 - d, r, r
        else printf "rectangle %g,%g %g,%g", d, d, w - 1 - d, h - 1 - d }'
}

# A rounded box filled with a vertical gradient, laid onto a picture in place.
panel() { # picture x y w h radius top bottom [stroke]
    local pic=$1 x=$2 y=$3 w=$4 h=$5 r=$6
    convert -size ${w}x$h gradient:"$7"-"$8" \
        \( -size ${w}x$h xc:none -fill white -draw "$(box $w $h $r 0)" \) \
        -compose dstin -composite panel.png
    if [ -n "${9:-}" ]; then
        convert panel.png -fill none -stroke "$9" -strokewidth 1 \
            -draw "$(box $w $h $r 0.5)" panel.png
    fi
    convert "$pic" panel.png -geometry +$x+$y -compose over -composite "$pic"
}

# A sunken slot one pixel larger than the button that sits in it: dark face,
# shadow above and left, light below and right.
well() { # picture x y w h face shadow light
    local x0=$(($2 - 1)) y0=$(($3 - 1)) x1=$(($2 + $4)) y1=$(($3 + $5))
    convert "$1" -fill "$6" -draw "rectangle $x0,$y0 $x1,$y1" \
        -fill "$7" -draw "rectangle $((x0 - 1)),$((y0 - 1)) $x1,$((y0 - 1))" \
        -draw "rectangle $((x0 - 1)),$y0 $((x0 - 1)),$y1" \
        -fill "$8" -draw "rectangle $x0,$((y1 + 1)) $((x1 + 1)),$((y1 + 1))" \
        -draw "rectangle $((x1 + 1)),$y0 $((x1 + 1)),$y1" "$1"
}

# Every button slot of the remote, in pixels: left top width height.
SLOTS="123 64 54 15
8 88 169 23
8 120 169 23
8 152 169 23
8 184 169 23
8 216 51 15
67 216 51 15
126 216 51 15"

wells() { # picture face shadow light
    local x y w h
    while read -r x y w h; do
        well "$1" "$x" "$y" "$w" "$h" "$2" "$3" "$4"
    done <<<"$SLOTS"
}

# A gel button: rounded face over the slot's colour, a gloss over its upper
# half and a soft glow along its foot. With a texture the face is the texture,
# shaded by the gradient.
button() { # w h radius corner top bottom border gloss glow texture|- out
    local w=$1 h=$2 r=$3
    convert -size ${w}x$h xc:"$4" face.png
    if [ "${10}" = - ]; then
        panel face.png 0 0 "$w" "$h" "$r" "$5" "$6"
    else
        convert "${10}" -crop ${w}x$h+0+0 +repage \( -size ${w}x$h gradient:"$5"-"$6" \) \
            -compose multiply -composite \
            \( -size ${w}x$h xc:black -fill white -draw "$(box "$w" "$h" "$r" 0)" \) \
            -alpha off -compose copyopacity -composite tex.png
        convert face.png tex.png -compose over -composite face.png
    fi
    local gh=$((h / 2))
    convert -size $((w - 4))x$gh gradient:"rgba(255,255,255,$8)"-'rgba(255,255,255,0.05)' \
        \( -size $((w - 4))x$gh xc:none -fill white \
           -draw "$(box $((w - 4)) $((gh * 2)) $((r > 2 ? r - 2 : 0)) 0)" \) \
        -compose dstin -composite gloss.png
    convert -size $((w - 6))x$((h / 3)) gradient:'rgba(255,255,255,0)'-"rgba(255,255,255,$9)" glow.png
    convert face.png gloss.png -geometry +2+1 -compose over -composite \
        glow.png -geometry +3+$((h - 1 - h / 3)) -compose screen -composite \
        -fill none -stroke "$7" -strokewidth 1 -draw "$(box "$w" "$h" "$r" 0.5)" png24:"${11}"
}

# The three button sizes of a skin, unlit and lit; arguments per state:
# top bottom border gloss glow texture|-.
buttons() { # skin corner off-top off-bottom off-border off-gloss off-glow off-texture on-...
    local skin=$1 corner=$2 kind w h r
    shift 2
    for kind in "button 169 23 7" "connect 54 15 5" "minibutton 51 15 5"; do
        read -r kind w h r <<<"$kind"
        button "$w" "$h" "$r" "$corner" "$1" "$2" "$3" "$4" "$5" "$6" off.png
        button "$w" "$h" "$r" "$corner" "$7" "$8" "$9" "${10}" "${11}" "${12}" on.png
        to_jpeg off.png "$out/${skin}_${kind}_off.jpg"
        to_jpeg on.png "$out/${skin}_${kind}_on.jpg"
    done
}

bubbles() { # picture "x y radius"...
    local pic=$1 b x y r args=()
    shift
    for b in "$@"; do
        read -r x y r <<<"$b"
        # A rim, and a glint up and to the left of the centre.
        args+=(-stroke 'rgba(225,250,255,0.85)' -fill 'rgba(190,240,255,0.18)'
            -draw "$(awk -v x="$x" -v y="$y" -v r="$r" \
                'BEGIN { printf "circle %g,%g %g,%g", x, y, x + r, y }')"
            -stroke none -fill 'rgba(255,255,255,0.9)'
            -draw "$(awk -v x="$x" -v y="$y" -v r="$r" 'BEGIN { x -= r * 0.4; y -= r * 0.4
                printf "circle %g,%g %g,%g", x, y, x + r * 0.25 + 0.4, y }')")
    done
    convert "$pic" -strokewidth 1 "${args[@]}" "$pic"
}

aqua_main() {
    caustics 11 5 8 c1.png
    caustics 23 9 5 c2.png
    convert c1.png \( c2.png -evaluate multiply 0.45 \) -compose screen -composite \
        \( -size ${W}x$H gradient:gray90-gray25 \) -compose multiply -composite light.png
    convert -size ${W}x$H gradient:'#1c7fd4'-'#041d45' \
        \( -size ${W}x$H xc:'#a8ecff' light.png -alpha off -compose copyopacity -composite \) \
        -compose over -composite a.png

    # Bubbles rising through the open water above the buttons.
    bubbles a.png "12 30 5" "22 46 3" "14 55 2" "28 24 2" "172 30 5" "163 48 3" "178 55 2" \
        "158 24 1.5"

    # The name in glass letters, floating in the open water.
    convert a.png -gravity north -font $BOLD -pointsize 24 -kerning 3 \
        -fill 'rgba(0,20,60,0.35)' -annotate +1+27 TAVISK \
        -fill 'rgba(200,240,255,0.28)' -stroke 'rgba(235,250,255,0.75)' -strokewidth 1 \
        -annotate +0+26 TAVISK \
        +gravity a.png

    # Title band of pale glass for the black title, with a dark bay for the
    # two black arrow boxes.
    panel a.png 0 0 $W 18 0 '#f4fcff' '#9dd5f3'
    convert a.png -fill 'rgba(255,255,255,0.55)' -draw 'rectangle 0,0 186,7' \
        -fill '#1b5c96' -draw 'rectangle 0,17 186,17' \
        -fill '#06224a' -draw 'rectangle 143,0 186,17' \
        -fill '#5aa9e0' -draw 'rectangle 143,0 143,17' a.png

    # Status pane, light behind the black status text, beside the Connect slot.
    panel a.png 4 61 116 24 5 '#eefaff' '#a4d8f5' '#2e78b8'
    convert a.png -fill 'rgba(255,255,255,0.6)' -draw 'roundrectangle 6,62 117,69 4,4' a.png

    # A tinted glass tray holding the buttons.
    panel a.png 3 85 181 151 7 'rgba(110,190,245,0.45)' 'rgba(10,50,110,0.55)' \
        'rgba(170,225,255,0.8)'
    wells a.png '#041a3c' 'rgba(0,10,30,0.8)' 'rgba(190,235,255,0.7)'

    to_gif256 a.png "$out/aqua_main.gif"
}

aqua_buttons() {
    buttons aqua '#041a3c' \
        '#9ccbea' '#347fbe' '#0d3a6a' 0.38 0.3 - \
        '#d6f6ff' '#3fbcff' '#0b5fa8' 0.6 0.8 -
}

# The roll and close buttons: a small dark key on the black box, with a pale
# glyph. Only pure black turns transparent, so the key's edges keep their
# blend with the box behind.
key() { # out draw-arguments...
    local f=$1
    shift
    convert -size 20x16 xc:black \
        \( -size 18x14 gradient:'#3a4350'-'#14181e' \
           \( -size 18x14 xc:black -fill white -draw 'roundrectangle 0,0 17,13 3,3' \) \
           -alpha off -compose copyopacity -composite \) -geometry +1+1 -compose over -composite \
        -fill none -stroke '#6d7a8a' -draw 'roundrectangle 1.5,1.5 17.5,13.5 3,3' \
        -stroke '#98a6b6' -draw 'line 4,2 15,2' -stroke none \
        "$@" -alpha off -transparent black "gif:$f"
}

keys() {
    key "$out/down1.gif" -fill '#e8f2fb' -draw 'polygon 5.5,5.5 14.5,5.5 10,10.5'
    key "$out/down2.gif" -fill '#e8f2fb' -draw 'polygon 5.5,10.5 14.5,10.5 10,5.5'
    key "$out/close.gif" -stroke '#e8f2fb' -strokewidth 2 -draw 'line 6.5,4.5 13.5,11.5' \
        -draw 'line 13.5,4.5 6.5,11.5'
}

wood_main() {
    woodgrain 5 $W $H 9 2.5 '#22100a' '#7c4a26' w.png
    # Polish: a broad soft sheen from the upper left.
    convert w.png \( -size $((W * 2))x$((H * 2)) \
            radial-gradient:'rgba(255,235,200,0.22)'-'rgba(255,235,200,0)' \
            -crop ${W}x$H+$((W * 2 / 3))+$((H * 2 / 3)) +repage \) -compose screen -composite w.png

    # Title band of darker, tighter grain for the white title, over a brass line.
    woodgrain 31 $W 18 3 1.5 '#120804' '#4a2814' t.png
    convert w.png t.png -compose over -composite \
        -fill 'rgba(255,230,190,0.18)' -draw 'rectangle 0,0 186,6' \
        -fill '#d8ab5a' -draw 'rectangle 0,17 186,17' -fill '#6a4a1c' -draw 'rectangle 0,18 186,18' \
        -fill '#0b0502' -draw 'rectangle 143,0 186,16' \
        -fill '#8a6230' -draw 'rectangle 143,0 143,16' w.png

    # The name carved into the board: dark cut, light lower lip.
    convert w.png -gravity north -font $BOLD -pointsize 24 -kerning 3 \
        -fill 'rgba(255,214,160,0.35)' -annotate +0+27 TAVISK \
        -fill 'rgba(12,5,1,0.6)' -annotate +0+26 TAVISK +gravity w.png
    local screw
    for screw in 10,29 177,29 10,50 177,50; do
        convert w.png -fill '#d9a94e' -stroke '#4a2e0c' -strokewidth 0.7 \
            -draw "translate $screw circle 0,0 2.6,0" -stroke '#4a2e0c' -strokewidth 0.9 \
            -draw "translate $screw line -1.6,1.6 1.6,-1.6" w.png
    done

    # Status pane: an ebony inlay framed in brass, dark behind the white text.
    panel w.png 4 61 116 24 4 '#2a1409' '#120803' '#c9973f'
    convert w.png -fill none -stroke 'rgba(0,0,0,0.6)' \
        -draw 'roundrectangle 3.5,60.5 120.5,85.5 5,5' w.png

    # A routed tray around the buttons.
    panel w.png 3 85 181 151 6 'rgba(20,8,0,0.30)' 'rgba(40,18,6,0.15)' 'rgba(0,0,0,0.7)'
    convert w.png -fill none -stroke 'rgba(255,215,160,0.35)' \
        -draw 'roundrectangle 2.5,84.5 184.5,236.5 7,7' w.png
    wells w.png '#140904' 'rgba(0,0,0,0.75)' 'rgba(255,214,160,0.45)'

    to_gif256 w.png "$out/wood_main.gif"
}

wood_buttons() {
    woodgrain 7 169 23 2 1.5 '#b4844a' '#f0d6a8' maple.png
    woodgrain 7 169 23 2 1.5 '#e0ae66' '#fff4d8' maple-lit.png
    buttons wood '#140904' \
        white gray80 '#3a200a' 0.2 0.1 maple.png \
        white '#f0e0c0' '#8a5a1c' 0.3 0.45 maple-lit.png
}

# A game pad, drawn in a 76 x 32 frame of its own and placed with a transform:
# a rounded body with two grips, a cross pad on the left, four buttons on the
# right, two sticks between them.
PAD_SHAPE='roundrectangle 8,0 68,22 11,11 circle 14,20 25,20 circle 62,20 73,20'
PAD_DARK='rectangle 14,6 20,18 rectangle 11,9 23,15 circle 31,18 35,18 circle 45,18 49,18'

gamepad() { # picture transform rows body-left body-right
    local pic=$1 t=$2 rows=$3 w h
    w=$(identify -format %w "$pic")
    h=$(identify -format %h "$pic")
    # The body: one gradient per half, so a pad can wear two skins at once.
    convert \( -size $((w / 2))x$rows gradient:"$4" \) \( -size $((w - w / 2))x$rows gradient:"$5" \) \
        +append -background none -extent ${w}x$h \
        \( -size ${w}x$h xc:none -fill white -draw "$t $PAD_SHAPE" \) -compose dstin -composite pad.png
    convert -size ${w}x$h xc:none -fill white -draw "$t $PAD_SHAPE" -alpha extract \
        -morphology EdgeIn Diamond:1 edge.png
    convert -size ${w}x$rows gradient:'rgba(255,255,255,0.5)'-'rgba(255,255,255,0)' \
        -background none -extent ${w}x$h \
        \( -size ${w}x$h xc:none -fill white -draw "$t $PAD_SHAPE" \
           -fill none -draw "$t rectangle 0,11 76,32" \) -compose dstin -composite gloss.png
    convert "$pic" pad.png -compose over -composite \
        \( -size ${w}x$h xc:'rgba(235,248,255,0.7)' edge.png -alpha off -compose copyopacity -composite \) \
        -compose over -composite \
        -fill '#17212c' -draw "$t $PAD_DARK" \
        -fill '#3a4a5a' -draw "$t rectangle 16,8 18,16 rectangle 13,11 21,13" \
        -fill '#505c68' -draw "$t circle 31,18 33,18 circle 45,18 47,18" \
        -fill '#4cd964' -draw "$t circle 59,7 61.4,7" -fill '#ff5a4c' -draw "$t circle 64,12 66.4,12" \
        -fill '#4ca8ff' -draw "$t circle 54,12 56.4,12" -fill '#ffd23c' -draw "$t circle 59,17 61.4,17" \
        -fill '#9ff0ff' -draw "$t ellipse 38,7 3,1.6 0,360" \
        gloss.png -compose over -composite "$pic"
}

# The word beneath a logo's pad, pale with a soft shadow.
logo_word() { # picture x
    convert "$1" -font $BOLD -pointsize 16 -fill '#1c3e66' -annotate +$(($2 + 1))+49 Tavisk \
        -fill '#eef7ff' -annotate +$2+48 Tavisk "$1"
}

logos() {
    # Configuration: a blue pad sending waves to the console.
    convert -size 83x51 xc:black logo.png
    gamepad logo.png 'translate 3.5,2' 34 '#8fd2ff-#0b4f9c' '#8fd2ff-#0b4f9c'
    logo_word logo.png 6
    convert logo.png -fill none -stroke '#419dfa' -strokewidth 1.6 \
        -draw 'arc 63,37 71,45 -50,50' -draw 'arc 60,34 74,48 -50,50' -draw 'arc 57,31 77,51 -50,50' \
        -stroke none -fill '#419dfa' -draw 'circle 65,41 66.6,41' logo.png
    convert logo.png -alpha off -colors 256 "gif:$out/logo_connection.gif"

    # Skins: half water, half wood, with a swatch of each.
    convert -size 83x51 xc:black logo.png
    gamepad logo.png 'translate 3.5,2' 34 '#8fd2ff-#0b4f9c' '#e8bf80-#5e3212'
    logo_word logo.png 6
    convert logo.png -stroke '#0b0b0b' -strokewidth 0.8 -fill '#2f8fe4' -draw 'circle 66,42 70,42' \
        -fill '#a5692f' -draw 'circle 75,42 79,42' logo.png
    convert logo.png -alpha off -colors 256 "gif:$out/logo_skin.gif"
}

# The FTP window's bent arrows. Each stands beside a copy button that covers
# the middle of the picture, so the upright runs along the outer edge; the arms
# reach into the frame above and the frame below.
ftp_arrows() {
    local blue='rgb(65,157,250)'
    convert -size 43x123 xc:black -fill none -stroke "$blue" -strokewidth 5 \
        -draw 'stroke-linejoin round path "M 40,114 L 13,114 Q 4,114 4,105 L 4,17 Q 4,8 13,8 L 29,8"' \
        -stroke none -fill "$blue" -draw 'polygon 28,0 42,8 28,16' \
        -alpha off -colors 64 "gif:$out/ftp_arrow01.gif"
    convert -size 43x123 xc:black -fill none -stroke "$blue" -strokewidth 5 \
        -draw 'stroke-linejoin round path "M 2,8 L 30,8 Q 39,8 39,17 L 39,105 Q 39,114 30,114 L 14,114"' \
        -stroke none -fill "$blue" -draw 'polygon 15,106 1,114 15,122' \
        -alpha off -colors 64 "gif:$out/ftp_arrow02.gif"
}

# Pixel pictures for the folder tree, drawn as XPM text. Their edges are hard,
# so the tree's background shows cleanly through the transparent colour,
# whatever colour it is.
xpm() { # out rows...
    local f=$1
    shift
    {
        echo '/* XPM */'
        echo 'static char *p[] = {'
        echo '"16 16 13 1",'
        echo '". c None", "# c #3a3020", "o c #f7d774", "y c #eeb73a", "h c #fff1b8", "s c #c48a1c",'
        echo '"w c #ffffff", "l c #9aa4b0", "f c #d8dde4", "b c #56626c", "d c #2a3036",'
        echo '"g c #54d05a", "G c #c8ffa0",'
        printf '"%s",\n' "$@" | sed '$ s/,$/};/'
    } >p.xpm
    convert p.xpm "gif:$f"
}

tree_pictures() {
    xpm "$out/tree_closed.gif" \
        "................" "................" ".#####.........." "#ooooo#........." \
        "#oooooo#######.." "#hhhhhhhhhhhhh#." "#hyyyyyyyyyyys#." "#hyyyyyyyyyyys#." \
        "#hyyyyyyyyyyys#." "#hyyyyyyyyyyys#." "#hyyyyyyyyyyys#." "#hyyyyyyyyyyys#." \
        "#sssssssssssss#." "###############." "................" "................"
    xpm "$out/tree_open.gif" \
        "................" "................" ".#####.........." "#ooooo#........." \
        "#oooooo######..." "#oooooooooooo#.." "#ooo###########." "#oo#hhhhhhhhhhh#" \
        "#oo#yyyyyyyyyy#." "#o#hyyyyyyyyyy#." "#o#yyyyyyyyyys#." "##hyyyyyyyyyys#." \
        "#hyyyyyyyyyys#.." "##############.." "................" "................"
    xpm "$out/tree_leaf.gif" \
        "................" "..########......" "..#wwwwww##....." "..#wwwwww#f#...." \
        "..#wwwwww#ff#..." "..#wwwwww#####.." "..#wwwwwwwwww#.." "..#wllllllllw#.." \
        "..#wwwwwwwwww#.." "..#wllllllllw#.." "..#wwwwwwwwww#.." "..#wllllllwww#.." \
        "..#wwwwwwwwww#.." "..#wwwwwwwwww#.." "..############.." "................"
    xpm "$out/tree_root.gif" \
        "................" "................" "................" ".##############." \
        "#ffffffffffffff#" "#fbbbbbbbbbbbbd#" "#fbbbbbggbbbbbd#" "#fbbbbgGGgbbbbd#" \
        "#fbbbbgGGgbbbbd#" "#fbbbbbggbbbbbd#" "#fbbbbbbbbbbbbd#" "#fdddddddddddd##" \
        "#dddddddddddddd#" ".##############." "..##........##.." "................"
}

# The program's icon, drawn at each size rather than scaled, so small ones stay sharp.
icon_at() { # size file
    local n=$1
    convert -size ${n}x$n xc:none "$2"
    gamepad "$2" "$(awk -v n="$n" 'BEGIN { f = n / 32
        printf "translate %g,%g scale %g,%g", 0.5 * f, 9 * f, 0.41 * f, 0.41 * f }')" \
        $((23 * n / 32)) '#8fd2ff-#0b4f9c' '#8fd2ff-#0b4f9c'
}

icons() {
    local n
    for n in 16 32 48 64 128 256; do
        icon_at $n icon$n.png
        # No time stamps, so a re-run changes nothing.
        convert icon$n.png -define png:exclude-chunks=date,time "png32:$out/icon_$n.png"
    done
    convert icon32.png icon16.png icon48.png icon256.png "$out/icon.ico"
}

main() {
    aqua_main
    aqua_buttons
    wood_main
    wood_buttons
    keys
    logos
    ftp_arrows
    tree_pictures
    icons
    identify -format '%f %m %wx%h\n' "$out"/*.gif "$out"/*.jpg "$out"/icon*.png
}

main
