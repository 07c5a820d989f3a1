#!/bin/bash
# FTP on an emulated home network: ftpcat beside curl and lftp in the same run, against vsftpd.
# Two network namespaces joined by one link shaped in user space (vde_switch + wirefilter; the
# kernel here has no netem) at 100 Mbit/s, once with a 1 ms and once with a 20 ms round trip.
# For each: a download and an upload of a file of SIZE MiB (256) between tmpfs folders, and the
# listing of a folder of 10,000 entries. The link's addresses are link-local (169.254.16.0/24)
# and exist only inside the two namespaces; nothing is routed anywhere else.
# Usage: sudo bench/ftp/run-lan.sh [path/to/ftpcat]   BENCH_SIZE_MIB, BENCH_RUNS (1),
# BENCH_LIST_RUNS (5), BENCH_RTTS ("1 20"). Needs root. Installs vde2, vsftpd, curl, lftp and
# ping when missing. Not a test.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/vsftpd.sh"
ftpcat=$(realpath "${1:-$here/../../build/ftpcat}")
size_mib=${BENCH_SIZE_MIB:-256}
runs=${BENCH_RUNS:-1}
list_runs=${BENCH_LIST_RUNS:-5}
entries=10000
rate=12500000 # bytes/s: 100 Mbit/s
user=tvlan$$ # its own: other FTP benches may run at the same time
client_ip=169.254.16.1 server_ip=169.254.16.2

[[ $EUID -eq 0 ]] || { echo "run as root: sudo $0 $*" >&2; exit 2; }
[[ -x $ftpcat ]] || { echo "no ftpcat at $ftpcat: build it first" >&2; exit 2; }
for tool in vde_switch:vde2 wirefilter:vde2 curl:curl lftp:lftp ping:iputils-ping; do
    command -v "${tool%%:*}" >/dev/null || apt-get install -y --no-install-recommends "${tool#*:}" >/dev/null
done
[[ -x /usr/sbin/vsftpd ]] || apt-get install -y --no-install-recommends vsftpd >/dev/null

tag=tb$$
ns_c=$tag-c ns_s=$tag-s
work=$(mktemp -d /dev/shm/ftplan.XXXXXX) # tmpfs: the link, not a disk, is what is measured
chmod 755 "$work"
vsftpd_pid= wire_pid= feed_pid=
cleanup() {
    [[ -n $vsftpd_pid ]] && kill "$vsftpd_pid" 2>/dev/null
    [[ -n $wire_pid ]] && kill "$wire_pid" 2>/dev/null
    [[ -n $feed_pid ]] && kill "$feed_pid" 2>/dev/null
    [[ -f $work/switch.pid ]] && kill "$(cat "$work/switch.pid")" 2>/dev/null
    ip netns del "$ns_c" 2>/dev/null
    ip netns del "$ns_s" 2>/dev/null
    rm -rf "$work"
    bench_account_remove
    true
}
trap cleanup EXIT

bench_account "$user"

root=$work/root
mkdir -p "$root/many" "$work/client"
echo "making a $size_mib MiB file and a folder of $entries entries in $work ..."
head -c $((size_mib << 20)) /dev/urandom >"$root/big.bin"
cp "$root/big.bin" "$work/client/up.bin"
(cd "$root/many" && seq -f "entry-%05g.dat" 1 $entries | xargs touch)
chown -R "$user" "$root"

ip netns add "$ns_c"
ip netns add "$ns_s"
for ns in "$ns_c" "$ns_s"; do ip -n "$ns" link set lo up; done
ip -n "$ns_c" tuntap add dev tc mode tap
ip -n "$ns_s" tuntap add dev ts mode tap
ip -n "$ns_c" addr add $client_ip/24 dev tc
ip -n "$ns_s" addr add $server_ip/24 dev ts
ip -n "$ns_c" link set tc up
ip -n "$ns_s" link set ts up

# One shaped link: a hub on the client's tap, and wirefilter between it and the server's tap.
# $1: wirefilter's delay, whole ms; "10" delays each direction, "LR1" only one.
link_up() {
    [[ -n $wire_pid ]] && { kill "$wire_pid"; wait "$wire_pid" 2>/dev/null || true; wire_pid=; }
    # wirefilter ends when its standard input does: feed it one that never ends.
    if [[ -z $feed_pid ]]; then
        mkfifo "$work/wire.in"
        sleep infinity >"$work/wire.in" &
        feed_pid=$!
    fi
    if [[ ! -f $work/switch.pid ]]; then
        ip netns exec "$ns_c" vde_switch --daemon --hub --tap tc --sock "$work/switch" \
            --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
        for _ in $(seq 50); do [[ -S $work/switch/ctl ]] && break; sleep 0.1; done
    fi
    ip netns exec "$ns_s" wirefilter -v "$work/switch:tap://ts" -d "$1" -b $rate \
        <"$work/wire.in" >"$work/wire.log" 2>&1 &
    wire_pid=$!
    for _ in $(seq 50); do
        ip netns exec "$ns_c" ping -c 1 -W 1 $server_ip >/dev/null 2>&1 && return 0
    done
    echo "the link did not come up" >&2
    exit 1
}

