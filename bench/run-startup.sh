#!/usr/bin/env bash
# Start-up time and memory of the remote beside a bare Qt program that shows the same two windows
# (bench/startup/bare_qt.cpp), in one run, on a virtual display of its own with openbox.
#   exec -> dialog viewable, and Return -> second window viewable: the first Expose of each
#   window as the X server reports it (bench/startup/xprobe.cpp), never a poll.
#   memory (RSS / USS in MiB, USS beside a program that maps the same libraries) of the bare
#   program and of the remote in each of its states, and the time to show a 10,000-entry server
#   folder and a 50,000-file PC folder beside curl's LIST and `ls` of the same folders.
# The remote runs against the console stand-in in tools/in-sandbox.sh: no root, no traffic off
# loopback. Usage: bench/run-startup.sh [RUNS]   (default 11; BENCH_BIG_RUNS, 7, for the states)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

runs=${1:-11}
big_runs=${BENCH_BIG_RUNS:-7}
dialog_title="Tavisk Remote v1.5 - Configuration"
remote_title="Tavisk Remote"

if [[ ${BENCH_INSIDE:-} != 1 ]]; then
    . tools/packages.sh
    ensure_packages $TAVISK_DEMO_PACKAGES xvfb openbox x11-utils libx11-dev libxtst-dev curl
    [[ -d build ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake -S . -B build >/dev/null # finds the X libraries the probe needs
    cmake --build build --target tavisk-remote bare-qt x-startup-probe remote-states -j6 >/dev/null
    start_display
    trap stop_display EXIT
    BENCH_INSIDE=1 tools/in-sandbox.sh --quiet -- "$0" "$@"
    exit
fi

export QT_QPA_PLATFORM=xcb
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-startup.XXXXXX")
# On a desktop the libraries are shared with other programs; without one, USS would count them
# as each measured program's own, and with others' programs it would swing with what they map.
# This one maps every library the remote does (but from a file of its own, so the remote's own
# code stays its own) and sits rolled up for the whole run.
cp build/remote-states "$work/sharer"
mkfifo "$work/sharer.in"
sleep infinity >"$work/sharer.in" &
sharer_input=$!
"$work/sharer" <"$work/sharer.in" >/dev/null 2>&1 &
sharer=$!
trap 'kill $sharer $sharer_input; rm -rf "$work"' EXIT
cp build/tavisk-remote "$work/"
# The password goes in clear into the file once; the first start moves it into the store, so
# that every measured start reads it from there as a user's would.
/usr/bin/python3 tools/console-standin/ipdat.py "$work/ip.dat" "$STANDIN_ADDRESS" \
    "$STANDIN_USER" "$STANDIN_PASSWORD"

gone() { while kill -0 "$1" 2>/dev/null; do sleep 0.02; done; }

declare -A dialog second rss uss
start_once() {   # name command... -> fills the tables
    local name=$1 out=$work/probe.out pid
    shift
    build/x-startup-probe "$title1" "$title2" -- "$@" >"$out" 2>"$work/probe.err" \
        || { cat "$work/probe.err" >&2; exit 1; }
    read -r pid d s < <(sed 's/[a-z_]*=//g' "$out")
    sleep 0.5
    read -r r u < <(memory_of "$pid")
    kill "$pid"
    gone "$pid"
    dialog[$name]+="$d " second[$name]+="$s " rss[$name]+="$r " uss[$name]+="$u "
}
remote() { title1=$dialog_title title2=$remote_title start_once remote "$work/tavisk-remote"; }
bare() { title1="bare-qt dialog" title2="bare-qt strip" start_once bare build/bare-qt; }

remote; bare # warm-up (and the password into the store); not counted
for name in remote bare; do dialog[$name]= second[$name]= rss[$name]= uss[$name]=; done
for i in $(seq "$runs"); do
    if ((i % 2)); then remote; bare; else bare; remote; fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }
row() { printf '%-44s %12s %12s %8s\n' "$@"; }
m() { echo ${1} | median; }
echo "Xvfb + openbox; medians of $runs starts each, taken in turn"
row "" remote bare-qt ratio
for what in dialog second; do
    declare -n t=$what
    label=$([[ $what == dialog ]] && echo "exec -> dialog viewable (ms)" || echo "Return -> second window viewable (ms)")
    row "$label" "$(m "${t[remote]}")" "$(m "${t[bare]}")" "$(ratio "$(m "${t[remote]}")" "$(m "${t[bare]}")")"
done
row "memory, rolled up / second window (RSS MiB)" "$(m "${rss[remote]}")" "$(m "${rss[bare]}")" \
    "$(ratio "$(m "${rss[remote]}")" "$(m "${rss[bare]}")")"
row "memory, rolled up / second window (USS MiB)" "$(m "${uss[remote]}")" "$(m "${uss[bare]}")" \
    "$(ratio "$(m "${uss[remote]}")" "$(m "${uss[bare]}")")"
bare_uss=$(m "${uss[bare]}")

# --- The remote's later states, with big folders on both sides.
entries=10000 files=50000
mkdir -p "$STANDIN_ROOT/E/many" "$work/pc"
(cd "$STANDIN_ROOT/E/many" && seq -f "entry-%05g.dat" 1 $entries | xargs touch)
(cd "$work/pc" && seq -f "file-%05g.dat" 1 $files | xargs touch)

curl_list= ls_list=
url="ftp://$STANDIN_USER:$STANDIN_PASSWORD@$STANDIN_ADDRESS/E/many/"
yardsticks() {   # curl's LIST and ls, each right after the remote's run, so both meet one load
    local t0 t1 n
    t0=$(date +%s%N)
    n=$(curl -sS "$url" | wc -l)
    t1=$(date +%s%N)
    [[ $n == "$entries" ]] || { echo "curl listed $n entries" >&2; exit 1; }
    curl_list+="$(((t1 - t0) / 1000)) "
    t0=$(date +%s%N)
    ls "$work/pc" >/dev/null
    t1=$(date +%s%N)
    ls_list+="$(((t1 - t0) / 1000)) "
}

declare -A mem
states="rolled-up rolled-down-connected ftp-open big-folders ftp-closed"
tree= pc= peak=
for i in $(seq "$big_runs"); do
    coproc DRIVER { exec build/remote-states --server-folder E/many --pc-folder "$work/pc" 2>&1; }
    pid=$DRIVER_PID
    while read -r -u "${DRIVER[0]}" kind a b c d; do
        case $kind in
            state)
                sleep 0.5
                read -r r u < <(memory_of "$pid")
                mem[$a-rss]+="$r " mem[$a-uss]+="$u "
                [[ $a == big-folders ]] && peak+="$(peak_of "$pid") "
                echo >&"${DRIVER[1]}" ;;
            time)
                [[ $a == server-tree ]] && tree+="$b " || pc+="$b "
                [[ $d == "$entries" || $d == "$files" ]] || { echo "$a: $d entries shown" >&2; exit 1; } ;;
            *) echo "remote-states: $kind $a $b $c $d" >&2 ;;
        esac
    done
    wait "$pid" || { echo "remote-states failed" >&2; exit 1; }
    yardsticks
