#!/usr/bin/env bash
# Start-up time and memory of the remote beside a bare Qt program that shows the same two windows
# (bench/startup/bare_qt.cpp), in one run, on a virtual display of its own with openbox.
#   exec -> dialog viewable, and Return -> second window viewable: the first Expose of each
#   window as the X server reports it (bench/startup/xprobe.cpp), never a poll.
#   memory (RSS / USS / Private_Dirty in MiB, beside a program that maps the same libraries) of
#   the bare program and of the remote in each of its states, and the time to show a
#   10,000-entry server folder and a 50,000-file PC folder beside curl's LIST and `ls` of the
#   same folders.
# Every figure is printed as median (minimum-maximum) over the runs; the two programs start in
# turn, and the ratio is taken per pair of starts, then its median and range.
# Big folders like for like: each side's fixed cost, the same work on a folder of one entry in
# the same run (curl's start, connect and login; the tree's listing round trips; `ls` and the
# PC list on an empty folder), is taken off its time, so the ratio compares what the entries
# themselves cost each side. The whole times are printed beside.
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
# A file just written stays in the page cache as dirty pages until written back, and its mapped
# pages count as the process's Private_Dirty until then: the remote's own code would, the bare
# program's not.
sync "$work/tavisk-remote" "$work/sharer" build/tavisk-remote build/remote-states build/bare-qt
# The password goes in clear into the file once; the first start moves it into the store, so
# that every measured start reads it from there as a user's would.
/usr/bin/python3 tools/console-standin/ipdat.py "$work/ip.dat" "$STANDIN_ADDRESS" \
    "$STANDIN_USER" "$STANDIN_PASSWORD"

gone() { while kill -0 "$1" 2>/dev/null; do sleep 0.02; done; }

# "RSS USS Private_Dirty" of a process in MiB.
memory3_of() {
    awk '/^Rss:/ {r=$2} /^Private_(Clean|Dirty):/ {u+=$2} /^Private_Dirty:/ {d=$2}
         END {printf "%.2f %.2f %.2f\n", r/1024, u/1024, d/1024}' "/proc/$1/smaps_rollup"
}

declare -A dialog second rss uss dirty
start_once() {   # name command... -> fills the tables
    local name=$1 out=$work/probe.out pid
    shift
    build/x-startup-probe "$title1" "$title2" -- "$@" >"$out" 2>"$work/probe.err" \
        || { cat "$work/probe.err" >&2; exit 1; }
    read -r pid d s < <(sed 's/[a-z_]*=//g' "$out")
    sleep 0.5
    read -r r u pd < <(memory3_of "$pid")
    kill "$pid"
    gone "$pid"
    dialog[$name]+="$d " second[$name]+="$s " rss[$name]+="$r " uss[$name]+="$u " dirty[$name]+="$pd "
}
remote() { title1=$dialog_title title2=$remote_title start_once remote "$work/tavisk-remote"; }
bare() { title1="bare-qt dialog" title2="bare-qt strip" start_once bare build/bare-qt; }

remote; bare # warm-up (and the password into the store); not counted
for name in remote bare; do dialog[$name]= second[$name]= rss[$name]= uss[$name]= dirty[$name]=; done
for i in $(seq "$runs"); do
    if ((i % 2)); then remote; bare; else bare; remote; fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }
m() { echo ${1} | median; }
# median (min-max) of a list of numbers
mmm() { echo "$@" | tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s (%s-%s)", a[int((NR+1)/2)], a[1], a[NR]}'; }
# the ratios of two lists taken pair by pair, as median (min-max)
pair_ratios() {
    mmm "$(paste <(echo $1 | tr ' ' '\n') <(echo $2 | tr ' ' '\n') | awk 'NF == 2 {printf "%.2f ", $1/$2}')"
}
row() { printf '%-44s %22s %22s %18s\n' "$@"; }
echo "Xvfb + openbox; $runs starts each, taken in turn; median (min-max)"
row "" remote bare-qt "ratio per pair"
for what in dialog second rss uss dirty; do
    declare -n t=$what
    case $what in
        dialog) label="exec -> dialog viewable (ms)" ;;
        second) label="Return -> second window viewable (ms)" ;;
        rss) label="rolled up / second window, RSS (MiB)" ;;
        uss) label="rolled up / second window, USS (MiB)" ;;
        dirty) label="rolled up / second window, Private_Dirty" ;;
    esac
    row "$label" "$(mmm ${t[remote]})" "$(mmm ${t[bare]})" "$(pair_ratios "${t[remote]}" "${t[bare]}")"
done
bare_uss=$(m "${uss[bare]}") bare_dirty=$(m "${dirty[bare]}")

# --- The remote's later states, with big folders on both sides.
entries=10000 files=50000
mkdir -p "$STANDIN_ROOT/E/many" "$STANDIN_ROOT/E/one" "$work/pc" "$work/pc-none"
(cd "$STANDIN_ROOT/E/many" && seq -f "entry-%05g.dat" 1 $entries | xargs touch)
touch "$STANDIN_ROOT/E/one/entry-1.dat"
(cd "$work/pc" && seq -f "file-%05g.dat" 1 $files | xargs touch)