port=21
# The passive ports in a range of their own, beside the shared settings.
{
    vsftpd_conf "$root" "$server_ip" "$port"
    printf 'pasv_min_port=30000
pasv_max_port=30099
'
} >"$work/vsftpd.conf"
ip netns exec "$ns_s" /usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!

inc() { ip netns exec "$ns_c" "$@"; }
url="ftp://$server_ip:$port"
export FTP_PASSWORD=$password
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

download() {
    rm -f "$work/client/down.bin"
    local t0 t1
    t0=$(now)
    case $1 in
        curl) inc curl -sS --user "$user:$password" -o "$work/client/down.bin" "$url/big.bin" ;;
        lftp) inc lftp -u "$user,$password" -e "get /big.bin -o $work/client/down.bin; quit" "$url" ;;
        ftpcat) inc "$ftpcat" $server_ip $port "$user" get / big.bin "$work/client/down.bin" ;;
    esac
    t1=$(now)
    cmp -s "$root/big.bin" "$work/client/down.bin" || { echo "$1: download differs" >&2; exit 1; }
    ms "$t0" "$t1"
}

upload() {
    local t0 t1 target=up-$1.bin
    rm -f "$root/$target"
    t0=$(now)
    case $1 in
        curl) inc curl -sS --user "$user:$password" -T "$work/client/up.bin" "$url/$target" ;;
        lftp) inc lftp -u "$user,$password" -e "put $work/client/up.bin -o /$target; quit" "$url" ;;
        ftpcat) inc "$ftpcat" $server_ip $port "$user" put / "$work/client/up.bin" "$target" ;;
    esac
    t1=$(now)
    cmp -s "$root/$target" "$work/client/up.bin" || { echo "$1: upload differs" >&2; exit 1; }
    rm -f "$root/$target"
    ms "$t0" "$t1"
}

list() {
    local t0 t1 lines
    t0=$(now)
    case $1 in
        curl) lines=$(inc curl -sS --user "$user:$password" "$url/many/" | wc -l) ;;
        lftp) lines=$(inc lftp -u "$user,$password" -e "cls -1 /many/; quit" "$url" | wc -l) ;;
        ftpcat) lines=$(inc "$ftpcat" $server_ip $port "$user" ls /many | wc -l) ;;
    esac
    t1=$(now)
    [[ $lines == "$entries" ]] || { echo "$1: listed $lines entries" >&2; exit 1; }
    ms "$t0" "$t1"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
clients="curl lftp ftpcat"
# wirefilter takes whole milliseconds: 1 ms of round trip is 1 ms on one direction only.
declare -A delay=([1]=LR1 [20]=10)
for rtt in ${BENCH_RTTS:-1 20}; do
    link_up "${delay[$rtt]}"
    measured=$(inc ping -c 10 -i 0.2 -q $server_ip | awk -F/ '/rtt/ {print $5}')
    declare -A results=()
    for what in download upload list; do
        n=$([[ $what == list ]] && echo "$list_runs" || echo "$runs")
        for i in $(seq "$n"); do
            # A different client goes first each time.
            set -- $clients
            for _ in $(seq $((i % 3))); do set -- "${@:2}" "$1"; done
            for client in "$@"; do
                results[$what-$client]+="$($what "$client") "
            done
        done
    done
    echo
    echo "100 Mbit/s, ${rtt} ms round trip (ping, idle: $measured ms); $size_mib MiB to tmpfs;" \
        "median of $runs (listing: $list_runs)"
    printf '%-22s %16s %16s %16s   %s\n' "" curl lftp ftpcat "ftpcat: vs curl, of the link"
    for what in download upload; do
        c=$(echo ${results[$what-curl]} | median)
        l=$(echo ${results[$what-lftp]} | median)
        f=$(echo ${results[$what-ftpcat]} | median)
        awk -v w="$what" -v c="$c" -v l="$l" -v f="$f" -v b=$((size_mib << 20)) -v r=$rate 'BEGIN {
            printf "%-22s %11.2f MB/s %11.2f MB/s %11.2f MB/s   %.2fx, %.0f%%\n", w,
                   b/c/1000, b/l/1000, b/f/1000, c/f, 100*(b/f*1000)/r }'
    done
    c=$(echo ${results[list-curl]} | median)
    l=$(echo ${results[list-lftp]} | median)
    f=$(echo ${results[list-ftpcat]} | median)
    awk -v c="$c" -v l="$l" -v f="$f" -v e=$entries 'BEGIN {
        printf "%-22s %13d ms %13d ms %13d ms   %.2fx the time\n", "list " e " entries", c, l, f, f/c }'
done
