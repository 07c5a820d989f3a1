#!/bin/bash
# FTP benchmark: ftpcat beside curl against vsftpd on 127.0.0.1, in the same run.
#   download of a 1 GiB file into a file on disk, upload of it from disk, listing of a folder of
#   10,000 entries. Every transfer is flushed to disk before the clock stops (the downloaded file
#   on this side, the uploaded one on the server's side), for both clients alike.
# Usage: sudo bench/ftp/run.sh [path/to/ftpcat]   (default: build/ftpcat)
#   BENCH_RUNS (7) and BENCH_LIST_RUNS (21) set the number of runs, BENCH_SIZE_MIB (1024) the
#   file's size; BENCH_DIR the work folder.
# Needs root (vsftpd logs in a local user and chroots) and about 3 GiB of disk in $BENCH_DIR
# (default /var/tmp). Installs vsftpd and curl with apt-get when they are missing. Not a test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vsftpd.sh"
ftpcat=$(realpath "${1:-$here/../../build/ftpcat}")
runs=${BENCH_RUNS:-7}
list_runs=${BENCH_LIST_RUNS:-21}
size_mib=${BENCH_SIZE_MIB:-1024}
entries=10000
user=tvbench$$ # its own: other FTP benches may run at the same time

if [[ $EUID -ne 0 ]]; then
    echo "run as root (vsftpd logs in a local user): sudo $0 $*" >&2
    exit 2
fi
if [[ ! -x $ftpcat ]]; then
    echo "no ftpcat at $ftpcat: build it first (cmake --build build --target ftpcat)" >&2
    exit 2
fi
if ! command -v curl >/dev/null || [[ ! -x /usr/sbin/vsftpd ]]; then
    apt-get install -y --no-install-recommends vsftpd curl >/dev/null
fi

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/ftpbench.XXXXXX")
chmod 755 "$work"   # the server's user must get in
vsftpd_pid=
cleanup() {
    [[ -n $vsftpd_pid ]] && kill "$vsftpd_pid" 2>/dev/null && { wait "$vsftpd_pid" 2>/dev/null || true; }
    rm -rf "$work"
    bench_account_remove
    true
}
trap cleanup EXIT

bench_account "$user"

root=$work/root
mkdir -p "$root/many"
echo "making a ${size_mib} MiB file and a folder of $entries entries in $work ..."
head -c $((size_mib << 20)) /dev/urandom > "$root/big.bin"
(cd "$root/many" && seq -f "entry-%05g.dat" 1 $entries | xargs touch)
chown -R "$user" "$root"
sync

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
vsftpd_conf "$root" 127.0.0.1 "$port" >"$work/vsftpd.conf"
/usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
done

url="ftp://127.0.0.1:$port"
export FTP_PASSWORD=$password
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

# Each transfer starts with a quiet disk: the previous result removed and everything flushed.
quiet() { rm -f "$work/down.bin" "$root"/up-*.bin; sync; }

download() {   # client -> elapsed ms
    quiet
    local t0 t1
    t0=$(now)
    if [[ $1 == curl ]]; then
        curl -sS --user "$user:$password" -o "$work/down.bin" "$url/big.bin"
    else
        "$ftpcat" 127.0.0.1 "$port" "$user" get / big.bin "$work/down.bin"
    fi
    sync "$work/down.bin"
    t1=$(now)
    cmp -s "$root/big.bin" "$work/down.bin" || { echo "$1: download differs" >&2; exit 1; }
    ms "$t0" "$t1"
}

upload() {   # client -> elapsed ms
    quiet
    local t0 t1 target=up-$1.bin
    t0=$(now)
    if [[ $1 == curl ]]; then
        curl -sS --user "$user:$password" -T "$root/big.bin" "$url/$target"
    else
        "$ftpcat" 127.0.0.1 "$port" "$user" put / "$root/big.bin" "$target"
    fi
    sync "$root/$target"
    t1=$(now)
    [[ $(stat -c %s "$root/$target") == $(stat -c %s "$root/big.bin") ]] \
        || { echo "$1: upload incomplete" >&2; exit 1; }
    ms "$t0" "$t1"
}

list() {   # client -> elapsed ms
    local t0 t1 lines
    t0=$(now)
    if [[ $1 == curl ]]; then
        lines=$(curl -sS --user "$user:$password" "$url/many/" | wc -l)
    else
        lines=$("$ftpcat" 127.0.0.1 "$port" "$user" ls /many | wc -l)
    fi
    t1=$(now)
    [[ $lines == "$entries" ]] || { echo "$1: listed $lines entries" >&2; exit 1; }
    ms "$t0" "$t1"
}

median() { tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The source file stays in the page cache for every run of both clients alike.
cat "$root/big.bin" > /dev/null

declare -A results
for what in download upload; do
    for client in curl ftpcat; do results[$what-$client]=; done
    for i in $(seq "$runs"); do
        # Alternate who goes first, so that neither always meets a busier disk.
        if (( i % 2 )); then order="curl ftpcat"; else order="ftpcat curl"; fi
        for client in $order; do
            t=$($what "$client")
            results[$what-$client]+="$t "
            echo "  $what $client run $i: $t ms"
        done
    done
done
for client in curl ftpcat; do results[list-$client]=; done
for i in $(seq "$list_runs"); do
    if (( i % 2 )); then order="curl ftpcat"; else order="ftpcat curl"; fi
    for client in $order; do results[list-$client]+="$(list "$client") "; done
done
quiet

echo
echo "vsftpd on 127.0.0.1; ${size_mib} MiB file, flushed to disk before the clock stops;"
echo "median of $runs runs ($list_runs for the listing)"
printf '%-22s %14s %14s   %s\n' "" curl ftpcat "ftpcat against curl"
for what in download upload; do
    c=$(echo ${results[$what-curl]} | median)
    f=$(echo ${results[$what-ftpcat]} | median)
    awk -v w="$what ${size_mib} MiB" -v c="$c" -v f="$f" -v mib="$size_mib" 'BEGIN {
        printf "%-22s %9.0f MB/s %9.0f MB/s   %.2fx the throughput\n", w,
               mib*1.048576/(c/1000), mib*1.048576/(f/1000), c/f }'
done
c=$(echo ${results[list-curl]} | median)
f=$(echo ${results[list-ftpcat]} | median)
awk -v w="list $entries entries" -v c="$c" -v f="$f" 'BEGIN {
    printf "%-22s %11d ms %11d ms   %.2fx the time\n", w, c, f, f/c }'
