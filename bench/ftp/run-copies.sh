#!/bin/bash
# FTP copies benchmark: the FTP window (a click on its button, progress window and all) beside
# ftpcat and curl, against vsftpd on 127.0.0.1, in the same run:
#   a 1 GiB download to disk and a 1 GiB upload from it, each way through the window, ftpcat
#   and curl; uploads also into a server folder on tmpfs, where no disk is involved.
# Every transfer is flushed to disk before the clock stops (the downloaded file on this side, the
# uploaded one on the server's side), for every client alike.
# Like for like: the window is timed from its click, the others from their start (connect and
# login included); so each one's fixed cost, the same copy of a 1-byte file in the same run, is
# taken off its time, and what is compared is the time the 1 GiB itself took.
# Usage: sudo bench/ftp/run-copies.sh [path/to/ftpcat [path/to/ftp-window-copy]]
#   (default: build/ftpcat, build/ftp-window-copy). BENCH_RUNS (5) sets the number of runs,
#   BENCH_DIR the work folder on disk (/var/tmp), BENCH_SIZE_MIB the file's size (1024).
# Needs root (vsftpd logs in a local user and chroots), about 4 GiB of disk in $BENCH_DIR and
# twice the file's size free in /dev/shm. Installs vsftpd and curl with apt-get when they are
# missing. Not a test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vsftpd.sh"
ftpcat=$(realpath "${1:-$here/../../build/ftpcat}")
window=$(realpath "${2:-$here/../../build/ftp-window-copy}")
runs=${BENCH_RUNS:-5}
size_mib=${BENCH_SIZE_MIB:-1024}
user=tvcopies$$ # its own: other FTP benches may run at the same time

if [[ $EUID -ne 0 ]]; then
    echo "run as root (vsftpd logs in a local user): sudo $0 $*" >&2
    exit 2
fi
for tool in "$ftpcat" "$window"; do
    [[ -x $tool ]] || { echo "no $tool: build it first (cmake --build build)" >&2; exit 2; }
done
if ! command -v curl >/dev/null || [[ ! -x /usr/sbin/vsftpd ]]; then
    apt-get install -y --no-install-recommends vsftpd curl >/dev/null
fi

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/ftpcopies.XXXXXX")
shm=$(mktemp -d /dev/shm/ftpcopies.XXXXXX)
chmod 755 "$work" "$shm"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null && { wait "$p" 2>/dev/null || true; }; done
    rm -rf "$work" "$shm"
    bench_account_remove
    true
}
trap cleanup EXIT

bench_account "$user"

# start_server ROOT: a server whose login folder is ROOT (uploads go to ROOT/up); its port in
# $port. Not in a subshell: cleanup must know the server's process.
start_server() {
    local root=$1
    mkdir -p "$root/up"
    chown -R "$user" "$root"
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    vsftpd_conf "$root" 127.0.0.1 "$port" >"$root.conf"
    /usr/sbin/vsftpd "$root.conf" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.05
    done
}

disk_root=$work/root
tmpfs_root=$shm/root
mkdir -p "$disk_root" "$tmpfs_root" "$work/src" "$work/down"
echo "making a ${size_mib} MiB file in $work ..."
head -c $((size_mib << 20)) /dev/urandom > "$work/src/big.bin"
cp "$work/src/big.bin" "$disk_root/big.bin"
printf x > "$work/src/tiny.bin"
cp "$work/src/tiny.bin" "$disk_root/tiny.bin"
chown -R "$user" "$disk_root"
sync
start_server "$disk_root"
disk_port=$port
start_server "$tmpfs_root"
tmpfs_port=$port

export FTP_PASSWORD=$password QT_QPA_PLATFORM=offscreen
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

