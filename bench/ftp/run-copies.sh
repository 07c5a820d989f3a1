#!/bin/bash
# FTP copies benchmark: the FTP window (a click on its button, progress window and all) beside
# ftpcat and curl, against vsftpd on 127.0.0.1, in the same run:
#   a 1 GiB download to disk and a 1 GiB upload from it, each way through the window, ftpcat
#   and curl; uploads also into a server folder on tmpfs, where no disk is involved.
# Every transfer is flushed to disk before the clock stops (the downloaded file on this side, the
# uploaded one on the server's side), for every client alike.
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
quiet() { rm -f "$work/down/big.bin" "$disk_root"/up/* "$tmpfs_root"/up/*; sync; }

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

download() {   # client -> elapsed ms
    quiet
    local t0 click=0 result
    t0=$(now)
    case $1 in
        curl) curl -sS --user "$user:$password" -o "$work/down/big.bin" "ftp://127.0.0.1:$disk_port/big.bin" ;;
        ftpcat) "$ftpcat" 127.0.0.1 "$disk_port" "$user" get / big.bin "$work/down/big.bin" ;;
        window) click=$("$window" get "$disk_port" "$user" "$work/down" big.bin 2>/dev/null) ;;
    esac
    result=$(elapsed "$1" "$t0" "$click" "$work/down/big.bin")
    cmp -s "$work/src/big.bin" "$work/down/big.bin" || { echo "$1: download differs" >&2; exit 1; }
    echo "$result"
}

upload() {   # client where -> elapsed ms
    quiet
    local t0 click=0 result port=$disk_port root=$disk_root
    [[ $2 == tmpfs ]] && port=$tmpfs_port root=$tmpfs_root
    t0=$(now)
    case $1 in
        curl) curl -sS --user "$user:$password" -T "$work/src/big.bin" "ftp://127.0.0.1:$port/up/big.bin" ;;
        ftpcat) "$ftpcat" 127.0.0.1 "$port" "$user" put /up "$work/src/big.bin" big.bin ;;
        window) click=$("$window" put "$port" "$user" "$work/src" big.bin 2>/dev/null) ;;
    esac
    result=$(elapsed "$1" "$t0" "$click" "$root/up/big.bin")
    [[ $(stat -c %s "$root/up/big.bin") == $(stat -c %s "$work/src/big.bin") ]] \
        || { echo "$1: upload incomplete" >&2; exit 1; }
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
up_disk() { upload "$1" disk; }
up_tmpfs() { upload "$1" tmpfs; }
measure "download" download
measure "upload to disk" up_disk
measure "upload to tmpfs" up_tmpfs
quiet

echo
echo "vsftpd on 127.0.0.1; ${size_mib} MiB, flushed to disk before the clock stops; median of $runs runs"
printf '%-18s %12s %12s %12s   %-22s %s\n' "" window ftpcat curl "window against ftpcat" "ftpcat against curl"
for what in "download" "upload to disk" "upload to tmpfs"; do
    w=$(echo ${results[$what-window]} | median)
    f=$(echo ${results[$what-ftpcat]} | median)
    c=$(echo ${results[$what-curl]} | median)
    awk -v n="$what" -v w="$w" -v f="$f" -v c="$c" -v mib="$size_mib" 'BEGIN {
        r = mib * 1.048576 * 1000
        printf "%-18s %7.0f MB/s %7.0f MB/s %7.0f MB/s   %5.2fx the time          %.2fx the throughput\n",
               n, r / w, r / f, r / c, w / f, c / f }'
done
