#!/usr/bin/env bash
# Lists every include that goes the wrong way between the layers (see README, Layout) and exits
# non-zero when there is one. The build refuses them too; this shows the graph without building.
set -euo pipefail
cd "$(dirname "$0")/../src"

windows=(connection remote ftp log skins)
# What each folder may include besides itself and Qt.
declare -A allowed=(
    [platform]=""
    [settings]="platform"
    [net]="platform"
    [sockets]=""
    [ftpclient]="platform sockets"
    [web]="platform sockets"
    [ftpcat]="ftpclient platform"
    [windowing]="platform settings"
    [windowlinks]="windowing"
    [app]="${windows[*]} windowing windowlinks settings platform"
)
core="platform sockets settings net ftpclient web"
for w in "${windows[@]}"; do
    allowed[$w]="$core windowing windowlinks"
done

status=0
for folder in "${!allowed[@]}"; do
    for f in $(find "$folder" -name '*.cpp' -o -name '*.h'); do
        while IFS= read -r inc; do
            if [[ "$inc" == *../* ]]; then
                echo "src/$f: #include \"$inc\" (by the folder's name, not by a relative path)"
                status=1
                continue
            fi
            target=${inc%/*}
            [ "$target" = "$inc" ] && continue # same folder
            [ "$target" = "$folder" ] && continue
            if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
                echo "src/$f: #include \"$inc\" ($folder may not use $target)"
                status=1
            fi
        done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$f")
    done
done
exit $status