curl_list= ls_list= curl_one= ls_none=
url="ftp://$STANDIN_USER:$STANDIN_PASSWORD@$STANDIN_ADDRESS/E"
us_since() { echo $((($(date +%s%N) - $1) / 1000)); }
yardsticks() {   # curl's LIST and ls, each right after the remote's run, so both meet one load
    local t0 n
    t0=$(date +%s%N)
    n=$(curl -sS "$url/one/" | wc -l)
    curl_one+="$(us_since "$t0") "
    [[ $n == 1 ]] || { echo "curl listed $n entries" >&2; exit 1; }
    t0=$(date +%s%N)
    n=$(curl -sS "$url/many/" | wc -l)
    curl_list+="$(us_since "$t0") "
    [[ $n == "$entries" ]] || { echo "curl listed $n entries" >&2; exit 1; }
    t0=$(date +%s%N)
    ls "$work/pc-none" >/dev/null
    ls_none+="$(us_since "$t0") "
    t0=$(date +%s%N)
    ls "$work/pc" >/dev/null
    ls_list+="$(us_since "$t0") "
}

declare -A mem
states="rolled-up rolled-down-connected ftp-open big-folders ftp-closed"
tree= pc= tree_one= pc_none= peak=
for i in $(seq "$big_runs"); do
    coproc DRIVER {
        exec build/remote-states --server-folder E/many --pc-folder "$work/pc" \
            --small-server-folder E/one --small-pc-folder "$work/pc-none" 2>&1
    }
    pid=$DRIVER_PID
    while read -r -u "${DRIVER[0]}" kind a b c d; do
        case $kind in
            state)
                sleep 0.5
                read -r r u pd < <(memory3_of "$pid")
                mem[$a-rss]+="$r " mem[$a-uss]+="$u " mem[$a-dirty]+="$pd "
                [[ $a == big-folders ]] && peak+="$(peak_of "$pid") "
                echo >&"${DRIVER[1]}" ;;
            time)
                case $a in
                    server-tree) tree+="$b "; [[ $d == "$entries" ]] ;;
                    pc-files) pc+="$b "; [[ $d == "$files" ]] ;;
                    server-tree-small) tree_one+="$b "; [[ $d == 1 ]] ;;
                    pc-files-small) pc_none+="$b "; [[ $d == 0 ]] ;;
                esac || { echo "$a: $d entries shown" >&2; exit 1; } ;;
            *) echo "remote-states: $kind $a $b $c $d" >&2 ;;
        esac
    done
    wait "$pid" || { echo "remote-states failed" >&2; exit 1; }
    yardsticks
done
ms_list() { for v in $1; do awk -v v="$v" 'BEGIN {printf "%.1f ", v/1000}'; done; }
diff_list() { paste <(echo $1 | tr ' ' '\n') <(echo $2 | tr ' ' '\n') | awk 'NF == 2 {printf "%.1f ", $1-$2}'; }

echo
echo "The remote's states (remote-states against the stand-in; $big_runs runs; median (min-max))"
printf '%-28s %22s %22s %22s\n' "" "RSS MiB" "USS MiB" "Private_Dirty MiB"
for s in $states; do
    printf '%-28s %22s %22s %22s\n' "$s" "$(mmm ${mem[$s-rss]})" "$(mmm ${mem[$s-uss]})" "$(mmm ${mem[$s-dirty]})"
done
printf '%-28s %22s\n' "peak RSS, big folders shown" "$(mmm $peak)"
over_bare() { for v in $1; do awk -v v="$v" -v b="$2" 'BEGIN {printf "%.2f ", v/b}'; done; }
echo "rolled down and connected against bare-qt's median: USS $(mmm $(over_bare "${mem[rolled-down-connected-uss]}" "$bare_uss"))," \
    "Private_Dirty $(mmm $(over_bare "${mem[rolled-down-connected-dirty]}" "$bare_dirty"))"
echo "after the FTP window closed, RSS above before it opened: $(awk -v a="$(m "${mem[ftp-closed-rss]}")" \
    -v b="$(m "${mem[rolled-down-connected-rss]}")" 'BEGIN {printf "%.1f MiB", a-b}')"

# Each run's remote against the yardstick of the same run, fixed costs off both.
curl_ms=$(ms_list "$curl_list") curl1_ms=$(ms_list "$curl_one")
ls_ms=$(ms_list "$ls_list") ls0_ms=$(ms_list "$ls_none")
tree_net=$(diff_list "$tree" "$tree_one") curl_net=$(diff_list "$curl_ms" "$curl1_ms")
pc_net=$(diff_list "$pc" "$pc_none") ls_net=$(diff_list "$ls_ms" "$ls0_ms")
echo
echo "Big folders, ms, median (min-max) of $big_runs runs; net = whole minus the one-entry (empty) folder"
printf '%-30s %20s %20s %20s\n' "" "whole" "fixed" "net"
printf '%-30s %20s %20s %20s\n' "server tree, $entries entries" "$(mmm $tree)" "$(mmm $tree_one)" "$(mmm $tree_net)"
printf '%-30s %20s %20s %20s\n' "curl LIST, $entries entries" "$(mmm $curl_ms)" "$(mmm $curl1_ms)" "$(mmm $curl_net)"
printf '%-30s %20s %20s %20s\n' "PC list, $files files" "$(mmm $pc)" "$(mmm $pc_none)" "$(mmm $pc_net)"
printf '%-30s %20s %20s %20s\n' "ls, $files files" "$(mmm $ls_ms)" "$(mmm $ls0_ms)" "$(mmm $ls_net)"
echo "net ratio per run: tree against curl $(pair_ratios "$tree_net" "$curl_net"), PC list against ls $(pair_ratios "$pc_net" "$ls_net")"