# Each transfer starts with a quiet disk: the previous result removed and everything flushed.
quiet() { rm -f "$work/down"/*.bin "$disk_root"/up/* "$tmpfs_root"/up/*; sync; }

# The window is timed from the click to the end of its handler (as the program prints it), then
# the flush: not its start-up or its connect. The other two from their start, connect included.
# elapsed CLIENT T0 CLICK_MS FILE -> ms, once FILE is flushed
elapsed() {
    local t1 t_sync=$(now)
    sync "$4"
    t1=$(now)
    if [[ $1 == window ]]; then
        echo $(($3 + ($t1 - t_sync) / 1000000))
    else
        ms "$2" "$t1"
    fi
}

download() {   # file client -> elapsed ms
    quiet
    local f=$1 t0 click=0 result
    t0=$(now)
    case $2 in
        curl) curl -sS --user "$user:$password" -o "$work/down/$f" "ftp://127.0.0.1:$disk_port/$f" ;;
        ftpcat) "$ftpcat" 127.0.0.1 "$disk_port" "$user" get / "$f" "$work/down/$f" ;;
        window) click=$("$window" get "$disk_port" "$user" "$work/down" "$f" 2>/dev/null) ;;
    esac
    result=$(elapsed "$2" "$t0" "$click" "$work/down/$f")
    cmp -s "$work/src/$f" "$work/down/$f" || { echo "$2: download differs" >&2; exit 1; }
    echo "$result"
}

upload() {   # where file client -> elapsed ms
    quiet
    local f=$2 t0 click=0 result port=$disk_port root=$disk_root
    [[ $1 == tmpfs ]] && port=$tmpfs_port root=$tmpfs_root
    t0=$(now)
    case $3 in
        curl) curl -sS --user "$user:$password" -T "$work/src/$f" "ftp://127.0.0.1:$port/up/$f" ;;
        ftpcat) "$ftpcat" 127.0.0.1 "$port" "$user" put /up "$work/src/$f" "$f" ;;
        window) click=$("$window" put "$port" "$user" "$work/src" "$f" 2>/dev/null) ;;
    esac
    result=$(elapsed "$3" "$t0" "$click" "$root/up/$f")
    [[ $(stat -c %s "$root/up/$f") == $(stat -c %s "$work/src/$f") ]] \
        || { echo "$3: upload incomplete" >&2; exit 1; }
    echo "$result"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The source file stays in the page cache for every run of every client alike.
cat "$work/src/big.bin" "$disk_root/big.bin" > /dev/null

clients="window ftpcat curl"
declare -A results
measure() {   # name command... (the client goes last)
    local name=$1 i client order t && shift
    for client in $clients; do results[$name-$client]=; done
    for i in $(seq "$runs"); do
        # Rotate who goes first, so that none always meets a busier disk.
        order=$(echo $clients | awk -v k=$((i % 3)) '{ for (j = 0; j < NF; j++) printf "%s ", $((j + k) % NF + 1) }')
        for client in $order; do
            t=$("$@" "$client")
            results[$name-$client]+="$t "
            echo "  $name $client run $i: $t ms"
        done
    done
}
for f in big tiny; do
    measure "download $f" download $f.bin
    measure "upload to disk $f" upload disk $f.bin
    measure "upload to tmpfs $f" upload tmpfs $f.bin
done
quiet

stats() { echo "$@" | tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)], a[1], a[NR]}'; }
echo
echo "vsftpd on 127.0.0.1; ${size_mib} MiB, flushed to disk before the clock stops; $runs runs each"
echo "whole times in ms (median, min-max); the fixed cost is the same copy of a 1-byte file"
printf '%-18s %-8s %20s %20s %12s\n' "" client "${size_mib} MiB" "1 byte (fixed)" "net MB/s"
declare -A net
for what in "download" "upload to disk" "upload to tmpfs"; do
    for client in $clients; do
        read -r bm blo bhi < <(stats ${results[$what big-$client]})
        read -r tm tlo thi < <(stats ${results[$what tiny-$client]})
        net[$what-$client]=$((bm - tm))
        awk -v n="$what" -v c="$client" -v bm="$bm" -v blo="$blo" -v bhi="$bhi" -v tm="$tm" \
            -v tlo="$tlo" -v thi="$thi" -v mib="$size_mib" 'BEGIN {
            printf "%-18s %-8s %7d (%5d-%5d) %7d (%5d-%5d) %8.0f\n", n, c, bm, blo, bhi, tm, tlo, thi,
                   mib * 1.048576 * 1000 / (bm - tm) }'
    done
done
echo
echo "net time (whole minus fixed, medians): window against ftpcat, ftpcat against curl"
for what in "download" "upload to disk" "upload to tmpfs"; do
    awk -v n="$what" -v w="${net[$what-window]}" -v f="${net[$what-ftpcat]}" -v c="${net[$what-curl]}" \
        'BEGIN { printf "%-18s window %.3fx ftpcat'"'"'s time   ftpcat %.3fx curl'"'"'s time\n", n, w / f, f / c }'
done
# Per run, so the spread of the comparison shows too: the big copy's time over ftpcat's in the
# same round, each with the median fixed cost off.
echo
echo "window over ftpcat per round (net):"
for what in "download" "upload to disk" "upload to tmpfs"; do
    read -r wt _ < <(stats ${results[$what tiny-window]})
    read -r ft _ < <(stats ${results[$what tiny-ftpcat]})
    paste <(echo ${results[$what big-window]} | tr ' ' '\n') <(echo ${results[$what big-ftpcat]} | tr ' ' '\n') \
        | awk -v n="$what" -v wt="$wt" -v ft="$ft" 'NF == 2 {printf "%s%.3f", (NR > 1 ? " " : n ": "), ($1 - wt) / ($2 - ft)} END {print ""}'
done