done
us_ms() { awk -v v="$(echo $1 | median)" 'BEGIN {printf "%.1f", v/1000}'; }

echo
echo "The remote's states (remote-states against the stand-in; medians of $big_runs runs)"
printf '%-44s %10s %10s\n' "" "RSS MiB" "USS MiB"
for s in $states; do
    printf '%-44s %10s %10s\n' "$s" "$(m "${mem[$s-rss]}")" "$(m "${mem[$s-uss]}")"
done
printf '%-44s %10s\n' "peak RSS with both big folders shown" "$(m "$peak")"
echo "rolled down and connected, USS against bare-qt's: $(ratio "$(m "${mem[rolled-down-connected-uss]}")" "$bare_uss")"
echo "after the FTP window closed, RSS above before it opened: $(awk -v a="$(m "${mem[ftp-closed-rss]}")" \
    -v b="$(m "${mem[rolled-down-connected-rss]}")" 'BEGIN {printf "%.1f MiB", a-b}')"
echo
printf '%-44s %10s %10s %8s\n' "" remote yardstick ratio
printf '%-44s %10s %10s %8s\n' "server tree, $entries entries shown (ms; curl LIST)" \
    "$(m "$tree")" "$(us_ms "$curl_list")" "$(ratio "$(m "$tree")" "$(us_ms "$curl_list")")"
printf '%-44s %10s %10s %8s\n' "PC files, $files shown (ms; ls)" \
    "$(m "$pc")" "$(us_ms "$ls_list")" "$(ratio "$(m "$pc")" "$(us_ms "$ls_list")")"
