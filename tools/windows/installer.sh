#!/usr/bin/env bash
# Makes the Windows installer from the unpacked program folder (the zip's folder), with
# Debian's NSIS:
#   tools/windows/installer.sh FOLDER [SETUP.EXE]
# The installer lands in build-windows/tavisk-remote-<version>-setup.exe unless named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tools/packages.sh"

if [ $# -lt 1 ] || [ ! -f "$1/tavisk-remote.exe" ]; then
    echo "usage: $0 PROGRAM_FOLDER [SETUP.EXE] (the folder holds tavisk-remote.exe)" >&2
    exit 2
fi
folder=$(cd "$1" && pwd)
# The version is the project's, with a third number as Windows wants.
version=$(sed -n 's/^project([^ ]* VERSION \([0-9]*\.[0-9]*\).*/\1.0/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "$0: no version in CMakeLists.txt" >&2; exit 1; }
out=${2:-$root/build-windows/tavisk-remote-$version-setup.exe}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

ensure_packages nsis imagemagick

# The lists of what to install and, for the uninstaller, what to remove: the folder's own files
# and no other, so that nothing a user left there goes with them.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
nsis_path() { echo "${1//\//\\}"; }
(
    cd "$folder"
    while IFS= read -r dir; do
        echo "SetOutPath \"\$INSTDIR${dir:+\\$(nsis_path "$dir")}\""
        find "./$dir" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort |
            while IFS= read -r f; do echo "File \"$folder/${dir:+$dir/}$f\""; done
    done < <(find . -type d -printf '%P\n' | LC_ALL=C sort)
    echo "SetOutPath \"\$INSTDIR\""
) >"$lists/install.nsh"
(
    cd "$folder"
    find . -type f -printf '%P\n' | LC_ALL=C sort |
        while IFS= read -r f; do echo "Delete \"\$INSTDIR\\$(nsis_path "$f")\""; done
    # Deepest first; RMDir leaves a folder that still holds something.
    find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r |
        while IFS= read -r d; do echo "RMDir \"\$INSTDIR\\$(nsis_path "$d")\""; done
) >"$lists/uninstall.nsh"

# The pages' pictures from the program's own: its icon and logo on the dialog's black for the
# welcome and finish pages, the icon on white for the others' headers. Uncompressed 24-bit, as
# the installer's pages read them.
pictures=$root/src/resources
convert -size 164x314 xc:black \( "$pictures/icon_128.png" \) -geometry +18+56 -composite \
    \( "$pictures/logo_connection.gif" \) -geometry +40+204 -composite \
    -alpha off -type TrueColor "BMP3:$lists/side.bmp"
convert -size 150x57 xc:white \( "$pictures/icon_48.png" \) -geometry +96+4 -composite \
    -alpha off -type TrueColor "BMP3:$lists/header.bmp"

# The holder and year the Debian package names.
copyright="Copyright © $(sed -n 's/^Copyright: //p' "$root/dist/linux/copyright" | head -1)"

size_kb=$(du -sk "$folder" | cut -f1)
makensis -V2 -NOCD -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DOUTFILE="$out" -DICON="$root/src/resources/icon.ico" \
    -DCOPYRIGHT="$copyright" -DFILES_DIR="$lists" -DPICTURES_DIR="$lists" \
    -DSIZE_KB="$size_kb" "$here/installer.nsi"
echo "$(du -h "$out" | cut -f1) in $out"
